#include "agents/store/paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <memory>

namespace lk::store {
namespace fs = std::filesystem;

namespace {

std::optional<fs::path> absolute_env(const char* name) {
  const char* v = std::getenv(name);
  // A relative value is invalid for these variables and is ignored.
  if (v == nullptr || v[0] != '/') return std::nullopt;
  return fs::path(v);
}

std::optional<fs::path> account_home() {
  long max = sysconf(_SC_GETPW_R_SIZE_MAX);
  size_t size = max > 0 ? static_cast<size_t>(max) : 16384;
  for (int attempt = 0; attempt < 8; ++attempt, size *= 2) {
    auto buf = std::make_unique<char[]>(size);
    passwd pw{};
    passwd* found = nullptr;
    int rc = getpwuid_r(getuid(), &pw, buf.get(), size, &found);
    if (rc == ERANGE) continue;
    if (rc != 0 || found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/') {
      return std::nullopt;
    }
    return fs::path(found->pw_dir);
  }
  return std::nullopt;
}

// $variable when it is absolute, else the home folder (from HOME, else the
// account database) followed by `in_home`.
std::optional<fs::path> xdg_dir(const char* variable, const char* in_home) {
  if (auto xdg = absolute_env(variable)) return xdg;
  if (auto home = absolute_env("HOME")) return *home / in_home;
  if (auto home = account_home()) return *home / in_home;
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> roaming_data_dir() { return xdg_dir("XDG_DATA_HOME", ".local/share"); }

std::optional<fs::path> user_cache_dir() { return xdg_dir("XDG_CACHE_HOME", ".cache"); }

Result<fs::path> preview_dir(std::string_view app_folder) {
  auto base = roaming_data_dir();
  if (!base) return Result<fs::path>::failure(std::string(kNoDataDirError));
  return Result<fs::path>::success(*base / std::string(app_folder) / std::string(kPreviewsFolder));
}

std::vector<fs::path> candidate_preview_dirs(std::span<const std::string_view> app_folders) {
  std::vector<fs::path> out;
  for (auto name : app_folders) {
    if (auto r = preview_dir(name)) out.push_back(std::move(r).value());
  }
  return out;
}

std::optional<fs::path> canonical_path(const fs::path& path) {
  if (path.empty()) return std::nullopt;
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::nullopt;
  fs::path out(resolved);
  std::free(resolved);
  return out;
}

std::vector<std::string> path_components(std::string_view path) {
  std::vector<std::string> out;
  size_t i = 0;
  if (!path.empty() && path[0] == '/') {
    out.emplace_back("/");
    while (i < path.size() && path[i] == '/') ++i;
  }
  bool first = true;
  while (i < path.size()) {
    size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(i, end - i);
    if (!part.empty() && (part != "." || (first && out.empty()))) out.emplace_back(part);
    first = false;
    i = end + 1;
  }
  return out;
}

bool path_starts_with(std::string_view path, std::string_view prefix) {
  auto p = path_components(path);
  auto q = path_components(prefix);
  if (q.size() > p.size()) return false;
  for (size_t i = 0; i < q.size(); ++i) {
    if (p[i] != q[i]) return false;
  }
  return true;
}

std::optional<std::string> path_file_name(std::string_view path) {
  auto parts = path_components(path);
  if (parts.empty()) return std::nullopt;
  const std::string& last = parts.back();
  if (last == "/" || last == "." || last == "..") return std::nullopt;
  return last;
}

bool is_in_app_data_folder(const fs::path& path) {
  auto base = roaming_data_dir();
  if (!base) return false;
  fs::path subject = canonical_path(path).value_or(path);
  for (auto name : {kAppFolder, kLegacyAppFolder, kLegacyDevAppFolder}) {
    fs::path folder = *base / std::string(name);
    fs::path root = canonical_path(folder).value_or(folder);
    if (path_starts_with(subject.native(), root.native())) return true;
  }
  return false;
}

}  // namespace lk::store
