#include <unistd.h>

#include <climits>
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

bool is_indexable_media_file(const std::string& path, const OpenOptions& options) {
  const auto type = media_type_from_extension(path);
  if (!type) return false;
  if (*type == MediaType::Gif) return true;

  auto opened = SafeFile::open(path, options);
  if (!opened) return false;
  const SafeFile file = std::move(opened).value();
  // Bounded read: stop as soon as both tags have been seen. The last three
  // bytes of each chunk are carried over so a tag split across reads is found.
  constexpr std::size_t kChunk = 8192;
  char buf[3 + kChunk];
  std::size_t carry = 0;
  bool anim = false, anmf = false;
  for (;;) {
    const ssize_t n = ::read(file.fd(), buf + carry, kChunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    const std::size_t len = carry + static_cast<std::size_t>(n);
    if (!anim) anim = memmem(buf, len, "ANIM", 4) != nullptr;
    if (!anmf) anmf = memmem(buf, len, "ANMF", 4) != nullptr;
    if (anim && anmf) return true;
    carry = len < 3 ? len : 3;
    std::memmove(buf, buf + len - carry, carry);
  }
}

}  // namespace lk::media
