#include "agents/updater/install.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "agents/store/file_io.hpp"
#include "agents/store/paths.hpp"
#include "base/log.hpp"
#include "base/os_error.hpp"

namespace lk::updater {
namespace fs = std::filesystem;
namespace {

bool starts_with_bytes(std::string_view data, std::string_view prefix) { return data.starts_with(prefix); }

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
  if (starts_with_bytes(p, "PK\x03\x04"sv) || starts_with_bytes(p, "PK\x05\x06"sv) ||
      starts_with_bytes(p, "PK\x07\x08"sv) || starts_with_bytes(p, "PK00PK\x03\x04"sv))
    return PackageKind::Zip;
  if (starts_with_bytes(p, "MZ"sv)) return PackageKind::WindowsExecutable;
  if (starts_with_bytes(p, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv)) return PackageKind::WindowsInstaller;
  if (starts_with_bytes(p, "!<arch>\ndebian-binary"sv)) return PackageKind::Deb;
  return PackageKind::Unknown;
}

Result<fs::path> staging_folder(std::string_view version) {
  auto cache = store::user_cache_dir();
  if (!cache) return fail("Could not determine the cache directory");
  return Result<fs::path>::success(*cache / std::string(store::kAppFolder) / "updates" / std::string(version));
}

Result<fs::path> stage_package(std::string_view version, std::string_view package) {
  LK_TRY_ASSIGN(folder, staging_folder(version));
  LK_TRY(store::create_folder_all(folder));
  // A folder left by an earlier attempt may have other permissions.
  if (::chmod(folder.c_str(), 0700) != 0) return fail(os_error_text(errno));
  const fs::path file = folder / ("loop-keep-" + std::string(version) + ".deb");
  LK_TRY(store::write_file_atomically(file, package));
  return Result<fs::path>::success(file);
}

Status install_package(const Updater& updater, const Update& update, std::string_view package,
                       const RunProgram& run) {
  if (package_kind(package) != PackageKind::Deb) return fail(kInvalidFormatError);
  LK_TRY_ASSIGN(file, stage_package(update.version, package));
  if (updater.build.installer_kind != "deb")
    return fail("this build cannot install updates itself; the verified package is at " + file.native());

  log::info("Updater", "installing " + update.version + " with pkexec dpkg -i");
  auto exit = run({"pkexec", "dpkg", "-i", file.native()});
  std::error_code ignored;
  fs::remove_all(file.parent_path(), ignored);
  if (!exit) return fail(exit.error());
  if (!exit->exited || exit->code != 0) return fail(install_failure(*exit));
  return Status::success();
}

}  // namespace lk::updater
