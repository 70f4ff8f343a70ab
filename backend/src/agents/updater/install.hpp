#pragma once
// What happens to an update's package on Linux: it is downloaded into
// memory, verified there and recognised by its first bytes; only a verified
// Debian package is written, into its private staging folder, and a build
// that came as a Debian package installs it with `pkexec apt-get install`
// (`pkexec dpkg -i` where apt-get is missing).
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/updater/staging.hpp"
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

// Downloads the package, verifies the signature over the bytes that arrived
// and checks that they are a Debian package; only then writes and keeps it
// in its staging folder. On any failure nothing is left behind; a cancel
// through `hooks` (kCancelledError) is honoured until the package is
// written.
Result<StagedPackage> fetch_verified_package(const Updater& updater, const Update& update, const Hooks& hooks = {});

using RunProgram = std::function<Result<desktop::ProgramExit>(const std::vector<std::string>& argv)>;

// Success only when the package was installed, as dpkg-query reports it
// afterwards ("install ok installed", the package's version): then the
// caller restarts the program. A build of kind "unknown" keeps the package
// and fails with a text that says where it is; for kind "deb" the staged copy
// is removed again after the install, whatever its outcome. `run` runs every
// program (apt-get's presence, the install, the query).
Status install_package(const Updater& updater, StagedPackage& package, const RunProgram& run);

}  // namespace lk::updater
