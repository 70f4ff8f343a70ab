#include "agents/store/paths.hpp"

#include <cstdlib>

#include "platform/dirs/base_dirs.hpp"

#include "base/path_text.hpp"
#include "platform/files/file_system.hpp"

namespace lk::store {
namespace fs = std::filesystem;

std::optional<fs::path> roaming_data_dir() { return platform::data_home(); }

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

std::optional<std::string_view> path_file_name_view(std::string_view path) {
  // The last of path_components, found from the end without splitting.
  std::size_t end = path.size();
  for (;;) {
    while (end > 0 && path[end - 1] == '/') --end;
    if (end == 0) return std::nullopt;  // no component, or only "/"
    const std::size_t slash = path.rfind('/', end - 1);
    const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    const std::string_view part = path.substr(start, end - start);
    if (part == ".." || (part == "." && start == 0)) return std::nullopt;
    if (part != ".") return part;
    end = start;  // a "." inside the path is no component
  }
}

std::optional<std::string> path_file_name(std::string_view path) {
  if (auto name = path_file_name_view(path)) return std::string(*name);
  return std::nullopt;
}

std::vector<fs::path> app_data_folders() {
  std::vector<fs::path> out;
  auto base = roaming_data_dir();
  if (!base) return out;
  for (auto name : kAppFolders) out.push_back(*base / std::string(name));
  return out;
}

FolderSet::FolderSet(const std::vector<fs::path>& folders) {
  for (const auto& folder : folders) {
    const fs::path root = canonical_path(folder).value_or(folder);
    auto parts = path_components(root.native());
    std::string text;  // "/" can only come first
    for (const auto& p : parts) {
      if (!text.empty() && text.back() != '/') text.push_back('/');
      text.append(p);
    }
    const auto slash = text.rfind('/');
    last_names_.push_back(slash == std::string::npos ? text : text.substr(slash + 1));
    texts_.push_back(std::move(text));
    components_.push_back(std::move(parts));
  }
}

bool FolderSet::contains_canonical(std::string_view canonical) const {
  if (components_.empty()) return false;
  const auto parts = path_components(canonical);
  for (const auto& root : components_) {
    if (root.size() > parts.size()) continue;
    bool under = true;
    for (std::size_t i = 0; i < root.size() && under; ++i) under = root[i] == parts[i];
    if (under) return true;
  }
  return false;
}

bool FolderSet::contains(const fs::path& path) const {
  if (components_.empty()) return false;
  return contains_canonical(canonical_path(path).value_or(path).native());
}

bool FolderSet::is_folder(std::string_view canonical_parent, std::string_view name) const {
  for (std::size_t i = 0; i < texts_.size(); ++i) {
    if (last_names_[i] != name) continue;
    std::string full(canonical_parent);
    if (full.empty() || full.back() != '/') full.push_back('/');
    full.append(name);
    if (full == texts_[i]) return true;
  }
  return false;
}

bool is_in_app_data_folder(const fs::path& path) { return FolderSet::app_data().contains(path); }

std::optional<std::string> canonical_library_folder_refusal(const fs::path& canonical) {
  // The whole disk, or the running system's processes, settings and devices.
  if (canonical.native() == "/") return "the folder is the file-system root";
  if (auto kernel = files::kernel_file_system_of(canonical))
    return "the folder is on the " + std::string(*kernel) + " file system";
  return std::nullopt;
}

std::optional<std::string> library_folder_refusal(std::string_view path) {
  if (auto refused = path_text_refusal(path)) return std::string(*refused);
  const fs::path folder(path);
  if (folder.lexically_normal().native() == "/") return canonical_library_folder_refusal("/");
  // A link (or a later component) that leads to the root is the root.
  auto real = canonical_path(folder);
  if (!real) return std::nullopt;
  return canonical_library_folder_refusal(*real);
}

}  // namespace lk::store
