#include "agents/store/paths.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <set>
#include <unordered_map>
#include <utility>

#include "platform/dirs/base_dirs.hpp"

#include "base/app_identity.hpp"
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

namespace {

// A folder as canonical_paths resolved it: its canonical form and a
// descriptor to look its entries up in; neither when it does not resolve.
struct ResolvedParent {
  std::optional<fs::path> real;
  int fd = -1;
};

}  // namespace

std::vector<std::optional<fs::path>> canonical_paths(std::span<const fs::path> paths) {
  std::vector<std::optional<fs::path>> out;
  out.reserve(paths.size());
  std::unordered_map<std::string, ResolvedParent> parents;
  for (const auto& path : paths) {
    const std::string& text = path.native();
    const auto slash = text.rfind('/');
    const std::string_view name =
        slash == std::string::npos ? std::string_view() : std::string_view(text).substr(slash + 1);
    // Only an absolute path ending in a plain name is taken apart; any other
    // (relative, ending in a separator, "." or "..") is resolved whole.
    if (text.empty() || text[0] != '/' || name.empty() || name == "." || name == "..") {
      out.push_back(canonical_path(path));
      continue;
    }
    const std::string parent_text = slash == 0 ? std::string("/") : text.substr(0, slash);
    auto [it, fresh] = parents.try_emplace(parent_text);
    ResolvedParent& parent = it->second;
    if (fresh) {
      parent.real = canonical_path(parent_text);
      if (parent.real) parent.fd = ::open(parent.real->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (parent.fd < 0) parent.real.reset();
    }
    // realpath fails where the folder holding the path does not resolve or
    // the entry is missing; it follows the entry where it is a link.
    struct stat st {};
    const std::string entry(name);
    if (!parent.real || ::fstatat(parent.fd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      out.push_back(std::nullopt);
    } else if (S_ISLNK(st.st_mode)) {
      out.push_back(canonical_path(path));
    } else {
      out.push_back(*parent.real / entry);
    }
  }
  for (auto& [text, parent] : parents)
    if (parent.fd >= 0) ::close(parent.fd);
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

namespace {

// An absolute path text whose every component is a name (no empty, "." or
// ".." one, no slash at the end): its components are the texts between its
// slashes, so component prefixes are text prefixes ending at a slash.
bool plain_absolute(std::string_view p) {
  if (p.size() < 2 || p[0] != '/' || p.back() == '/') return false;
  for (std::size_t i = 0; i < p.size();) {
    std::size_t end = p.find('/', i + 1);
    if (end == std::string_view::npos) end = p.size();
    const std::string_view part = p.substr(i + 1, end - i - 1);
    if (part.empty() || part == "." || part == "..") return false;
    i = end;
  }
  return true;
}

}  // namespace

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
  plain_ = std::all_of(texts_.begin(), texts_.end(), plain_absolute);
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

FolderSet::Entries FolderSet::entries_of(std::string_view folder) const {
  Entries out;
  if (plain_ && plain_absolute(folder)) {
    // The same answers, from the texts: a folder at or below a root lies
    // inside it; the parent of a root holds it as a name.
    for (std::size_t i = 0; i < texts_.size(); ++i) {
      const std::string& root = texts_[i];
      if (folder.starts_with(root) && (folder.size() == root.size() || folder[root.size()] == '/'))
        out.all_inside = true;
      else if (root.size() > folder.size() && root.starts_with(folder) && root[folder.size()] == '/' &&
               root.find('/', folder.size() + 1) == std::string::npos)
        out.names.push_back(last_names_[i]);
    }
    return out;
  }
  const auto parts = path_components(folder);
  for (const auto& root : components_) {
    if (root.empty() || root.size() > parts.size() + 1) {
      out.all_inside = out.all_inside || root.empty();
      continue;
    }
    if (!std::equal(root.begin(), root.end() - (root.size() > parts.size() ? 1 : 0), parts.begin())) continue;
    if (root.size() <= parts.size()) out.all_inside = true;
    else out.names.push_back(root.back());
  }
  return out;
}

bool FolderSet::reaches_into(std::string_view folder) const {
  if (plain_ && plain_absolute(folder)) {
    for (const std::string& root : texts_) {
      const std::size_t n = std::min(root.size(), folder.size());
      if (root.compare(0, n, folder, 0, n) != 0) continue;
      // One is a prefix of the other: of whole components when the longer
      // goes on with a slash there.
      if (root.size() == folder.size() || (root.size() > folder.size() ? root[n] : folder[n]) == '/') return true;
    }
    return false;
  }
  const auto parts = path_components(folder);
  for (const auto& root : components_) {
    const std::size_t n = std::min(root.size(), parts.size());
    if (std::equal(root.begin(), root.begin() + static_cast<std::ptrdiff_t>(n), parts.begin())) return true;
  }
  return false;
}

bool FolderSet::Entries::contains(std::string_view name) const {
  return all_inside || std::find(names.begin(), names.end(), name) != names.end();
}

bool is_in_app_data_folder(const fs::path& path) { return FolderSet::app_data().contains(path); }

namespace {

constexpr std::string_view kRootRefusal = "the folder is the file-system root";
// The system's own bound on links followed in one resolution (MAXSYMLINKS).
constexpr int kMaxLinks = 40;

// A descriptor closed when it goes.
class OwnedFd {
 public:
  explicit OwnedFd(int fd = -1) : fd_(fd) {}
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd() { reset(); }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

std::string on_kernel_file_system(std::string_view name) {
  return "the folder is on the " + std::string(name) + " file system";
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

std::optional<std::string> link_text(int dir, const std::string& name) {
  std::string buf(256, '\0');
  for (;;) {
    const ssize_t n = ::readlinkat(dir, name.c_str(), buf.data(), buf.size());
    if (n < 0) return std::nullopt;
    if (static_cast<std::size_t>(n) < buf.size()) {
      buf.resize(static_cast<std::size_t>(n));
      return buf;
    }
    buf.resize(buf.size() * 2);
  }
}

}  // namespace

// The path is resolved here one component at a time, the way the system
// resolves it, rather than by realpath: every folder the resolution looks a
// name up in is examined, so a path that passes through /proc or /sys
// (/proc/self/cwd, /proc/1/root, the tmpfs at /sys/fs/cgroup, a link to any
// of them) is refused however it ends. A path through /proc means something
// else for every process and at every moment, so where it ends now proves
// nothing about where it ends when the pages read it. The folder it ends in
// is then compared with the root by device and inode, which a second mount
// of the root cannot hide, and its own file system is looked at.
std::optional<std::string> library_folder_refusal(std::string_view path) {
  if (auto refused = path_text_refusal(path)) return std::string(*refused);
  if (path.empty()) return std::nullopt;  // names no folder
  if (fs::path(path).lexically_normal().native() == "/") return std::string(kRootRefusal);
  struct stat root {};
  if (::stat("/", &root) != 0) return std::nullopt;
  const bool absolute = !path.empty() && path[0] == '/';
  OwnedFd dir(::open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return std::nullopt;

  std::deque<std::string> rest;
  for (auto& part : path_components(path))
    if (part != "/" && part != ".") rest.push_back(std::move(part));
  int links = 0;
  while (!rest.empty()) {
    const std::string name = std::move(rest.front());
    rest.pop_front();
    if (auto tree = files::kernel_tree_at(dir.get())) return on_kernel_file_system(*tree);
    struct stat st {};
    // Missing, or not to be examined: there is no such folder to refuse.
    if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    if (S_ISLNK(st.st_mode)) {
      if (++links > kMaxLinks) return std::nullopt;
      auto target = link_text(dir.get(), name);
      if (!target || target->empty()) return std::nullopt;
      if ((*target)[0] == '/') dir.reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
      auto parts = path_components(*target);
      for (auto it = parts.rbegin(); it != parts.rend(); ++it)
        if (*it != "/" && *it != ".") rest.push_front(std::move(*it));
      if (!dir.valid()) return std::nullopt;
      continue;
    }
    if (!S_ISDIR(st.st_mode) && !rest.empty()) return std::nullopt;  // a file in the middle
    dir.reset(::openat(dir.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!dir.valid()) return std::nullopt;
  }
  struct stat st {};
  if (::fstat(dir.get(), &st) != 0) return std::nullopt;
  if (same_file(st, root)) return std::string(kRootRefusal);
  if (auto kernel = files::kernel_file_system_at(dir.get())) return on_kernel_file_system(*kernel);
  return std::nullopt;
}

std::optional<std::string> canonical_library_folder_refusal(const fs::path& canonical) {
  return library_folder_refusal(canonical.native());
}

std::optional<std::string> new_library_folder_refusal(std::string_view path) {
  if (auto refused = library_folder_refusal(path)) return refused;
  const fs::path p{std::string(path)};
  if (is_in_app_data_folder(p) || folder_lies_in(p, app_data_folders()))
    return std::string("the folder is in ").append(app_identity::kProductName).append("'s own data folder");
  return std::nullopt;
}

namespace {

using FolderId = std::pair<dev_t, ino_t>;

// Folders inside the program's own are looked at up to this many: their
// trees are small (previews and imports are flat), and a tree somehow far
// larger must not make an export wait.
constexpr std::size_t kMaxFoldersWalked = 200000;

// The device and inode of `root` and of every folder below it (links not
// followed), into `ids`.
void collect_folder_ids(const fs::path& root, std::set<FolderId>& ids, std::size_t& walked) {
  if (path_text_refusal(root.native())) return;
  OwnedFd top(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat st {};
  if (!top.valid() || ::fstat(top.get(), &st) != 0) return;
  ids.insert({st.st_dev, st.st_ino});
  std::vector<int> stack{top.release()};
  while (!stack.empty()) {
    const int fd = stack.back();
    stack.pop_back();
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
      ::close(fd);
      continue;
    }
    while (const dirent* e = ::readdir(dir)) {
      const std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      if (e->d_type != DT_DIR && e->d_type != DT_UNKNOWN) continue;
      if (++walked > kMaxFoldersWalked) break;
      const int sub = ::openat(::dirfd(dir), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      struct stat sub_st {};
      if (sub < 0) continue;
      if (::fstat(sub, &sub_st) != 0) {
        ::close(sub);
        continue;
      }
      ids.insert({sub_st.st_dev, sub_st.st_ino});
      stack.push_back(sub);
    }
    ::closedir(dir);
  }
}

}  // namespace

bool folder_at_lies_in(int folder, const std::vector<fs::path>& folders) {
  std::set<FolderId> ids;
  std::size_t walked = 0;
  for (const auto& f : folders) collect_folder_ids(f, ids, walked);
  if (ids.empty() || folder < 0) return false;
  OwnedFd dir(::openat(folder, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return false;
  // Up through "..", as the kernel takes it, to the root, whose ".." is
  // itself. The bound only guards against a file system that never says so.
  for (int depth = 0; depth < 4096; ++depth) {
    struct stat here {};
    if (::fstat(dir.get(), &here) != 0) return false;
    if (ids.count({here.st_dev, here.st_ino})) return true;
    OwnedFd up(::openat(dir.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat above {};
    if (!up.valid() || ::fstat(up.get(), &above) != 0 || same_file(above, here)) return false;
    dir.reset(up.release());
  }
  return false;
}

bool folder_lies_in(const fs::path& folder, const std::vector<fs::path>& folders) {
  if (path_text_refusal(folder.native())) return false;
  OwnedFd dir(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  return dir.valid() && folder_at_lies_in(dir.get(), folders);
}

}  // namespace lk::store
