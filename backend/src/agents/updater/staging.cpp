#include "agents/updater/staging.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "agents/store/file_io.hpp"
#include "agents/store/paths.hpp"
#include "base/os_error.hpp"
#include "platform/dirs/base_dirs.hpp"

namespace lk::updater {
namespace fs = std::filesystem;
namespace {

Failure errno_failure() { return fail(os_error_text(errno)); }

// `folder` and up to `levels - 1` folders above it, each only when empty;
// stops at the first that is not. From the version folder: it, "updates"
// and the application's cache folder.
void remove_empty_folders(const fs::path& folder, int levels) {
  fs::path p = folder;
  for (int level = 0; level < levels && !p.empty(); ++level, p = p.parent_path())
    if (::rmdir(p.c_str()) != 0) break;
}

// The folder itself, not a link to somewhere else, and ours; private again
// when an earlier attempt (or a person) opened it.
Status make_private(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno_failure();
  struct stat st {};
  Status result = Status::success();
  if (::fstat(fd, &st) != 0) result = errno_failure();
  else if (st.st_uid != ::geteuid()) result = fail(os_error_text(EPERM));
  else if (::fchmod(fd, 0700) != 0) result = errno_failure();
  ::close(fd);
  return result;
}

}  // namespace

Result<fs::path> update_cache_folder() {
  auto cache = platform::cache_home();
  if (!cache) return fail("Could not determine the cache directory");
  return Result<fs::path>::success(*cache / std::string(store::kAppFolder) / "updates");
}

Result<fs::path> staging_folder(std::string_view version) {
  LK_TRY_ASSIGN(updates, update_cache_folder());
  return Result<fs::path>::success(updates / std::string(version));
}

Result<StagedPackage> StagedPackage::create(std::string_view version) {
  LK_TRY_ASSIGN(folder, staging_folder(version));
  LK_TRY(store::create_folder_all(folder));
  StagedPackage s;
  s.folder_ = folder;
  s.version_ = std::string(version);
  LK_TRY(make_private(folder));
  return Result<StagedPackage>::success(std::move(s));
}

StagedPackage::StagedPackage(StagedPackage&& o) noexcept
    : folder_(std::exchange(o.folder_, {})),
      version_(std::move(o.version_)),
      path_(std::move(o.path_)),
      finished_(o.finished_) {}

StagedPackage::~StagedPackage() {
  if (!finished_ && !folder_.empty()) remove_empty_folders(folder_, 3);
}

Status StagedPackage::keep(std::string_view bytes) {
  const fs::path target = folder_ / ("loop-keep-" + version_ + ".deb");
  LK_TRY(store::write_file_atomically(target, bytes, store::AtomicWrite{.mode = 0600}));
  finished_ = true;
  path_ = target;
  return Status::success();
}

void StagedPackage::remove() {
  std::error_code ignored;
  fs::remove_all(folder_, ignored);
  finished_ = true;
  remove_empty_folders(folder_.parent_path(), 2);
}

}  // namespace lk::updater
