#include "commands/assets/asset_scope.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "agents/store/paths.hpp"
#include "base/hex.hpp"
#include "base/path_text.hpp"
#include "text/percent.hpp"
#include "text/text.hpp"

namespace lk::commands::assets {
namespace fs = std::filesystem;

namespace {

// How many roots of a request are resolved one at a time before the rest are
// resolved together: more than the application's data folders.
constexpr std::size_t kRootsOneByOne = 8;

// A path as it appears in an error text: control characters are escaped so
// that the refusal stays one log line.
std::string shown(std::string_view path) {
  std::string out;
  out.reserve(path.size() + 2);
  out += '"';
  for (unsigned char c : path) {
    if (c < 0x20 || c == 0x7f) {
      out += "\\x";
      append_hex_lower(out, c);
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

// The real path of `path`, with the cause when it does not resolve.
Result<fs::path> real_path(const std::string& path) {
  errno = 0;
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) {
    int err = errno;
    if (err == ENOENT || err == ENOTDIR) return lk::fail("File missing: " + shown(path));
    return lk::fail("Failed to resolve " + shown(path) + ": " + errno_text(err));
  }
  fs::path out(resolved);
  std::free(resolved);
  return Result<fs::path>::success(std::move(out));
}

const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a pipe";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "not a regular file";
}

Result<shell::AssetFile> refuse_kind(const fs::path& path, mode_t mode) {
  return lk::fail("Not a regular file (" + std::string(kind_of(mode)) + "): " +
                                shown(path.native()));
}

// Whether the open descriptor still names `expected`; a component swapped
// for a symlink after realpath would show another path here. Without /proc
// there is nothing to compare and the descriptor is taken as it is.
bool descriptor_names(int fd, const fs::path& expected) {
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  char buf[PATH_MAX + 1];
  ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
  if (n < 0) return errno == ENOENT;
  if (static_cast<size_t>(n) >= sizeof buf) return false;
  return std::string_view(buf, static_cast<size_t>(n)) == expected.native();
}

Result<shell::AssetFile> serve(const std::string& path, const std::vector<std::string>& roots) {
  auto resolved = resolve_in_scope(path, roots);
  if (!resolved) return lk::fail(resolved.error());
  return open_asset_file(*resolved);
}

}  // namespace

Result<std::string> decode_asset_path(std::string_view encoded) {
  std::string out;
  out.reserve(encoded.size());
  const auto broken = text::append_percent_decoded(encoded, out);
  // The bytes are judged in order: a NUL before a broken escape is the fault.
  if (out.find('\0') != std::string::npos) return lk::fail("Asset path contains a NUL byte");
  if (broken) return lk::fail("Invalid percent escape in asset path at byte " + std::to_string(*broken));
  if (!text::is_valid_utf8(out)) return lk::fail("Asset path is not valid UTF-8");
  if (out.empty() || out[0] != '/') return lk::fail("Asset path is not absolute: " + shown(out));
  return Result<std::string>::success(std::move(out));
}

std::vector<std::string> app_data_roots() {
  std::vector<std::string> out;
  for (const auto& folder : store::app_data_folders()) out.push_back(folder.native());
  return out;
}

Result<fs::path> resolve_in_scope(const std::string& path, std::span<const std::string> roots) {
  if (path.empty() || path[0] != '/') return lk::fail("Asset path is not absolute: " + shown(path));
  auto real = real_path(path);
  if (!real) return real;
  auto holds = [&](const std::string& root, const std::optional<fs::path>& real_root) {
    if (!real_root) return false;
    // Both are real paths, whose text begins with a folder's whenever their
    // components do: the text is compared first, without taking either apart.
    if (!real->native().starts_with(real_root->native())) return false;
    if (!store::path_starts_with(real->native(), real_root->native())) return false;
    // A folder that is (or points at) the file-system root would open every
    // file on the disk to the pages, one on the kernel's own file systems
    // the running system's memory, environment and devices, and one whose
    // path goes through /proc whatever that path means at the moment: never
    // a scope. Judged on the folder as stored, not on its real path, which
    // has lost the links it went through.
    return !store::library_folder_refusal(root);
  };
  // A relative root would depend on the working folder, and a text the
  // system would cut short names another folder: never a scope.
  auto usable = [](const std::string& root) { return !root.empty() && root[0] == '/' && !path_text_refusal(root); };
  // The first few (the data folders, which the previews lie in) one by one;
  // the rest, a library's folders that may stand by the thousand side by
  // side, resolved together.
  const std::size_t one_by_one = std::min(roots.size(), kRootsOneByOne);
  for (std::size_t i = 0; i < one_by_one; ++i) {
    if (usable(roots[i]) && holds(roots[i], store::canonical_path(roots[i]))) return real;
  }
  std::vector<std::size_t> index;
  std::vector<fs::path> rest;
  for (std::size_t i = one_by_one; i < roots.size(); ++i) {
    if (!usable(roots[i])) continue;
    index.push_back(i);
    rest.emplace_back(roots[i]);
  }
  const auto real_roots = store::canonical_paths(rest);
  for (std::size_t k = 0; k < rest.size(); ++k) {
    if (holds(roots[index[k]], real_roots[k])) return real;
  }
  return lk::fail("Path outside the asset scope: " + shown(path));
}

std::string content_type_of(std::span<const std::uint8_t> head) {
  auto starts = [&](std::string_view sig, size_t at = 0) {
    if (head.size() < at + sig.size()) return false;
    for (size_t i = 0; i < sig.size(); ++i) {
      if (head[at + i] != static_cast<std::uint8_t>(sig[i])) return false;
    }
    return true;
  };
  if (starts("GIF87a") || starts("GIF89a")) return "image/gif";
  if (starts("RIFF") && starts("WEBP", 8)) return "image/webp";
  if (starts("\x89PNG\r\n\x1a\n")) return "image/png";
  if (starts("\xff\xd8\xff")) return "image/jpeg";
  return "application/octet-stream";
}

Result<shell::AssetFile> open_asset_file(const fs::path& resolved) {
  const std::string& path = resolved.native();
  // Looked at before opening, so that no device or pipe is ever opened.
  struct stat before {};
  if (::stat(path.c_str(), &before) != 0) {
    int err = errno;
    if (err == ENOENT || err == ENOTDIR) return lk::fail("File missing: " + shown(path));
    return lk::fail("Failed to open " + shown(path) + ": " + errno_text(err));
  }
  if (!S_ISREG(before.st_mode)) return refuse_kind(resolved, before.st_mode);

  // O_NONBLOCK: a pipe swapped in after the check must not hang the open.
  // O_NOFOLLOW: a resolved path has no symlinks left, so one here is new.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
  if (fd < 0) return lk::fail("Failed to open " + shown(path) + ": " + errno_text(errno));
  auto close_and = [fd](Result<shell::AssetFile> r) {
    ::close(fd);
    return r;
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    return close_and(lk::fail("Failed to open " + shown(path) + ": " + errno_text(errno)));
  }
  if (!S_ISREG(st.st_mode)) return close_and(refuse_kind(resolved, st.st_mode));
  if (!descriptor_names(fd, resolved)) {
    return close_and(lk::fail("Path changed while it was opened: " + shown(path)));
  }

  std::uint8_t head[12];
  size_t got = 0;
  while (got < sizeof head) {
    ssize_t n = ::pread(fd, head + got, sizeof head - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return close_and(lk::fail("Failed to read " + shown(path) + ": " + errno_text(errno)));
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }

  shell::AssetFile file;
  file.fd = fd;
  file.size = static_cast<std::int64_t>(st.st_size);
  file.content_type = content_type_of(std::span<const std::uint8_t>(head, got));
  return Result<shell::AssetFile>::success(std::move(file));
}

Result<shell::AssetFile> answer_asset_request(std::string_view encoded,
                                              std::span<const std::string> library_folders) {
  auto decoded = decode_asset_path(encoded);
  if (!decoded) return lk::fail(decoded.error());
  std::vector<std::string> roots = app_data_roots();
  roots.insert(roots.end(), library_folders.begin(), library_folders.end());
  return serve(*decoded, roots);
}

shell::AssetFileHandler make_asset_file_handler(std::shared_ptr<AppState> state) {
  return [state = std::move(state)](const std::string& encoded) -> lk::Result<shell::AssetFile> {
    auto decoded = decode_asset_path(encoded);
    if (!decoded) return lk::fail(decoded.error());
    // The data folders come first: previews are what the pages ask for most.
    std::vector<std::string> roots = app_data_roots();
    {
      // Only the paths are copied under the lock; the file system is
      // touched after it is released.
      auto library = state->library.read();
      roots.reserve(roots.size() + library->indexed_folders.size());
      for (const auto& folder : library->indexed_folders) roots.push_back(folder.path);
    }
    auto file = serve(*decoded, roots);
    if (!file) return lk::fail(file.error());
    return lk::Result<shell::AssetFile>::success(std::move(file).value());
  };
}

}  // namespace lk::commands::assets
