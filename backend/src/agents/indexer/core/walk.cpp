#include "agents/indexer/core/walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>

#include "agents/indexer/core/devices.hpp"
#include "agents/indexer/core/indexing.hpp"
#include "agents/indexer/media/media.hpp"
#include "agents/store/paths.hpp"
#include "base/log.hpp"
#include "base/os_error.hpp"
#include "base/path_text.hpp"
#include "text/text.hpp"

namespace lk::indexer {

namespace {

constexpr std::size_t kMaxOpenFolders = 10;

void log(const std::string& text) { lk::log::info("IndexerAgent", text); }

// ---- Test hook ---------------------------------------------------------------

std::atomic<bool> g_hook_set{false};
std::mutex g_hook_mutex;
TestHook g_hook;

// ---- Path texts --------------------------------------------------------------

std::string join(const std::string& dir, std::string_view name) {
  std::string out;
  out.reserve(dir.size() + 1 + name.size());
  out = dir;
  if (out.empty() || out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

// Invalid bytes shown as U+FFFD, for log lines only.
std::string lossy(std::string_view s) {
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t len = 1;
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0xC0 && c < 0xE0) len = 2;
    else if (c >= 0xE0 && c < 0xF0) len = 3;
    else if (c >= 0xF0 && c < 0xF8) len = 4;
    if (i + len <= s.size() && text::is_valid_utf8(s.substr(i, len))) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      out.append("\xEF\xBF\xBD");
      ++i;
    }
  }
  return out;
}

std::string normalise(std::string_view path) {
  const auto parts = store::path_components(path);
  std::string out;
  for (const auto& p : parts) {
    if (p == "/") {
      out = "/";
      continue;
    }
    if (!out.empty() && out.back() != '/') out.push_back('/');
    out.append(p);
  }
  return out;
}

std::optional<std::string> real_path(const std::string& path) {
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf)) return std::string(buf);
  return std::nullopt;
}

// ---- The tree walk -----------------------------------------------------------

// lstat of an entry, relative to its open folder when there is one: a
// single-name lookup instead of resolving every component of the path.
int lstat_entry(int folder_fd, const std::string& name, const std::string& path, struct stat& st) {
  if (folder_fd >= 0) return ::fstatat(folder_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW);
  return ::lstat(path.c_str(), &st);
}

enum class Kind { Dir, Link, Other, Unknown };

struct Entry {
  const std::string& path;
  std::string_view name;
  Kind kind;
  bool is_root;
  bool path_is_utf8;
  // The open folder holding the entry and its name there (NUL-terminated),
  // or -1 when the entry is reached by its path alone.
  int folder_fd = -1;
  const char* name_in_folder = nullptr;
};

enum class Next { Go, Stop };

Kind kind_of(unsigned char d_type) {
  switch (d_type) {
    case DT_DIR: return Kind::Dir;
    case DT_LNK: return Kind::Link;
    case DT_UNKNOWN: return Kind::Unknown;
    default: return Kind::Other;
  }
}

Kind kind_of_mode(mode_t m) {
  if (S_ISDIR(m)) return Kind::Dir;
  if (S_ISLNK(m)) return Kind::Link;
  return Kind::Other;
}

// A folder's identity, to tell it from whatever stands at its path later.
struct Identity {
  dev_t dev = 0;
  ino_t ino = 0;
  bool known = false;
  friend bool operator==(const Identity&, const Identity&) = default;
};

Identity identity_of(const struct stat& st) { return {st.st_dev, st.st_ino, true}; }

// An entry of a folder whose handle was given up: its name, its type and,
// for a folder, its identity as it was while the handle was open, so that
// opening it by its path later cannot enter another folder unnoticed.
struct Pending {
  std::string name;
  unsigned char d_type;
  Identity identity;
};

struct Frame {
  DIR* dir = nullptr;
  std::vector<Pending> pending;  // once the handle is closed
  std::size_t next = 0;
  std::size_t listed = 0;  // entries read from the handle so far
  std::string path;
  std::string canonical;
  bool utf8 = true;
  // Why the listing ended before its end, once it did.
  std::optional<std::string> failed;
  std::uint64_t dev = 0;  // its device, when the walk tells the coverage
  bool watched = false;   // a recorded mount point: the coverage learns how its listing ended
};

