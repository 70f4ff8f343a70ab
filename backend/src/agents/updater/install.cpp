#include "agents/updater/install.hpp"

#include "agents/updater/minisign.hpp"
#include "base/log.hpp"

namespace lk::updater {
namespace {

std::string last_line(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
  const auto nl = text.find_last_of('\n');
  return std::string(nl == std::string_view::npos ? text : text.substr(nl + 1));
}

std::string install_failure(const desktop::ProgramExit& exit) {
  if (!exit.exited) return "`pkexec dpkg -i` was ended by signal " + std::to_string(exit.code);
  if (exit.code == 126)
    return "the administrator authentication was dismissed, so the update was not installed (pkexec exit code 126)";
  std::string text = "`pkexec dpkg -i` failed with exit code " + std::to_string(exit.code);
  if (auto line = last_line(exit.errors); !line.empty()) text += ": " + line;
  return text;
}

}  // namespace

PackageKind package_kind(std::string_view p) {
  using namespace std::string_view_literals;
  if (p.starts_with("PK\x03\x04"sv) || p.starts_with("PK\x05\x06"sv) || p.starts_with("PK\x07\x08"sv) ||
      p.starts_with("PK00PK\x03\x04"sv))
    return PackageKind::Zip;
  if (p.starts_with("MZ"sv)) return PackageKind::WindowsExecutable;
  if (p.starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv)) return PackageKind::WindowsInstaller;
  if (p.starts_with("!<arch>\ndebian-binary"sv)) return PackageKind::Deb;
  return PackageKind::Unknown;
}

Result<StagedPackage> fetch_verified_package(const Updater& updater, const Update& update) {
  // Verified in memory, so that not a byte of an unsigned package is ever
  // written anywhere.
  LK_TRY_ASSIGN(bytes, download(updater, update));
  LK_TRY(verify_update(updater.config.public_key, update.signature, bytes, update.version,
                       updater.config.require_signed_version));
  if (package_kind(bytes) != PackageKind::Deb) return fail(kInvalidFormatError);
  LK_TRY_ASSIGN(staged, StagedPackage::create(update.version));
  LK_TRY(staged.keep(bytes));
  return Result<StagedPackage>::success(std::move(staged));
}

Status install_package(const Updater& updater, StagedPackage& package, const RunProgram& run) {
  if (updater.build.installer_kind != "deb")
    return fail("this build cannot install updates itself; the verified package is at " + package.path().native());

  log::info("Updater", "installing " + package.path().filename().native() + " with pkexec dpkg -i");
  auto exit = run({"pkexec", "dpkg", "-i", package.path().native()});
  package.remove();
  if (!exit) return fail(exit.error());
  if (!exit->exited || exit->code != 0) return fail(install_failure(*exit));
  return Status::success();
}

}  // namespace lk::updater
