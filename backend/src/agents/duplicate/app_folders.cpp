#include "agents/duplicate/app_folders.hpp"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <memory>

namespace lk::duplicate {

namespace {

struct Split {
  std::string parent;
  std::string_view name;
};

Split split(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {".", path};
  return {slash == 0 ? "/" : std::string(path.substr(0, slash)), path.substr(slash + 1)};
}

bool plain_name(std::string_view name) { return !name.empty() && name != "." && name != ".."; }

// A folder is read at once when this many of the paths lie in it; reading
// stops after this many entries a path (a huge folder holding few of them
// costs no more than their lstats would).
constexpr std::size_t kListFrom = 8;
constexpr std::size_t kEntriesPerPath = 64;

}  // namespace

AppFolderTest::AppFolderTest() = default;

void AppFolderTest::look_ahead(std::span<const std::string_view> paths) {
  if (folders_.empty()) return;
  std::unordered_map<std::string, std::unordered_map<std::string, Entry>> wanted;
  for (const std::string_view path : paths) {
    Split s = split(path);
    if (!plain_name(s.name) || listed_.count(s.parent)) continue;
    wanted[std::move(s.parent)].try_emplace(std::string(s.name), Entry::Missing);
  }
  for (auto& [folder, names] : wanted) {
    if (names.size() < kListFrom) continue;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) {
      // No such folder: no lstat in it could succeed either.
      if (errno == ENOENT || errno == ENOTDIR) listed_.emplace(folder, std::move(names));
      continue;
    }
    std::size_t budget = names.size() * kEntriesPerPath;
    std::size_t left = names.size();
    bool whole = false;
    for (;;) {
      errno = 0;
      const dirent* e = ::readdir(dir.get());
      if (!e) {
        whole = errno == 0;
        break;
      }
      if (budget-- == 0) break;
      const auto it = names.find(e->d_name);
      if (it == names.end()) continue;
      unsigned char type = e->d_type;
      if (type == DT_UNKNOWN) {
        struct stat st {};
        if (::fstatat(::dirfd(dir.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) break;
        type = S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
      }
      it->second = type == DT_LNK ? Entry::Link : Entry::Other;
      if (--left == 0) {
        whole = true;
        break;
      }
    }
    // A folder not read to its end (or to its last wanted name) tells
    // nothing of the names not met: those are lstat'ed after all.
    if (whole) listed_.emplace(folder, std::move(names));
  }
}

std::optional<AppFolderTest::Entry> AppFolderTest::listed_entry(const std::string& folder,
                                                                std::string_view name) const {
  const auto f = listed_.find(folder);
  if (f == listed_.end()) return std::nullopt;
  const auto e = f->second.find(std::string(name));
  if (e == f->second.end()) return std::nullopt;
  return e->second;
}

std::string AppFolderTest::canonical_or_same(std::string_view path) {
  const std::string whole(path);
  const Split s = split(path);
  // The shortcut needs a plain last name that is not a link: then the
  // canonical path is the canonical parent joined with that name. When the
  // path cannot be stat'ed, realpath cannot resolve it either.
  if (!plain_name(s.name) || path.empty()) return store::canonical_path(whole).value_or(whole);
  const std::optional<Entry> listed = listed_entry(s.parent, s.name);
  Entry entry = Entry::Other;
  if (listed) {
    entry = *listed;
  } else {
    struct stat st {};
    entry = ::lstat(whole.c_str(), &st) != 0 ? Entry::Missing : S_ISLNK(st.st_mode) ? Entry::Link : Entry::Other;
  }
  if (entry == Entry::Missing) return whole;
  if (entry == Entry::Link) return store::canonical_path(whole).value_or(whole);
  auto it = parents_.find(s.parent);
  if (it == parents_.end()) {
    auto resolved = store::canonical_path(s.parent);
    it = parents_.emplace(s.parent, resolved ? std::optional<std::string>(resolved->native()) : std::nullopt).first;
  }
  if (!it->second) return store::canonical_path(whole).value_or(whole);
  std::string out = *it->second;
  if (out.empty() || out.back() != '/') out.push_back('/');
  out.append(s.name);
  return out;
}

bool AppFolderTest::contains(std::string_view path) {
  if (folders_.empty()) return false;
  return folders_.contains_canonical(canonical_or_same(path));
}

}  // namespace lk::duplicate