std::string read_failure(const std::string& path, const std::string& why) {
  return "Failed to read folder " + lossy(path) + ": " + why;
}
constexpr const char* kChangedDuringScan = "it changed during the scan";

// Why a library folder whose metadata could not be read was not walked, as
// its error says it: nothing at its path reads as a drive not connected.
std::string root_failure(const std::string& path, int err) {
  if (auto refused = path_text_refusal(path)) return "Failed to read folder: " + std::string(*refused);
  if (err == ENOENT || err == ENOTDIR) return kFolderNotFound;
  return read_failure(path, os_error_text(err));
}

// ---- Listing faults (tests) ----------------------------------------------------

std::atomic<bool> g_fault_set{false};
std::mutex g_fault_mutex;
testing::ListingFault g_fault;

int listing_fault(const std::string& folder, std::size_t listed) {
  if (!g_fault_set.load(std::memory_order_acquire)) return 0;
  testing::ListingFault f;
  {
    std::lock_guard l(g_fault_mutex);
    f = g_fault;
  }
  return f ? f(folder, listed) : 0;
}

class TreeWalk {
 public:
  // The application folders are resolved once per walk. A walked folder is a
  // real directory tree (links inside are not entered), so the canonical form
  // of an entry is its folder's canonical form plus its name; an entry can
  // then only lie under an application folder when it is one, or when the
  // walked root already lies under one. `coverage`, when given, learns what
  // was read whole and what was not, for library folder `folder`.
  TreeWalk(const store::FolderSet& app, WalkCoverage* coverage = nullptr, std::size_t folder = 0)
      : app_(app), coverage_(coverage), folder_(folder) {}
  ~TreeWalk() {
    for (auto& f : stack_)
      if (f.dir) ::closedir(f.dir);
  }

  // Steps shared by every walk: the tree in pre-order, unreadable entries
  // skipped, the application's folders skipped and not entered. `visit`
  // sees every other entry and returns Stop to end the walk.
  template <class Visit>
  Next run(const std::string& root, const struct stat& root_st, Visit&& visit) {
    root_path_ = root;
    const std::string canonical_root = normalise(real_path(root).value_or(root));
    if (app_.contains_canonical(canonical_root)) {
      unseen_root();
      return Next::Go;
    }
    const bool root_utf8 = text::is_valid_utf8(root);
    const auto root_name = store::path_file_name(root);
    const std::string_view name = root_name ? std::string_view(*root_name) : std::string_view();
    if (!S_ISDIR(root_st.st_mode)) {
      Entry e{root, name, Kind::Other, true, root_utf8};
      return visit(e);
    }
    // A library folder the device record has on a drive that is gone is
    // not read at all: what stands at its path now is not what it held.
    const std::uint64_t root_dev = coverage_ ? device_of(root, root_st.st_dev) : 0;
    if (coverage_ && !coverage_->reached_root(folder_, root, root_dev, canonical_root)) return Next::Go;
    {
      Entry e{root, name, Kind::Dir, true, root_utf8};
      if (visit(e) == Next::Stop) return Next::Stop;
    }
    // The root is the one folder opened through a link; it must still be
    // the folder whose metadata was read.
    Identity root_identity;
    if (!push_root(root, canonical_root, root_utf8, identity_of(root_st), root_identity, root_dev)) return Next::Go;

    while (!stack_.empty()) {
      Frame& top = stack_.back();
      std::string child_name;
      unsigned char d_type = DT_UNKNOWN;
      Identity child_identity;
      if (!read_next(top, child_name, d_type, child_identity)) {
        finish(top);
        if (top.dir) {
          ::closedir(top.dir);
          --open_;
        }
        stack_.pop_back();
        continue;
      }
      const std::string path = join(top.path, child_name);
      const int folder_fd = top.dir ? ::dirfd(top.dir) : -1;
      Kind kind = kind_of(d_type);
      if (kind == Kind::Unknown) {
        struct stat st {};
        if (lstat_entry(folder_fd, child_name, path, st) != 0) {  // type unreadable: skipped
          const int err = errno;
          if (coverage_) {
            coverage_->not_read(path);
            coverage_->add_trouble(folder_, "Failed to read " + lossy(path) + ": " + os_error_text(err));
          }
          continue;
        }
        kind = kind_of_mode(st.st_mode);
        if (kind == Kind::Dir && !top.dir) child_identity = identity_of(st);
      }
      // Application folders: a link is tested through what it points at.
      if (kind == Kind::Link ? store::is_in_app_data_folder(path) : app_.is_folder(top.canonical, child_name)) {
        if (coverage_) coverage_->not_read(path);
        continue;
      }
      // A link is not entered: what lies below its path is not known.
      if (kind == Kind::Link && coverage_) coverage_->not_read(path);
      const bool utf8 = top.utf8 && text::is_valid_utf8(child_name);
      Entry e{path, child_name, kind, false, utf8, folder_fd, child_name.c_str()};
      if (visit(e) == Next::Stop) return Next::Stop;
      if (kind == Kind::Dir) {
        // `top` may be invalid after push; copy what is needed first.
        const std::string canonical = join(stack_.back().canonical, child_name);
        push_child(folder_fd, child_name, path, canonical, utf8, child_identity, stack_.back().dev);
      }
    }
    // A root that is another folder now (its drive unmounted, the folder
    // swapped for a link while it was walked) vouches for nothing: what was
    // read may not be what its path holds.
    struct stat after {};
    if (coverage_ && (::stat(root.c_str(), &after) != 0 || identity_of(after) != root_identity)) {
      coverage_->add_trouble(folder_, read_failure(root, kChangedDuringScan));
      unseen_root();
    }
    return Next::Go;
  }

