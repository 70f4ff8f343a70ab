#include "agents/duplicate/app_folders.hpp"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>

#include "sync/ordered_work.hpp"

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

// A folder is read at once when from kListFrom to kListUpTo of the names
// lie in it (a large folder's listing costs more an entry than a look at
// each name, several at a time); reading stops after this many entries a
// name (a huge folder holding few of them costs no more than their lstats
// would). Folders are read several at a time, and the names of the others
// looked at in parts of kLooksPerPart on several threads: each read and
// each look is a system call that mostly waits.
constexpr std::size_t kListFrom = 8;
constexpr std::size_t kListUpTo = 4096;
constexpr std::size_t kEntriesPerPath = 64;
constexpr std::size_t kLooksPerPart = 2048;
// Parents are resolved from their own parents when there are this many.
constexpr std::size_t kResolveTogetherFrom = 8;

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// Indices chained by a common key, in the order met: one list a key
// without a vector each, and the keys in a table of their own (no
// allocation a key: a library's members may each have a folder of their
// own).
struct Chains {
  struct Head {
    std::string_view key;
    std::size_t hash, first, last, count;
  };
  std::vector<Head> heads;
  std::vector<std::size_t> next;
  std::vector<std::uint32_t> slots;  // 1 + the head's index, 0 for none
  std::size_t mask;

  explicit Chains(std::size_t items) : next(items, kNone) {
    std::size_t size = 16;
    while (size < 2 * items) size <<= 1;
    slots.assign(size, 0);
    mask = size - 1;
  }
  void add(std::string_view key, std::size_t item) {
    const std::size_t hash = std::hash<std::string_view>{}(key);
    std::size_t at = hash & mask;
    for (; slots[at] != 0; at = (at + 1) & mask) {
      Head& h = heads[slots[at] - 1];
      if (h.hash != hash || h.key != key) continue;
      next[h.last] = item;
      h.last = item;
      ++h.count;
      return;
    }
    slots[at] = static_cast<std::uint32_t>(heads.size() + 1);
    heads.push_back({key, hash, item, item, 1});
  }
  template <class F>
  void each(const Head& h, F f) const {
    for (std::size_t i = h.first; i != kNone; i = next[i]) f(i);
  }
};

bool any(const store::FolderSet::Entries& e) { return e.all_inside || !e.names.empty(); }

// The folder holding `path` as written ("" for a name alone) and the last
// name of the path.
std::string_view folder_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, std::max<std::size_t>(slash, 1));
}
std::string_view last_name(std::string_view path) { return path.substr(path.rfind('/') + 1); }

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

template <class Groups, class FolderText, class NameOf, class Look>
void AppFolderTest::classify(const Groups& groups, std::span<const std::size_t> which, FolderText folder_text,
                             NameOf name_of, Look look, std::vector<Entry>& entries) {
  std::vector<std::size_t> listed;
  std::vector<std::size_t> singles;
  for (const std::size_t g : which) {
    const auto& h = groups.heads[g];
    if (h.count >= kListFrom && h.count <= kListUpTo)
      listed.push_back(g);
    else
      groups.each(h, [&](std::size_t i) { singles.push_back(i); });
  }
  sync::run_in_parts(listed.size(), 1, [&](std::size_t, std::size_t begin, std::size_t end) {
    std::vector<std::string_view> names;
    for (std::size_t j = begin; j < end; ++j) {
      const auto& h = groups.heads[listed[j]];
      names.clear();
      groups.each(h, [&](std::size_t i) { names.push_back(name_of(i)); });
      const std::optional<std::vector<Entry>> read = read_folder(folder_text(listed[j]), names);
      std::size_t n = 0;
      groups.each(h, [&](std::size_t i) { entries[i] = read ? (*read)[n++] : look(i); });
    }
    return true;
  });
  sync::run_in_parts(singles.size(), kLooksPerPart, [&](std::size_t, std::size_t begin, std::size_t end) {
    for (std::size_t j = begin; j < end; ++j) entries[singles[j]] = look(singles[j]);
    return true;
  });
}

