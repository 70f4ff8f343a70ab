/*
 * Takes an update from download to installed package in two calls. The first downloads, verifies
 * and recognises the bytes in memory and then stages them; the second hands the staged file to the
 * system's package tool through pkexec and asks dpkg whether the release really arrived. Programs
 * are started through the caller's `run`, whose outcome has two levels: the call itself may fail,
 * or the program may run and end badly.
 */
#include "agents/updater/install.hpp"

#include "agents/updater/minisign.hpp"
#include "base/log.hpp"

namespace lk::updater {
namespace {

std::string last_line(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
  // Works because trailing line ends are already gone: "Reading lists\nE: No space\n" gives "E: No
  // space", where an untrimmed text would give an empty line.
  const auto nl = text.find_last_of('\n');
  if (nl != std::string_view::npos) text.remove_prefix(nl + 1);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return std::string(text);
}

// The Debian package this program is installed as.
constexpr const char* kPackageName = "loop-keep";

std::string install_failure(std::string_view tool, const desktop::ProgramExit& exit) {
  // For a program that did not exit by itself, `code` holds the signal number, so this test must
  // come before any reading of it as an exit code.
  if (!exit.exited) return std::string("`").append(tool).append("` was ended by signal ").append(std::to_string(exit.code));
  if (exit.code == 126)
    return "the administrator authentication was dismissed, so the update was not installed (pkexec exit code 126)";
  std::string text = std::string("`").append(tool).append("` failed with exit code ").append(std::to_string(exit.code));
  if (auto line = last_line(exit.errors); !line.empty()) text += ": " + line;
  return text;
}

// An installer may return 0 and still leave the package unpacked only (its
// configuration failed or was left for later): only dpkg's own record says
// whether the release is installed.
Status check_installed(const std::string& version, const RunProgram& run) {
  // The format puts the status on the first line and the version on the second, for example
  // "install ok installed\n1.2.0\n", which the code below splits at the first line feed.
  auto query = run({"dpkg-query", "-W", "-f=${Status}\n${Version}\n", kPackageName});
  if (!query) return fail("the update's install could not be checked: " + query.error());
  if (!query->exited || query->code != 0) {
    std::string text = "the update was not installed: dpkg-query does not find " + std::string(kPackageName);
    if (auto line = last_line(query->errors); !line.empty()) text += " (" + line + ")";
    return fail(text);
  }
  const std::string& out = query->output;
  const auto nl = out.find('\n');
  // Without a line feed `nl` is npos, so the whole output becomes the status and the version stays
  // empty.
  const std::string status = out.substr(0, nl);
  const std::string installed = nl == std::string::npos ? "" : last_line(out.substr(nl + 1));
  if (status != "install ok installed")
    return fail("the update was not fully installed: dpkg reports " + std::string(kPackageName) + " as \"" + status +
                "\"");
  // The versions are compared as exact text, so a different spelling of the same release counts as
  // not installed.
  if (installed != version)
    return fail("the update was not installed: " + std::string(kPackageName) + " " + installed +
                " is installed, not " + version);
  return Status::success();
}

}  // namespace

PackageKind package_kind(std::string_view p) {
  using namespace std::string_view_literals;
  // Texts shorter than a signature simply do not match, so an empty or cut-off download ends as
  // Unknown.
  if (p.starts_with("PK\x03\x04"sv) || p.starts_with("PK\x05\x06"sv) || p.starts_with("PK\x07\x08"sv) ||
      p.starts_with("PK00PK\x03\x04"sv))
    return PackageKind::Zip;
  if (p.starts_with("MZ"sv)) return PackageKind::WindowsExecutable;
  if (p.starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv)) return PackageKind::WindowsInstaller;
  if (p.starts_with("!<arch>\ndebian-binary"sv)) return PackageKind::Deb;
  return PackageKind::Unknown;
}

Result<StagedPackage> fetch_verified_package(const Updater& updater, const Update& update, const Hooks& hooks) {
  // Verified in memory, so that not a byte of an unsigned package is ever
  // written anywhere.
  LK_TRY_ASSIGN(bytes, download(updater, update, hooks));
  // The signature is checked before the format, so bytes that fail verification are never
  // inspected further.
  LK_TRY(verify_update(updater.config.public_key, update.signature, bytes, update.version,
                       updater.config.require_signed_version));
  if (package_kind(bytes) != PackageKind::Deb) return fail(kInvalidFormatError);
  // Last look at the cancel flag: from here on the package is written and a later cancel is not
  // noticed by this function.
  if (hooks.cancelled()) return fail(kCancelledError);
  LK_TRY_ASSIGN(staged, StagedPackage::create(update.version));
  LK_TRY(staged.keep(bytes));
  return Result<StagedPackage>::success(std::move(staged));
}

Status install_package(const Updater& updater, StagedPackage& package, const RunProgram& run) {
  if (updater.build.installer_kind != "deb")
    return fail("this build cannot install updates itself; the verified package is at " + package.path().native());

  // apt-get takes an argument as a file only when it is a path ("/..."),
  // and then installs what a new release needs from the configured sources
  // too; dpkg alone, where apt-get is missing, cannot.
  const std::string path = package.path().native();
  // This refusal comes before any program is run, and the staged copy is removed here because the
  // removal after the install is not reached.
  if (!path.starts_with('/')) {
    package.remove();
    return fail("the package's path is not absolute: " + path);
  }
  // Only whether apt-get could be run counts here; its exit code is not looked at.
  const bool apt = bool(run({"apt-get", "--version"}));
  const std::vector<std::string> argv = apt ? std::vector<std::string>{"pkexec", "apt-get", "install", "-y", path}
                                            : std::vector<std::string>{"pkexec", "dpkg", "-i", path};
  const std::string tool = apt ? "pkexec apt-get install" : "pkexec dpkg -i";
  log::info("Updater", "installing " + package.path().filename().native() + " with " + tool);
  // The result is held until the staged copy is removed, so that the copy goes on failure as well
  // as on success.
  auto exit = run(argv);
  package.remove();
  if (!exit) return fail(exit.error());
  if (!exit->exited || exit->code != 0) return fail(install_failure(tool, *exit));
  // A zero exit code is not enough for success; dpkg's record decides.
  return check_installed(package.version(), run);
}

}  // namespace lk::updater