 private:
  void unseen_root() {
    if (!coverage_) return;
    coverage_->root_unseen(root_path_);
    coverage_->root_not_read(folder_);
  }

  bool push_root(const std::string& path, const std::string& canonical, bool utf8, Identity expected,
                 Identity& opened, std::uint64_t dev) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st {};
    std::optional<std::string> why;
    if (fd < 0)
      why = read_failure(path, os_error_text(errno));
    else if (::fstat(fd, &st) != 0 || identity_of(st) != expected)
      why = read_failure(path, kChangedDuringScan);
    if (!why && adopt(fd, path, canonical, utf8, dev, false)) {
      opened = identity_of(st);
      return true;
    }
    if (fd >= 0 && why) ::close(fd);
    if (!why) why = read_failure(path, os_error_text(errno));
    if (coverage_) {
      coverage_->add_trouble(folder_, std::move(*why));
      unseen_root();
    }
    return false;
  }

  // A sub-folder, opened through its open parent when there is one, so that
  // nothing done to the path above it can send the walk elsewhere; else by
  // its path, and then it must be the folder the parent listed. A link put
  // in its place since the listing is not followed.
  // With a coverage, each sub-folder's device is read too (one fstat of
  // the open folder), so that a drive's mount point is known as such.
  void push_child(int parent_fd, const std::string& name, const std::string& path, const std::string& canonical,
                  bool utf8, Identity listed, std::uint64_t parent_dev) {
    run_test_hook("folder", path);
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    const int fd = parent_fd >= 0 ? ::openat(parent_fd, name.c_str(), kFlags) : ::open(path.c_str(), kFlags);
    std::optional<std::string> why;
    std::uint64_t dev = parent_dev;
    const bool check_identity = parent_fd < 0 && listed.known;
    if (fd < 0) {
      const int err = errno;
      // Listed as a folder, and now a link or something else.
      why = read_failure(path, err == ELOOP || err == ENOTDIR ? kChangedDuringScan : os_error_text(err));
    } else if (check_identity || coverage_) {
      struct stat st {};
      const bool read = ::fstat(fd, &st) == 0;
      if (check_identity && (!read || identity_of(st) != listed)) why = read_failure(path, kChangedDuringScan);
      if (read) dev = device_of(path, st.st_dev);
    }
    bool watched = false;
    if (!why && coverage_ && !coverage_->entering(folder_, path, dev, parent_dev, watched)) {
      ::close(fd);
      return;
    }
    if (!why && adopt(fd, path, canonical, utf8, dev, watched)) return;
    if (fd >= 0 && why) ::close(fd);
    if (!why) why = read_failure(path, os_error_text(errno));
    if (coverage_) {
      coverage_->not_read(path);
      coverage_->add_trouble(folder_, std::move(*why));
    }
  }

  // Takes an open folder onto the stack; false (the handle closed) when it
  // cannot be listed.
  bool adopt(int fd, const std::string& path, const std::string& canonical, bool utf8, std::uint64_t dev,
             bool watched) {
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
      const int err = errno;
      ::close(fd);
      errno = err;
      return false;
    }
    if (open_ == kMaxOpenFolders) drain_oldest();
    stack_.push_back(Frame{dir, {}, 0, 0, path, canonical, utf8, std::nullopt, dev, watched});
    ++open_;
    return true;
  }

  // What the coverage learns of a folder whose listing has ended.
  void finish(const Frame& f) {
    if (!coverage_) return;
    if (!f.failed) {
      coverage_->read_whole(f.path);
      if (f.watched) coverage_->listed(folder_, f.path, f.listed == 0);
      return;
    }
    coverage_->not_read(f.path);
    coverage_->add_trouble(folder_, *f.failed);
  }

  // Keeps the handle count bounded: the oldest open folder's remaining
  // entries move to memory and its handle is closed. Its sub-folders'
  // identities are taken now, while the handle still says which they are.
  void drain_oldest() {
    for (auto& f : stack_) {
      if (!f.dir) continue;
      std::string name;
      unsigned char d_type = DT_UNKNOWN;
      while (read_from_handle(f, name, d_type)) {
        Identity identity;
        if (coverage_ && (d_type == DT_DIR || d_type == DT_UNKNOWN)) {
          struct stat st {};
          if (::fstatat(::dirfd(f.dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISDIR(st.st_mode)) identity = identity_of(st);
            if (d_type == DT_UNKNOWN) d_type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
          }
        }
        f.pending.push_back(Pending{std::move(name), d_type, identity});
      }
      ::closedir(f.dir);
      f.dir = nullptr;
      --open_;
      return;
    }
  }

  static bool is_dot(const char* n) { return n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)); }

  // The next entry of an open folder; false at the end, and when the
  // listing fails (`failed` then says why).
  static bool read_from_handle(Frame& f, std::string& name, unsigned char& d_type) {
    for (;;) {
      if (const int injected = listing_fault(f.path, f.listed)) {
        f.failed = read_failure(f.path, os_error_text(injected));
        return false;
      }
      errno = 0;
      dirent* d = ::readdir(f.dir);
      if (!d) {
        if (errno != 0) f.failed = read_failure(f.path, os_error_text(errno));
        return false;
      }
      if (is_dot(d->d_name)) continue;
      ++f.listed;
      name = d->d_name;
      d_type = d->d_type;
      return true;
    }
  }

  static bool read_next(Frame& f, std::string& name, unsigned char& d_type, Identity& identity) {
    if (!f.dir) {
      if (f.next >= f.pending.size()) return false;
      auto& p = f.pending[f.next++];
      name = std::move(p.name);
      d_type = p.d_type;
      identity = p.identity;
      return true;
    }
    return read_from_handle(f, name, d_type);
  }

  const store::FolderSet& app_;
  WalkCoverage* coverage_;
  std::size_t folder_;
  std::string root_path_;
  std::vector<Frame> stack_;
  std::size_t open_ = 0;
};

