#include "agents/updater/build_info.hpp"

// Set by CMake: the project's version, the package format this build was
// made for ("" from the build tree) and where that package puts the program.
#ifndef LK_APP_VERSION
#error "LK_APP_VERSION must be defined by the build"
#endif
#ifndef LK_PACKAGE_FORMAT
#define LK_PACKAGE_FORMAT ""
#endif
#ifndef LK_PACKAGED_PROGRAM_PATH
#define LK_PACKAGED_PROGRAM_PATH ""
#endif

namespace lk::updater {

std::string_view current_version_text() { return LK_APP_VERSION; }

std::string installer_kind(std::string_view packaged_as, std::string_view packaged_program_path,
                           std::string_view program_path) {
  if (packaged_as == "deb" && !packaged_program_path.empty() && program_path == packaged_program_path) return "deb";
  return "unknown";
}

BuildInfo this_build(std::string_view program_path) {
#if defined(__x86_64__)
  constexpr const char* kArch = "x86_64";
#elif defined(__aarch64__)
  constexpr const char* kArch = "aarch64";
#elif defined(__i386__)
  constexpr const char* kArch = "i686";
#else
  constexpr const char* kArch = "unknown";
#endif
  return BuildInfo{std::string(current_version_text()), "linux", kArch,
                   installer_kind(LK_PACKAGE_FORMAT, LK_PACKAGED_PROGRAM_PATH, program_path)};
}

}  // namespace lk::updater
