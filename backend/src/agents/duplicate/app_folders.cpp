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

std::optional<std::vector<AppFolderTest::Entry>> AppFolderTest::read_folder(const std::string& folder,
                                                                            std::span<const std::string_view> names) {
  std::vector<Entry> out(names.size(), Entry::Missing);
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  // No such folder: no lstat in it could succeed either.
  if (!dir) return errno == ENOENT || errno == ENOTDIR ? std::optional(std::move(out)) : std::nullopt;
  std::unordered_map<std::string_view, std::size_t> wanted;
  wanted.reserve(names.size());
  for (std::size_t k = 0; k < names.size(); ++k) wanted.emplace(names[k], k);
  std::size_t budget = names.size() * kEntriesPerPath;
  std::size_t left = wanted.size();
  while (left > 0) {
    errno = 0;
    const dirent* e = ::readdir(dir.get());
    if (!e) {
      if (errno != 0) return std::nullopt;
      break;  // read to its end: the names not met are missing
    }
    if (budget-- == 0) return std::nullopt;
    const auto it = wanted.find(e->d_name);
    if (it == wanted.end()) continue;
    unsigned char type = e->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(::dirfd(dir.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
      type = S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
    }
    // A folder holds each name once, so each is met once.
    out[it->second] = type == DT_LNK ? Entry::Link : Entry::Other;
    --left;
  }
  // A name given twice shares its first one's answer.
  for (std::size_t k = 0; k < names.size(); ++k)
    if (const std::size_t first = wanted.find(names[k])->second; first != k) out[k] = out[first];
  return out;
}

AppFolderTest::FolderAnswer AppFolderTest::answer_for(std::string_view folder) {
  FolderAnswer a{FolderAnswer::State::Unknown, folders_.entries_of(folder), {}};
  const std::string where = folder.empty() ? std::string(".") : std::string(folder);
  auto it = parents_.find(where);
  if (it == parents_.end()) {
    errno = 0;
    const std::unique_ptr<char, void (*)(void*)> resolved(::realpath(where.c_str(), nullptr), std::free);
    // A folder that cannot be reached holds no name that lstat could find.
    if (!resolved && (errno == ENOENT || errno == ENOTDIR)) {
      a.state = FolderAnswer::State::Missing;
      return a;
    }
    it = parents_.emplace(where, resolved ? std::optional<std::string>(resolved.get()) : std::nullopt).first;
  }
  if (it->second) {
    a.state = FolderAnswer::State::Resolved;
    a.resolved = folders_.entries_of(*it->second);
  }
  return a;
}

std::vector<bool> AppFolderTest::contains_each(std::span<const std::string_view> paths) {
  std::vector<bool> out(paths.size(), false);
  if (folders_.empty()) return out;
  // The paths with a plain last name by folder as written ("" for none),
  // in order.
  std::unordered_map<std::string_view, std::vector<std::size_t>> by_folder;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::string_view path = paths[i];
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (!plain_name(name)) {
      out[i] = contains(path);
      continue;
    }
    by_folder[slash == std::string_view::npos ? std::string_view() : path.substr(0, std::max<std::size_t>(slash, 1))]
        .push_back(i);
  }
  std::vector<std::string_view> names;
  for (const auto& [folder_view, members] : by_folder) {
    const FolderAnswer a = answer_for(folder_view);
    if (a.state == FolderAnswer::State::Unknown) {
      for (const std::size_t i : members) out[i] = contains(paths[i]);
      continue;
    }
    names.clear();
    for (const std::size_t i : members) names.push_back(paths[i].substr(paths[i].rfind('/') + 1));
    std::optional<std::vector<Entry>> entries;
    if (a.state == FolderAnswer::State::Missing)
      entries.emplace(members.size(), Entry::Missing);
    else if (members.size() >= kListFrom)
      entries = read_folder(folder_view.empty() ? std::string(".") : std::string(folder_view), names);
    if (!entries) {
      entries.emplace();
      entries->reserve(members.size());
      for (const std::size_t i : members) entries->push_back(entry_of(paths[i]));
    }
    for (std::size_t k = 0; k < members.size(); ++k) {
      const std::string_view path = paths[members[k]];
      switch ((*entries)[k]) {
        case Entry::Missing:
          out[members[k]] = a.written.contains(names[k]);
          break;
        case Entry::Other:
          out[members[k]] = a.resolved.contains(names[k]);
          break;
        case Entry::Link: {
          const std::string whole(path);
          out[members[k]] = folders_.contains_canonical(store::canonical_path(whole).value_or(whole).native());
          break;
        }
      }
    }
  }
  return out;
}

std::string AppFolderTest::canonical_given(std::string_view path, const std::string& parent, std::string_view name,
                                           Entry entry) {
  const std::string whole(path);
  if (entry == Entry::Missing) return whole;
  if (entry == Entry::Link) return store::canonical_path(whole).value_or(whole);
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

AppFolderTest::Entry AppFolderTest::entry_of(std::string_view path) {
  const std::string whole(path);
  struct stat st {};
  return ::lstat(whole.c_str(), &st) != 0 ? Entry::Missing : S_ISLNK(st.st_mode) ? Entry::Link : Entry::Other;
}

std::string AppFolderTest::canonical_or_same(std::string_view path) {
  const Split s = split(path);
  // The shortcut needs a plain last name that is not a link: then the
  // canonical path is the canonical parent joined with that name. When the
  // path cannot be stat'ed, realpath cannot resolve it either.
  if (!plain_name(s.name) || path.empty()) {
    const std::string whole(path);
    return store::canonical_path(whole).value_or(whole);
  }
  return canonical_given(path, s.parent, s.name, entry_of(path));
}

bool AppFolderTest::contains(std::string_view path) {
  if (folders_.empty()) return false;
  return folders_.contains_canonical(canonical_or_same(path));
}

}  // namespace lk::duplicate
