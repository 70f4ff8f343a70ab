#include "platform/dirs/folder_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "base/os_error.hpp"

namespace lk::platform {
namespace fs = std::filesystem;

namespace {

// mkdir -p with 0700 for the folders it makes.
int make_folders(const fs::path& folder) {
  std::string path;
  for (const auto& part : folder) {
    if (!path.empty() && path.back() != '/') path += '/';
    path += part.native();
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  }
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

}  // namespace

Result<std::optional<FolderLock>> FolderLock::try_take(const fs::path& folder) {
  using R = Result<std::optional<FolderLock>>;
  if (int e = make_folders(folder); e != 0)
    return fail("Could not create the data folder " + folder.native() + ": " + os_error_text(e));
  const fs::path file = folder / std::string(kFolderLockFile);
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) return fail("Could not open the lock file " + file.native() + ": " + os_error_text(errno));
  int rc;
  do rc = ::flock(fd, LOCK_EX | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int e = errno;
    ::close(fd);
    if (e == EWOULDBLOCK) return R::success(std::nullopt);
    return fail("Could not lock " + file.native() + ": " + os_error_text(e));
  }
  return R::success(FolderLock(fd, folder));
}

FolderLock::FolderLock(FolderLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), folder_(std::move(other.folder_)) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
    folder_ = std::move(other.folder_);
  }
  return *this;
}

FolderLock::~FolderLock() { release(); }

void FolderLock::release() {
  // Closing the only descriptor of the open file lets the lock go.
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

}  // namespace lk::platform
