#include "agents/clipboard/clipboard_agent.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <memory>

#include "platform/desktop/clipboard.hpp"
#include "base/os_error.hpp"
#include "base/path_text.hpp"

namespace lk::clipboard {

namespace {

constexpr const char* kWriteFailedPrefix = "Failed to write to clipboard: ";

// Reads the whole file and discards it: only its readability counts. Read
// in pieces so that checking a 50 MiB file does not hold 50 MiB. Only
// regular files and folders (whose read fails) are opened for reading: a
// pipe or a device could block or never end. Then, with the file still
// open, its final path: the path resolved, and still naming the file that
// was read. A file renamed or removed meanwhile has no such path; that is
// the read's failure, and what would go on the clipboard otherwise (a name
// that resolves to nothing, or to another file than the one checked and
// read) is never put there.
Result<std::string> read_through(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return fail(lk::os_error_text(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(lk::os_error_text(errno));
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return fail("Not a regular file");
  constexpr std::size_t kChunk = 1 << 20;
  auto buf = std::make_unique<char[]>(kChunk);
  for (;;) {
    ssize_t n = ::read(fd, buf.get(), kChunk);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(lk::os_error_text(errno));
    }
  }
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return fail(lk::os_error_text(errno));
  std::string final_path(real);
  std::free(real);
  struct stat now {};
  if (::stat(final_path.c_str(), &now) != 0) return fail(lk::os_error_text(errno));
  if (now.st_dev != st.st_dev || now.st_ino != st.st_ino) return fail(lk::os_error_text(ENOENT));
  return Result<std::string>::success(std::move(final_path));
}

}  // namespace

std::string ClipboardError::display() const {
  switch (kind) {
    case Kind::FileMissing:
      return "File missing: " + text;
    case Kind::TooLarge:
      return "GIF is too large (" + std::to_string(size) + " bytes); limit is " + std::to_string(limit) +
             " bytes";
    case Kind::ReadFailed:
      break;
  }
  return "Read failed: " + text;
}

std::optional<std::int64_t> ClipboardAgent::size_limit() const {
  if (!max_file_size) return std::nullopt;
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(std::min(*max_file_size, kMax));
}

FileListWriter desktop_clipboard() { return desktop::set_clipboard_file_list; }

std::optional<ClipboardError> copy_file_to_clipboard(std::optional<std::int64_t> limit,
                                                     const std::string& path,
                                                     const FileListWriter& write) {
  if (auto refused = path_text_refusal(path)) return ClipboardError::read_failed(std::string(*refused));
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return ClipboardError::file_missing(path);
  if (::stat(path.c_str(), &st) != 0) return ClipboardError::read_failed(os_error_text(errno));
  const std::int64_t size = st.st_size;
  if (limit && size > *limit) return ClipboardError::too_large(size, *limit);
  auto read = read_through(path);
  if (!read) return ClipboardError::read_failed(read.error());
  if (auto written = write({*read}); !written)
    return ClipboardError::read_failed(kWriteFailedPrefix + written.error());
  return std::nullopt;
}

CopyFilesResult copy_files_to_clipboard(std::optional<std::int64_t> limit,
                                        const std::vector<CopyCandidate>& candidates,
                                        const FileListWriter& write) {
  CopyFilesResult result;
  if (candidates.empty()) return result;
  std::vector<std::string> paths;
  for (const CopyCandidate& c : candidates) {
    if (path_text_refusal(c.path)) continue;
    struct stat st {};
    if (::stat(c.path.c_str(), &st) != 0) continue;
    if (::stat(c.path.c_str(), &st) != 0) continue;
    if (limit && static_cast<std::int64_t>(st.st_size) > *limit) continue;
    paths.push_back(c.path);
    result.ids.push_back(c.id);
  }
  if (paths.empty()) {
    result.ids.clear();
    result.error = ClipboardError::file_missing(kNoValidFiles);
    return result;
  }
  if (auto written = write(paths); !written) {
    result.ids.clear();
    result.error = ClipboardError::read_failed(kWriteFailedPrefix + written.error());
  }
  return result;
}

}  // namespace lk::clipboard
