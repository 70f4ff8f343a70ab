#pragma once
// Writing a whole buffer to a file descriptor: write(2) may take less than
// it was given, and a signal may interrupt it.
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string_view>

namespace lk {

// 0 once every byte is written, else the errno of the write that failed.
inline int write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace lk
