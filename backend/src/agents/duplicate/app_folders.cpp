#include "agents/duplicate/app_folders.hpp"

#include <sys/stat.h>

#include "agents/store/paths.hpp"

namespace lk::duplicate {

AppFolderTest::AppFolderTest() {
  const auto base = store::roaming_data_dir();
  if (!base) return;
  for (auto name : {store::kAppFolder, store::kLegacyAppFolder, store::kLegacyDevAppFolder}) {
    const std::filesystem::path folder = *base / std::string(name);
    const std::filesystem::path root = store::canonical_path(folder).value_or(folder);
    roots_.push_back(store::path_components(root.native()));
  }
}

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
  if (roots_.empty()) return false;
  const auto parts = store::path_components(canonical_or_same(path));
  for (const auto& root : roots_) {
    if (root.size() > parts.size()) continue;
    bool under = true;
    for (std::size_t i = 0; i < root.size() && under; ++i) under = root[i] == parts[i];
    if (under) return true;
  }
  return false;
}

}  // namespace lk::duplicate