// ---- The collecting steps shared by the walks ---------------------------------

struct Found {
  std::string path;
  std::string name;
  std::uint64_t size;
  int folder_fd = -1;  // the entry's open folder, valid while it is collected
};

// Media test, regular-file test, path text, known paths and de-duplication.
// Returns the file when the entry is to be collected.
// `seen` holds the paths collected from earlier folders; `record` adds this
// one. One folder's walk never meets a path twice (a tree, links not
// entered), so only a later folder's walk needs to look.
struct SeenPaths {
  PathSet* set = nullptr;
  bool check = false;
  bool record = false;
};

media::OpenOptions open_options(const Entry& e) {
  media::OpenOptions open;
  if (e.is_root) open.links = media::LinkPolicy::Follow;
  open.folder_fd = e.folder_fd;
  open.name_in_folder = e.name_in_folder;
  return open;
}

// The media test, the regular-file test and the path text; then the known
// paths and de-duplication. Returns the file when the entry is to be
// collected; `media` is set for every regular media file, whether it is
// collected or not.
std::optional<Found> collectable(const Entry& e, const PathSet* known, const SeenPaths& seen, bool& media) {
  if (!media::is_indexable_media_file(e.path, open_options(e))) return std::nullopt;
  if (e.kind == Kind::Dir || e.kind == Kind::Link) return std::nullopt;
  struct stat st {};
  const int rc = e.is_root                ? ::stat(e.path.c_str(), &st)
                 : e.folder_fd >= 0       ? ::fstatat(e.folder_fd, e.name_in_folder, &st, AT_SYMLINK_NOFOLLOW)
                                          : ::lstat(e.path.c_str(), &st);
  if (rc != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  media = true;
  // A name that is not UTF-8 cannot be stored so that its path opens this
  // file again; replacement characters would point at another file.
  if (!e.path_is_utf8) {
    log("Skipping file whose path is not valid UTF-8: " + lossy(e.path));
    return std::nullopt;
  }
  if (known && !known->empty() && known->count(e.path)) return std::nullopt;
  if (seen.set) {
    if (seen.check && seen.set->count(e.path)) return std::nullopt;
    if (seen.record) seen.set->insert(e.path);
  }
  std::string name = e.name.empty() ? std::string("unknown") : std::string(e.name);
  return Found{e.path, std::move(name), static_cast<std::uint64_t>(st.st_size), e.is_root ? -1 : e.folder_fd};
}

// Step 2 of every walk: the root's metadata, following links. A root whose
// text holds a NUL byte is a folder that cannot be read (EINVAL, as the
// media reader says of such a file): the system would walk another folder.
bool root_stat(const std::string& path, struct stat& st) {
  if (path_text_refusal(path)) {
    errno = EINVAL;
    return false;
  }
  return ::stat(path.c_str(), &st) == 0;
}

// The generic collecting walk over all folders. `on_missing` is called for a
// folder whose metadata cannot be read, `on_folder` before each walked one,
// `collect` for each collected file (returns Stop to end the walk).
// `coverage`, when given, learns what the walk read whole.
template <class Missing, class OnFolder, class Collect>
lk::Result<bool> collecting_walk(const std::vector<store::IndexedFolder>& folders, const CancelFlag* cancel,
                                 const char* cancel_text, const PathSet* known, bool dedupe, WalkCoverage* coverage,
                                 Missing&& on_missing, OnFolder&& on_folder, Collect&& collect) {
  const auto app = store::FolderSet::app_data();
  PathSet seen;
  bool cancelled = false;
  for (std::size_t i = 0; i < folders.size(); ++i) {
    const auto& folder = folders[i];
    if (cancel && is_cancelled(*cancel)) return lk::fail(cancel_text);
    struct stat st {};
    if (!root_stat(folder.path, st)) {
      const int err = errno;
      on_missing(i, err);
      if (coverage) {
        coverage->add_trouble(i, root_failure(folder.path, err));
        coverage->root_unseen(folder.path);
        coverage->root_not_read(i);
      }
      continue;
    }
    on_folder(i, st);
    bool any_media = false;
    TreeWalk walk(app, coverage, i);
    const Next n = walk.run(folder.path, st, [&](const Entry& e) {
      if (cancel && is_cancelled(*cancel)) {
        cancelled = true;
        return Next::Stop;
      }
      const SeenPaths paths{dedupe ? &seen : nullptr, i > 0, i + 1 < folders.size()};
      auto f = collectable(e, known, paths, any_media);
      if (!f) return Next::Go;
      return collect(folder, std::move(*f));
    });
    if (cancelled) return lk::fail(cancel_text);
    if (n == Next::Stop) return lk::Result<bool>::success(true);
    // Nothing at all: as the empty mount point of a drive that is not
    // connected looks. What the library holds there is not known gone.
    if (!any_media && coverage) {
      if (!S_ISDIR(st.st_mode)) coverage->add_trouble(i, kFolderNotAFolder);
      coverage->add_found_nothing(i);
      coverage->root_unseen(folder.path);
    }
    if (coverage) coverage->end_folder(i);
  }
  return lk::Result<bool>::success(false);
}

ScannedFile scanned_file_of(Found&& f) {
  media::OpenOptions open;
  open.folder_fd = f.folder_fd;
  open.name_in_folder = f.name.c_str();
  const auto meta = media::extract_media_metadata(f.path, open);
  ScannedFile s;
  s.file_type = media::file_type_from_name(f.name);
  s.file_path = std::move(f.path);
  s.file_name = std::move(f.name);
  s.width = meta.width;
  s.height = meta.height;
  s.frame_count = meta.frame_count;
  s.duration_ms = meta.duration_ms;
  s.file_size = f.size;
  return s;
}

}  // namespace

