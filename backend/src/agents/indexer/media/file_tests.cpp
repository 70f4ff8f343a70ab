#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "agents/indexer/media/media.hpp"
#include "agents/indexer/media/text_util.hpp"

namespace lk::media {

using detail::ascii_iequals;

std::optional<MediaType> media_type_from_extension(std::string_view path) {
  const auto name = detail::file_name_of(path);
  if (!name) return std::nullopt;
  const std::size_t dot = name->rfind('.');
  // No dot, or a dot only at the start (".gif"): no extension.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string_view ext = name->substr(dot + 1);
  if (!detail::is_valid_utf8(ext)) return std::nullopt;
  ext = detail::trim_unicode_space(ext);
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

  std::string error;
  const SafeFile file = SafeFile::open(path, options, error);
  if (!file.valid()) return false;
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

std::optional<std::string> roaming_data_dir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') return std::string(xdg);  // relative values are ignored
  const char* home = std::getenv("HOME");
  std::string base;
  if (home && home[0] == '/') {
    base = home;
  } else {
    struct passwd pw {};
    struct passwd* found = nullptr;
    char buf[4096];
    if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) != 0 || !found || !found->pw_dir ||
        found->pw_dir[0] != '/')
      return std::nullopt;
    base = found->pw_dir;
  }
  if (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/.local/share";
}

namespace {

std::string canonical_or_same(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved)) return resolved;
  return path;
}

std::string join(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  if (dir.back() == '/') return dir + std::string(name);
  return dir + "/" + std::string(name);
}

}  // namespace

namespace {

bool canonical_is_under(const std::string& canonical_path, const std::string& roaming, std::string_view app_folder) {
  const std::string folder = canonical_or_same(join(roaming, app_folder));
  const auto pc = detail::components(canonical_path);
  const auto fc = detail::components(folder);
  if (fc.size() > pc.size()) return false;
  for (std::size_t i = 0; i < fc.size(); ++i)
    if (pc[i] != fc[i]) return false;
  return true;
}

}  // namespace

bool path_is_under_app_folder(const std::string& path, const std::string& roaming, std::string_view app_folder) {
  return canonical_is_under(canonical_or_same(path), roaming, app_folder);
}

bool is_in_app_data_folder(const std::string& path) {
  const auto roaming = roaming_data_dir();
  if (!roaming) return false;
  const std::string canonical = canonical_or_same(path);
  for (const char* name : kAppFolderNames)
    if (canonical_is_under(canonical, *roaming, name)) return true;
  return false;
}

PathResult preview_dir(std::string_view app_folder) {
  const auto roaming = roaming_data_dir();
  if (!roaming) return {std::nullopt, "Could not determine data directory"};
  return {join(join(*roaming, app_folder), "previews"), {}};
}

std::vector<std::string> candidate_preview_dirs(const std::vector<std::string>& app_folders) {
  std::vector<std::string> out;
  for (const auto& name : app_folders) {
    auto r = preview_dir(name);
    if (r.ok()) out.push_back(std::move(*r.path));
  }
  return out;
}

}  // namespace lk::media
