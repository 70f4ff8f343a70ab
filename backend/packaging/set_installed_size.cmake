# CPack's post-build step: corrects Installed-Size in each package it made.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  execute_process(COMMAND bash ${CPACK_LK_SET_INSTALLED_SIZE} ${deb} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "could not set Installed-Size in ${deb}")
  endif()
endforeach()
