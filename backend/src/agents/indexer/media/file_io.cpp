/*
 * Opens a path as a regular file and serves its bytes in order through a buffer. SafeFile owns the
 * descriptor and closes it on destruction. ByteReader only borrows one, so the file must outlive
 * its reader. A reader over memory runs the same read and skip loops, with refill reporting the
 * end.
 */
#include "agents/indexer/media/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "base/os_error.hpp"

namespace lk::media {

SafeFile::~SafeFile() {
  if (fd_ >= 0) ::close(fd_);
}

// The source is left with -1, so its destructor does not close the descriptor now held here.
SafeFile::SafeFile(SafeFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

SafeFile& SafeFile::operator=(SafeFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
  }
  return *this;
}

Result<SafeFile> SafeFile::open(const std::string& path, const OpenOptions& options) {
  // c_str() ends at the first NUL, so such a path would open a shorter, different name.
  if (path.find('\0') != std::string::npos) return fail(os_error_text(EINVAL));
  // O_NONBLOCK keeps a FIFO or a device from stalling the open itself; the
  // fstat below then refuses it before any read.
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  if (options.links == LinkPolicy::NoFollow) flags |= O_NOFOLLOW;
  const bool in_folder = options.folder_fd >= 0 && options.name_in_folder;
  int fd;
  do {
    fd = in_folder ? ::openat(options.folder_fd, options.name_in_folder, flags) : ::open(path.c_str(), flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int err = errno;
    return fail((err == ELOOP && options.links == LinkPolicy::NoFollow) ? "Path is a symbolic link"
                                                                        : os_error_text(err));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // Saved first because close may overwrite errno.
    const int err = errno;
    ::close(fd);
    return fail(os_error_text(err));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(S_ISDIR(st.st_mode) ? "Is a directory" : "Not a regular file");
  }
  // Regular files ignore O_NONBLOCK, but clear it so reads behave plainly.
  // Of the flags F_SETFL changes, the open set no other one.
  ::fcntl(fd, F_SETFL, 0);
  // A file within one read buffer gains nothing from read-ahead advice.
  if (st.st_size > static_cast<off_t>(ByteReader::kBufferSize)) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  SafeFile f;
  f.fd_ = fd;
  f.size_ = static_cast<std::uint64_t>(st.st_size);
  return Result<SafeFile>::success(std::move(f));
}

ByteReader::ByteReader(int fd) : fd_(fd), buffer_(kBufferSize) {
  pos_ = end_ = buffer_.data();
}

ByteReader::ByteReader(const std::uint8_t* data, std::size_t size) : pos_(data), end_(data + size) {}

// Call only once pos_ has reached end_, since the buffer is overwritten. A read error is kept and
// stops all later refills; a clean end leaves io_errno_ at 0.
bool ByteReader::refill() {
  if (fd_ < 0 || io_errno_ != 0) return false;
  ssize_t n;
  do {
    n = ::read(fd_, buffer_.data(), buffer_.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    io_errno_ = errno;
    return false;
  }
  if (n == 0) return false;
  pos_ = buffer_.data();
  end_ = pos_ + n;
  return true;
}

// On false, the bytes before the end are already consumed and copied to dst. From a fresh reader,
// 10000 bytes could come as 8192 and then 1808.
bool ByteReader::read(void* dst, std::size_t n) {
  auto* out = static_cast<std::uint8_t*>(dst);
  while (n > 0) {
    if (pos_ == end_ && !refill()) return false;
    const std::size_t take = std::min<std::size_t>(n, static_cast<std::size_t>(end_ - pos_));
    std::memcpy(out, pos_, take);
    pos_ += take;
    out += take;
    n -= take;
  }
  return true;
}

// Reads through the bytes instead of seeking, so a skip past the end of the file fails.
bool ByteReader::skip(std::size_t n) {
  while (n > 0) {
    if (pos_ == end_ && !refill()) return false;
    const std::size_t take = std::min<std::size_t>(n, static_cast<std::size_t>(end_ - pos_));
    pos_ += take;
    n -= take;
  }
  return true;
}

}  // namespace lk::media
