// Opening media files safely and reading them through a small buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace lk::media {

// How a path's last component is treated when it is a symbolic link.
enum class LinkPolicy {
  NoFollow,  // a link is refused like any other non-regular file
  Follow,    // the link is resolved; the target must still be a regular file
};

struct OpenOptions {
  LinkPolicy links = LinkPolicy::NoFollow;
  // A folder walk already holds the file's folder open: the file is then
  // opened as `name_in_folder` inside `folder_fd` (the path still names it,
  // gives its type and its texts), which spares resolving the whole path.
  int folder_fd = -1;
  const char* name_in_folder = nullptr;
};

// An open regular file. Opening never blocks: FIFOs, sockets and devices are
// refused after a non-blocking open, before anything is read from them.
class SafeFile {
 public:
  SafeFile() = default;
  ~SafeFile();
  SafeFile(SafeFile&& other) noexcept;
  SafeFile& operator=(SafeFile&& other) noexcept;
  SafeFile(const SafeFile&) = delete;
  SafeFile& operator=(const SafeFile&) = delete;

  // A failure is a readable text.
  static Result<SafeFile> open(const std::string& path, const OpenOptions& options);

  bool valid() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  std::uint64_t size() const { return size_; }

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// Byte source over a file descriptor (through a fixed buffer) or over memory.
class ByteReader {
 public:
  static constexpr std::size_t kBufferSize = 8192;

  explicit ByteReader(int fd);
  ByteReader(const std::uint8_t* data, std::size_t size);

  bool byte(std::uint8_t& out) {
    if (pos_ == end_ && !refill()) return false;
    out = *pos_++;
    return true;
  }
  bool read(void* dst, std::size_t n);
  bool skip(std::size_t n);
  // Set when a read from the descriptor failed (as opposed to a clean end).
  int io_errno() const { return io_errno_; }

 private:
  bool refill();

  int fd_ = -1;
  std::vector<std::uint8_t> buffer_;
  const std::uint8_t* pos_ = nullptr;
  const std::uint8_t* end_ = nullptr;
  int io_errno_ = 0;
};

}  // namespace lk::media