void testing::set_listing_fault(ListingFault fault) {
  std::lock_guard l(g_fault_mutex);
  g_fault = std::move(fault);
  g_fault_set.store(static_cast<bool>(g_fault), std::memory_order_release);
}

void set_test_hook(TestHook hook) {
  std::lock_guard l(g_hook_mutex);
  g_hook = std::move(hook);
  g_hook_set.store(static_cast<bool>(g_hook), std::memory_order_release);
}

void run_test_hook(const char* stage, const std::string& path) {
  if (!g_hook_set.load(std::memory_order_acquire)) return;
  TestHook h;
  {
    std::lock_guard l(g_hook_mutex);
    h = g_hook;
  }
  if (h) h(stage, path);
}

bool path_text_is_under(std::string_view path, std::string_view folder) {
  const auto pc = store::path_components(path);
  const auto fc = store::path_components(folder);
  if (fc.size() > pc.size()) return false;
  for (std::size_t i = 0; i < fc.size(); ++i)
    if (pc[i] != fc[i]) return false;
  return true;
}

lk::Result<std::vector<ScannedFile>> full_scan_blocking(const std::vector<store::IndexedFolder>& folders,
                                                        const CancelFlag& cancel, WalkCoverage* coverage) {
  std::vector<ScannedFile> out;
  auto r = collecting_walk(
      folders, &cancel, kIndexingCancelled, nullptr, true, coverage,
      [&](std::size_t i, int) { log("Path does not exist: " + folders[i].path); },
      [&](std::size_t i, const struct stat&) { log("Scanning folder: " + folders[i].path); },
      [&](const store::IndexedFolder&, Found&& f) {
        out.push_back(scanned_file_of(std::move(f)));
        run_test_hook("walk", out.back().file_path);
        return Next::Go;
      });
  if (!r) return lk::fail(r.error());
  log("Found " + std::to_string(out.size()) + " total GIF files");
  return lk::Result<std::vector<ScannedFile>>::success(std::move(out));
}

