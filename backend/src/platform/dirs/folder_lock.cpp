#include "platform/dirs/folder_lock.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "base/log.hpp"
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

// A lock file that is there but cannot be opened for writing (a read-only
// folder, another account's file) is opened for reading: flock takes either.
int open_existing(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
}

// Why the lock file cannot be opened, by what stands there; `err` is the
// system's answer to the open.
std::string unopenable_text(const fs::path& file, int err) {
  struct stat lst {};
  if (::lstat(file.c_str(), &lst) != 0) return os_error_text(err);
  std::string link;
  if (S_ISLNK(lst.st_mode)) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(file, ec);
    link = "it is a link to " + (ec ? std::string("another place") : target.native());
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return link + ", which leads nowhere";
    lst = st;
  }
  const std::string it = link.empty() ? "it is " : link + ", ";
  if (S_ISDIR(lst.st_mode)) return it + "a folder";
  if (!S_ISREG(lst.st_mode)) return it + "no regular file";
  if (lst.st_uid != ::geteuid()) {
    const passwd* owner = ::getpwuid(lst.st_uid);
    const std::string who = owner && owner->pw_name ? owner->pw_name : "user " + std::to_string(lst.st_uid);
    return (link.empty() ? "it belongs to another user account (" : link + ", which belongs to another user account (") +
           who + ") and cannot be opened: " + os_error_text(err);
  }
  return (link.empty() ? "it cannot be opened: " : link + ", which cannot be opened: ") + os_error_text(err);
}

}  // namespace

Result<std::optional<FolderLock>> FolderLock::try_take(const fs::path& folder, std::string* unopenable) {
  using R = Result<std::optional<FolderLock>>;
  if (int e = make_folders(folder); e != 0)
    return fail("Could not create the data folder " + folder.native() + ": " + os_error_text(e));
  const fs::path file = folder / std::string(kFolderLockFile);
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) {
    const int e = errno;
    struct stat st {};
    // Nothing there that could be made (a read-only folder): no sign of
    // another program.
    if (::lstat(file.c_str(), &st) != 0)
      return fail("Could not open the lock file " + file.native() + ": " + os_error_text(e));
    fd = open_existing(file);
    if (fd < 0) {
      if (unopenable) *unopenable = unopenable_text(file, e);
      // Something stands in the lock's place (a folder, an unreadable file):
      // whether another program holds the library cannot be told, and two
      // programs on one library save over each other.
      lk::log::error("Startup", "the lock file " + file.native() + " cannot be opened (" + os_error_text(e) +
                                    "); the library is taken as held");
      return R::success(std::nullopt);
    }
  }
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
