#include "agents/duplicate/app_folders.hpp"

#include <sys/stat.h>

namespace lk::duplicate {

AppFolderTest::AppFolderTest() = default;

std::string AppFolderTest::canonical_or_same(std::string_view path) {
  const std::string whole(path);
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  struct stat st {};
  // The shortcut needs a plain last name that is not a link: then the
  // canonical path is the canonical parent joined with that name. When the
  // path cannot be stat'ed, realpath cannot resolve it either.
  if (name.empty() || name == "." || name == ".." || path.empty()) return store::canonical_path(whole).value_or(whole);
  if (::lstat(whole.c_str(), &st) != 0) return whole;
  if (S_ISLNK(st.st_mode)) return store::canonical_path(whole).value_or(whole);
  const std::string parent = slash == std::string_view::npos ? "." : (slash == 0 ? "/" : std::string(path.substr(0, slash)));
  auto it = parents_.find(parent);
  if (it == parents_.end()) {
    auto resolved = store::canonical_path(parent);
    it = parents_.emplace(parent, resolved ? std::optional<std::string>(resolved->native()) : std::nullopt).first;
  }
  if (!it->second) return store::canonical_path(whole).value_or(whole);
  std::string out = *it->second;
  if (out.empty() || out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

bool AppFolderTest::contains(std::string_view path) {
  if (folders_.empty()) return false;
  return folders_.contains_canonical(canonical_or_same(path));
}

}  // namespace lk::duplicate