lk::Result<std::vector<ScannedFile>> scan_with_progress_blocking(const ProgressEmitter& emit,
                                                                 const std::vector<store::IndexedFolder>& folders,
                                                                 const CancelFlag& cancel,
                                                                 WalkCoverage* coverage) {
  // Counting pass: media test only, no regular-file test, no de-duplication.
  std::uint32_t total = 0;
  {
    const auto app = store::FolderSet::app_data();
    for (const auto& folder : folders) {
      if (is_cancelled(cancel)) return lk::fail(kIndexingCancelled);
      struct stat st {};
      if (!root_stat(folder.path, st)) continue;
      bool cancelled = false;
      TreeWalk walk(app);
      walk.run(folder.path, st, [&](const Entry& e) {
        if (is_cancelled(cancel)) {
          cancelled = true;
          return Next::Stop;
        }
        if (media::is_indexable_media_file(e.path, open_options(e))) ++total;
        return Next::Go;
      });
      if (cancelled) return lk::fail(kIndexingCancelled);
    }
  }
  log("Total count determined: " + std::to_string(total));
  emit("indexing_progress", IndexingProgress{0, total, "", std::nullopt});

  std::vector<ScannedFile> out;
  std::uint32_t found = 0;
  auto r = collecting_walk(
      folders, &cancel, kIndexingCancelled, nullptr, true, coverage, [](std::size_t, int) {},
      [](std::size_t, const struct stat&) {},
      [&](const store::IndexedFolder& folder, Found&& f) {
        out.push_back(scanned_file_of(std::move(f)));
        ++found;
        emit("indexing_progress", IndexingProgress{found, total, folder.path, out.back().file_path});
        run_test_hook("walk", out.back().file_path);
        return Next::Go;
      });
  if (!r) return lk::fail(r.error());
  emit("indexing_complete", IndexingProgress{found, total, "", std::nullopt});
  return lk::Result<std::vector<ScannedFile>>::success(std::move(out));
}

