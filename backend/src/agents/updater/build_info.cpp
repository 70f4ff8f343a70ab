#include "agents/updater/build_info.hpp"

#include "base/app_identity.hpp"
#include "base/version.hpp"

// Set by CMake: the package format this build was made for ("" from the
// build tree) and where that package puts the program.
#ifndef LK_PACKAGE_FORMAT
#define LK_PACKAGE_FORMAT ""
#endif
#ifndef LK_PACKAGED_PROGRAM_PATH
#define LK_PACKAGED_PROGRAM_PATH ""
#endif

namespace lk::updater {

std::string_view current_version_text() { return version::kText; }

std::string installer_kind(std::string_view packaged_as, std::string_view packaged_program_path,
                           std::string_view program_path) {
  if (packaged_as == "deb" && !packaged_program_path.empty() && program_path == packaged_program_path) return "deb";
  return "unknown";
}

std::string packaged_command_name() {
  const std::string_view path = LK_PACKAGED_PROGRAM_PATH;
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

BuildInfo this_build(std::string_view program_path) {
  return BuildInfo{std::string(current_version_text()), app_identity::kPlatform, app_identity::kArchitecture,
                   installer_kind(LK_PACKAGE_FORMAT, LK_PACKAGED_PROGRAM_PATH, program_path)};
}

}  // namespace lk::updater