AppFolderTest::Resolution AppFolderTest::resolve_whole(std::string_view folder) {
  const std::string where = folder.empty() ? std::string(".") : std::string(folder);
  errno = 0;
  const std::unique_ptr<char, void (*)(void*)> resolved(::realpath(where.c_str(), nullptr), std::free);
  if (resolved) return {Reach::Resolved, resolved.get()};
  // A folder that cannot be reached holds no name that lstat could find.
  return {errno == ENOENT || errno == ENOTDIR ? Reach::Missing : Reach::Unknown, {}};
}

std::vector<AppFolderTest::Resolution> AppFolderTest::resolve_each(std::span<const std::string_view> folders,
                                                                     bool keep_canonical) {
  std::vector<Resolution> out(folders.size());
  // realpath of a folder with a plain last name in an absolute parent is
  // the canonical parent joined with that name, unless the name is a link
  // (then resolved whole) or missing; realpath takes a call for each
  // component, this one look for the last, in the open parent.
  Chains by_parent(folders.size());
  for (std::size_t k = 0; k < folders.size(); ++k) {
    const std::string_view f = folders[k];
    if (f.size() < 2 || f[0] != '/' || f.back() == '/' || !plain_name(last_name(f)))
      out[k] = resolve_whole(f);
    else
      by_parent.add(folder_of(f), k);
  }
  std::vector<std::string_view> parent_texts;
  parent_texts.reserve(by_parent.heads.size());
  for (const Chains::Head& h : by_parent.heads) parent_texts.push_back(h.key);
  std::vector<Resolution> parents;
  if (parent_texts.size() >= kResolveTogetherFrom) {
    parents = resolve_each(parent_texts, true);
  } else {
    for (const std::string_view p : parent_texts) parents.push_back(resolve_whole(p));
  }

  // Each parent that resolved, open, and whether anything in it can lie in
  // an application folder.
  struct Parent {
    int fd = -1;
    bool near = false;
  };
  std::vector<Parent> open(parents.size());
  std::vector<std::size_t> parent_of(folders.size(), kNone);
  std::vector<std::size_t> reached;
  for (std::size_t p = 0; p < parents.size(); ++p) {
    const Resolution& parent = parents[p];
    if (parent.reach != Reach::Resolved) continue;
    open[p].fd = ::open(parent.canonical.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (open[p].fd < 0) continue;
    open[p].near = !parent.far && folders_.reaches_into(parent.canonical);
    reached.push_back(p);
    by_parent.each(by_parent.heads[p], [&](std::size_t k) { parent_of[k] = p; });
  }
  std::vector<Entry> entries(folders.size(), Entry::Missing);
  classify(
      by_parent, reached, [&](std::size_t p) -> const std::string& { return parents[p].canonical; },
      [&](std::size_t k) { return last_name(folders[k]); },
      [&](std::size_t k) { return entry_in(open[parent_of[k]].fd, last_name(folders[k])); }, entries);
  for (const Parent& p : open)
    if (p.fd >= 0) ::close(p.fd);

  for (std::size_t p = 0; p < parents.size(); ++p) {
    const Resolution& parent = parents[p];
    by_parent.each(by_parent.heads[p], [&](std::size_t k) {
      if (parent.reach == Reach::Missing) {
        out[k] = {Reach::Missing, {}};
      } else if (parent_of[k] == kNone || entries[k] == Entry::Link) {
        out[k] = resolve_whole(folders[k]);
      } else if (entries[k] == Entry::Missing) {
        out[k] = {Reach::Missing, {}};
      } else {
        // The text only where it is of use: below, or to compare.
        out[k] = {Reach::Resolved, {}, !open[p].near};
        if (keep_canonical || open[p].near) {
          const std::string_view name = last_name(folders[k]);
          std::string& c = out[k].canonical;
          c.reserve(parent.canonical.size() + 1 + name.size());
          c = parent.canonical;
          if (c.back() != '/') c.push_back('/');
          c.append(name);
        }
      }
    });
  }
  return out;
}

std::vector<bool> AppFolderTest::contains_each(std::span<const std::string_view> paths) {
  std::vector<bool> out(paths.size(), false);
  if (folders_.empty()) return out;
  // The paths with a plain last name by folder as written ("" for none),
  // in order.
  Chains by_folder(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (!plain_name(last_name(paths[i])))
      out[i] = contains(paths[i]);
    else
      by_folder.add(folder_of(paths[i]), i);
  }
  std::vector<std::string_view> folders;
  folders.reserve(by_folder.heads.size());
  for (const Chains::Head& h : by_folder.heads) folders.push_back(h.key);
  const std::vector<Resolution> resolved = resolve_each(folders, false);

  // What each name is, in the folders that resolved (a folder missing
  // holds none); those that could not be resolved test each path alone.
  std::vector<std::size_t> reached;
  for (std::size_t k = 0; k < folders.size(); ++k) {
    if (resolved[k].reach == Reach::Unknown)
      by_folder.each(by_folder.heads[k], [&](std::size_t i) { out[i] = contains(paths[i]); });
    else if (resolved[k].reach == Reach::Resolved)
      reached.push_back(k);
  }
  std::vector<Entry> entries(paths.size(), Entry::Missing);
  classify(
      by_folder, reached, [&](std::size_t k) { return folders[k].empty() ? std::string(".") : std::string(folders[k]); },
      [&](std::size_t i) { return last_name(paths[i]); }, [&](std::size_t i) { return entry_of(paths[i]); }, entries);

  for (std::size_t k = 0; k < folders.size(); ++k) {
    if (resolved[k].reach == Reach::Unknown) continue;
    // Names that do not exist answer as written, the others by the
    // folder's canonical form, links each by its own.
    const store::FolderSet::Entries written = folders_.entries_of(folders[k]);
    const store::FolderSet::Entries real = resolved[k].reach == Reach::Resolved && !resolved[k].far
                                               ? folders_.entries_of(resolved[k].canonical)
                                               : store::FolderSet::Entries{};
    const bool by_written = any(written), by_real = any(real);
    by_folder.each(by_folder.heads[k], [&](std::size_t i) {
      switch (entries[i]) {
        case Entry::Missing:
          if (by_written) out[i] = written.contains(last_name(paths[i]));
          break;
        case Entry::Other:
          if (by_real) out[i] = real.contains(last_name(paths[i]));
          break;
        case Entry::Link: {
          const std::string whole(paths[i]);
          out[i] = folders_.contains_canonical(store::canonical_path(whole).value_or(whole).native());
          break;
        }
      }
    });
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

AppFolderTest::Entry AppFolderTest::entry_in(int folder, std::string_view name) {
  struct stat st {};
  char text[NAME_MAX + 1];
  if (name.size() > NAME_MAX) return Entry::Missing;  // no such name can exist
  std::memcpy(text, name.data(), name.size());
  text[name.size()] = '\0';
  if (::fstatat(folder, text, &st, AT_SYMLINK_NOFOLLOW) != 0) return Entry::Missing;
  return S_ISLNK(st.st_mode) ? Entry::Link : Entry::Other;
}

AppFolderTest::Entry AppFolderTest::entry_of(std::string_view path) {
  struct stat st {};
  int r;
  if (path.size() < PATH_MAX) {
    char text[PATH_MAX];
    std::memcpy(text, path.data(), path.size());
    text[path.size()] = '\0';
    r = ::lstat(text, &st);
  } else {
    r = ::lstat(std::string(path).c_str(), &st);
  }
  return r != 0 ? Entry::Missing : S_ISLNK(st.st_mode) ? Entry::Link : Entry::Other;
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
