#pragma once
// What happens to a verified package on Linux: its kind is read from its
// first bytes; a .deb is kept in a private per-version folder and, for a
// build that came as a Debian package, installed with `pkexec dpkg -i`.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/updater/updater.hpp"
#include "base/result.hpp"
#include "platform/desktop/process.hpp"

namespace lk::updater {

inline constexpr const char* kInvalidFormatError = "invalid updater binary format";

enum class PackageKind { Zip, WindowsExecutable, WindowsInstaller, Deb, Unknown };

// By the first bytes: ZIP signatures (also "PK00" spanned), "MZ", the
// compound-file signature of a Windows Installer package, the ar archive of
// a Debian package ("!<arch>\ndebian-binary").
PackageKind package_kind(std::string_view package);

// $XDG_CACHE_HOME/Loop Keep/updates/<version>.
Result<std::filesystem::path> staging_folder(std::string_view version);

// Writes the package into its staging folder (created 0700, file 0600,
// replaced whole) and gives the file's path.
Result<std::filesystem::path> stage_package(std::string_view version, std::string_view package);

using RunProgram = std::function<Result<desktop::ProgramExit>(const std::vector<std::string>& argv)>;

// Success only when the package was installed: then the caller restarts the
// program. A build of kind "unknown" keeps the staged package and fails with
// a text that says where it is; for kind "deb" the staged copy is removed
// again after `pkexec dpkg -i`, whatever its outcome.
Status install_package(const Updater& updater, const Update& update, std::string_view package,
                       const RunProgram& run);

}  // namespace lk::updater