lk::Result<FastScan> fast_scan_blocking(const std::vector<store::IndexedFolder>& folders, const CancelFlag& cancel,
                                        WalkCoverage coverage) {
  FastScan out;
  out.coverage = std::move(coverage);
  auto r = collecting_walk(
      folders, &cancel, kScanningCancelled, nullptr, true, &out.coverage,
      [&](std::size_t i, int) { log("Path does not exist: " + folders[i].path); },
      [&](std::size_t i, const struct stat&) { log("Fast scanning folder: " + folders[i].path); },
      [&](const store::IndexedFolder&, Found&& f) {
        const std::string title = f.name;
        out.items.push_back(new_unindexed_gif_item(std::move(f.path), std::move(f.name), f.size, title));
        run_test_hook("walk", out.items.back().file_path);
        return Next::Go;
      });
  if (!r) return lk::fail(r.error());
  log("Fast scan found " + std::to_string(out.items.size()) + " GIF files");
  return lk::Result<FastScan>::success(std::move(out));
}

lk::Result<FastScan> run_fast_scan(std::vector<store::IndexedFolder> folders, CancelFlag cancel,
                                   WalkCoverage coverage) {
  try {
    return fast_scan_blocking(folders, cancel, std::move(coverage));
  } catch (const std::exception& e) {
    return lk::fail(e.what());
  } catch (...) {
    return lk::fail("Folder scan failed");
  }
}

lk::Result<std::vector<NewFileCandidate>> collect_new_files_blocking(const std::vector<store::IndexedFolder>& folders,
                                                                     const CancelFlag& cancel, const PathSet& known,
                                                                     WalkCoverage* coverage) {
  std::vector<NewFileCandidate> out;
  auto r = collecting_walk(
      folders, &cancel, kIndexingCancelled, &known, true, coverage, [](std::size_t, int) {},
      [](std::size_t, const struct stat&) {},
      [&](const store::IndexedFolder&, Found&& f) {
        out.push_back(NewFileCandidate{std::move(f.path), std::move(f.name), f.size});
        run_test_hook("walk", out.back().path);
        return Next::Go;
      });
  if (!r) return lk::fail(r.error());
  return lk::Result<std::vector<NewFileCandidate>>::success(std::move(out));
}

bool has_new_gifs_scan(const std::vector<store::IndexedFolder>& folders, const PathSet& known) {
  auto r = collecting_walk(
      folders, nullptr, "", &known, false, nullptr, [](std::size_t, int) {}, [](std::size_t, const struct stat&) {},
      [](const store::IndexedFolder&, Found&&) { return Next::Stop; });
  return r && *r;
}

}  // namespace lk::indexer
