#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "agents/indexer/media/media.hpp"
#include "agents/store/paths.hpp"
#include "text/text.hpp"

namespace lk::media {

using text::ascii_iequals;

std::optional<MediaType> media_type_from_extension(std::string_view path) {
  const auto name = store::path_file_name_view(path);
  if (!name) return std::nullopt;
  const std::size_t dot = name->rfind('.');
  // No dot, or a dot only at the start (".gif"): no extension.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string_view ext = name->substr(dot + 1);
  if (!text::is_valid_utf8(ext)) return std::nullopt;
  ext = text::trim(ext);
  if (ascii_iequals(ext, "gif")) return MediaType::Gif;
  if (ascii_iequals(ext, "webp")) return MediaType::Webp;
  return std::nullopt;
}

std::string file_type_from_name(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && ascii_iequals(name.substr(dot + 1), "webp")) return "webp";
  return "gif";
}

namespace {

constexpr std::size_t kChunk = 8192;
// The tags are sought in the file's head: an animated file names them in its
// first few dozen bytes (after any colour profile, found by the chunk walk).
constexpr std::size_t kTagSearchBytes = std::size_t{64} << 10;
// Chunks ahead of the first frame: the header chunk, a colour profile, the
// animation chunk and any unknown ones; a file needs no more.
constexpr int kChunksBeforeFirstFrame = 64;

std::uint32_t le32(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
}

// Reads up to `size` bytes at `offset`; the count read, or -1 on an error.
ssize_t read_at(int fd, char* out, std::size_t size, off_t offset) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::pread(fd, out + got, size - got, offset + off_t(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += std::size_t(n);
  }
  return ssize_t(got);
}

// The file's chunk headers, each payload skipped unread (a colour profile
// can be any size): true once an "ANIM" and an "ANMF" chunk are seen.
bool chunks_name_both(int fd) {
  char head[12];
  if (read_at(fd, head, 12, 0) != 12 || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WEBP", 4) != 0)
    return false;
  bool anim = false, anmf = false;
  off_t at = 12;
  for (int i = 0; i < kChunksBeforeFirstFrame; ++i) {
    char chunk[8];
    if (read_at(fd, chunk, 8, at) != 8) return false;
    if (std::memcmp(chunk, "ANIM", 4) == 0) anim = true;
    if (std::memcmp(chunk, "ANMF", 4) == 0) anmf = true;
    if (anim && anmf) return true;
    const std::uint32_t size = le32(chunk + 4);
    at += 8 + off_t(size) + off_t(size & 1);
  }
  return false;
}

}  // namespace

bool is_indexable_media_file(const std::string& path, const OpenOptions& options) {
  const auto type = media_type_from_extension(path);
  if (!type) return false;
  if (*type == MediaType::Gif) return true;

  auto opened = SafeFile::open(path, options);
  if (!opened) return false;
  const SafeFile file = std::move(opened).value();
  // The head only, and no more than needed: stop as soon as both tags have
  // been seen. The last three bytes of each read are carried over so a tag
  // split across reads is found.
  char buf[3 + kChunk];
  std::size_t carry = 0, read_so_far = 0;
  bool anim = false, anmf = false;
  while (read_so_far < kTagSearchBytes) {
    const ssize_t n = ::read(file.fd(), buf + carry, std::min(kChunk, kTagSearchBytes - read_so_far));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    read_so_far += std::size_t(n);
    const std::size_t len = carry + static_cast<std::size_t>(n);
    if (!anim) anim = memmem(buf, len, "ANIM", 4) != nullptr;
    if (!anmf) anmf = memmem(buf, len, "ANMF", 4) != nullptr;
    if (anim && anmf) return true;
    carry = len < 3 ? len : 3;
    std::memmove(buf, buf + len - carry, carry);
  }
  // A head without both: only a container whose chunks name both is animated.
  return chunks_name_both(file.fd());
}

}  // namespace lk::media
