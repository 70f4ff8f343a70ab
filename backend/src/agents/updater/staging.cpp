#include "agents/updater/staging.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "agents/store/file_io.hpp"
#include "agents/store/paths.hpp"
#include "base/os_error.hpp"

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

}  // namespace

Result<fs::path> staging_folder(std::string_view version) {
  auto cache = store::user_cache_dir();
  if (!cache) return fail("Could not determine the cache directory");
  return Result<fs::path>::success(*cache / std::string(store::kAppFolder) / "updates" / std::string(version));
}

Result<StagedPackage> StagedPackage::create(std::string_view version) {
  LK_TRY_ASSIGN(folder, staging_folder(version));
  LK_TRY(store::create_folder_all(folder));
  StagedPackage s;
  s.folder_ = folder;
  s.version_ = std::string(version);
  // The folder itself, not a link to somewhere else, and ours; private again
  // when an earlier attempt (or a person) opened it.
  s.dir_fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (s.dir_fd_ < 0) return errno_failure();
  struct stat st {};
  if (::fstat(s.dir_fd_, &st) != 0) return errno_failure();
  if (st.st_uid != ::geteuid()) return fail(os_error_text(EPERM));
  if (::fchmod(s.dir_fd_, 0700) != 0) return errno_failure();

  std::string temp = (folder / ".download-XXXXXX").native();
  s.fd_ = ::mkostemp(temp.data(), O_CLOEXEC);
  if (s.fd_ < 0) return errno_failure();
  s.temp_name_ = fs::path(temp).filename().native();
  return Result<StagedPackage>::success(std::move(s));
}

StagedPackage::StagedPackage(StagedPackage&& o) noexcept
    : folder_(std::exchange(o.folder_, {})),
      temp_name_(std::exchange(o.temp_name_, {})),
      version_(std::move(o.version_)),
      path_(std::move(o.path_)),
      finished_(o.finished_),
      dir_fd_(std::exchange(o.dir_fd_, -1)),
      fd_(std::exchange(o.fd_, -1)),
      map_(std::exchange(o.map_, nullptr)),
      map_size_(std::exchange(o.map_size_, 0)) {}

StagedPackage::~StagedPackage() {
  unmap();
  if (fd_ >= 0) ::close(fd_);
  if (!finished_ && !folder_.empty()) {
    if (!temp_name_.empty() && dir_fd_ >= 0) ::unlinkat(dir_fd_, temp_name_.c_str(), 0);
    remove_empty_folders(folder_, 3);
  }
  if (dir_fd_ >= 0) ::close(dir_fd_);
}

void StagedPackage::unmap() {
  if (map_) ::munmap(map_, map_size_);
  map_ = nullptr;
  map_size_ = 0;
}

Result<std::string_view> StagedPackage::contents() {
  unmap();
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return errno_failure();
  if (st.st_size == 0) return Result<std::string_view>::success({});
  void* m = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd_, 0);
  if (m == MAP_FAILED) return errno_failure();
  map_ = m;
  map_size_ = static_cast<std::size_t>(st.st_size);
  return Result<std::string_view>::success(std::string_view(static_cast<const char*>(map_), map_size_));
}

Status StagedPackage::keep() {
  if (finished_) return Status::success();
  const std::string name = "loop-keep-" + version_ + ".deb";
  if (::renameat(dir_fd_, temp_name_.c_str(), dir_fd_, name.c_str()) != 0) return errno_failure();
  temp_name_.clear();
  finished_ = true;
  path_ = folder_ / name;
  return Status::success();
}

void StagedPackage::remove() {
  unmap();
  std::error_code ignored;
  fs::remove_all(folder_, ignored);
  temp_name_.clear();
  finished_ = true;
  remove_empty_folders(folder_.parent_path(), 2);
}

}  // namespace lk::updater
