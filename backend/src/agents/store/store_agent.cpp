#include "agents/store/store_agent.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "agents/store/file_io.hpp"
#include "agents/store/paths.hpp"
#include "base/log.hpp"
#include "base/os_error.hpp"
#include "record/error.hpp"
#include "sync/ordered_work.hpp"
#include "text/text.hpp"

namespace lk::store {
namespace fs = std::filesystem;

namespace {
void log(const std::string& text) { lk::log::info("StoreAgent", text); }
}  // namespace

std::optional<fs::path> snapshot_path() {
  auto base = roaming_data_dir();
  if (!base) return std::nullopt;
  return *base / std::string(kAppFolder) / std::string(kSnapshotFileName);
}

std::optional<fs::path> legacy_snapshot_paths() {
  for (auto folder : {kLegacyAppFolder, kLegacyDevAppFolder}) {
    // The base is looked up afresh for each candidate.
    auto base = roaming_data_dir();
    if (!base) continue;
    fs::path candidate = *base / std::string(folder) / std::string(kSnapshotFileName);
    log("Checking legacy snapshot path: " + candidate.native());
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0) return candidate;
  }
  return std::nullopt;
}

}  // namespace lk::store

namespace lk::store {

namespace {

std::string invalid_utf8_text(std::size_t byte) {
  return "Snapshot holds text that is not valid UTF-8 (byte " + std::to_string(byte) + " of its JSON text)";
}

// Libraries of at least kPartsFrom items are rendered in parts of
// kPartItems: large enough to keep a thread busy for a while, small enough
// that the first part is written soon and the parts in flight take little
// memory.
constexpr std::size_t kPartItems = 1000;
constexpr std::size_t kPartsFrom = 4 * kPartItems;
std::atomic<std::size_t> g_part_items{kPartItems};
std::atomic<std::size_t> g_parts_from{kPartsFrom};

// The memory of the parts' texts, used again once a part is written, so
// only the parts in flight take memory.
class PartBuffers {
 public:
  std::string take() {
    std::lock_guard l(m_);
    if (free_.empty()) {
      std::string fresh;
      fresh.reserve(std::size_t{1} << 20);
      return fresh;
    }
    std::string b = std::move(free_.back());
    free_.pop_back();
    b.clear();
    return b;
  }
  void give(std::string b) {
    std::lock_guard l(m_);
    free_.push_back(std::move(b));
  }

 private:
  std::mutex m_;
  std::vector<std::string> free_;
};

// The same bytes as write_snapshot_json_pretty, handed to `write` piece by
// piece as they are ready: the items are rendered in parts on several
// threads, so writing starts while later parts are still being rendered.
Status write_snapshot_pretty_in_parts(const GifLibrarySnapshot& snapshot, const PieceSink& write) {
  const auto& record = json_record(static_cast<const GifLibrarySnapshot*>(nullptr));
  const auto gifs_field = static_cast<std::size_t>(record.field_index("gifs"));
  const std::vector<GifItem>& items = snapshot.gifs;
  std::string outer;
  lk::json::Writer w(outer, 2);
  w.begin_object();
  record.write_fields(w, snapshot, 0, gifs_field);
  w.key("gifs");
  w.begin_array();
  const std::size_t head_size = w.out().size();

  std::size_t offset = 0;  // of the next piece in the whole text
  auto put = [&](std::string_view piece, std::optional<std::size_t> bad) -> Status {
    if (bad) return Status::failure(invalid_utf8_text(offset + *bad));
    offset += piece.size();
    return write(piece);
  };
  LK_TRY(put(std::string_view(outer).substr(0, head_size), text::first_invalid_utf8(std::string_view(outer).substr(0, head_size))));

  const std::size_t part_items = std::max<std::size_t>(1, g_part_items.load(std::memory_order_relaxed));
  const std::size_t parts = (items.size() + part_items - 1) / part_items;
  PartBuffers buffers;
  std::vector<std::string> texts(parts);
  std::vector<std::optional<std::size_t>> bad(parts);
  {
    sync::OrderedWork work(parts, [&](std::size_t k) {
      std::string text = buffers.take();
      {
        lk::json::Writer part = w.continuation(text, k > 0);
        const std::size_t end = std::min(items.size(), (k + 1) * part_items);
        for (std::size_t i = k * part_items; i < end; ++i) lk::json::Codec<GifItem>::write(part, items[i]);
      }
      bad[k] = text::first_invalid_utf8(text);
      texts[k] = std::move(text);
    });
    for (std::size_t k = 0; k < parts; ++k) {
      work.await(k);
      LK_TRY(put(texts[k], bad[k]));
      buffers.give(std::move(texts[k]));
    }
  }
  if (!items.empty()) w.elements_written_elsewhere();
  w.end_array();
  record.write_fields(w, snapshot, gifs_field + 1, record.field_count());
  w.end_object();
  const std::string_view tail = std::string_view(w.out()).substr(head_size);
  return put(tail, text::first_invalid_utf8(tail));
}

}  // namespace

Result<std::string> write_snapshot_json_pretty(const GifLibrarySnapshot& snapshot) {
  std::string out;
  // Items take roughly 800 bytes each in this form; one allocation for most.
  out.reserve(4096 + snapshot.gifs.size() * 900 + snapshot.indexed_folders.size() * 300);
  {
    lk::json::Writer writer(out, 2);
    write_snapshot_json_pretty_body(snapshot, writer);
  }  // the text is complete once the writer is gone
  if (auto bad = text::first_invalid_utf8(out)) return Result<std::string>::failure(invalid_utf8_text(*bad));
  return Result<std::string>::success(std::move(out));
}

namespace testing {

void set_snapshot_parts(std::size_t from_items, std::size_t part_items) {
  const bool reset = from_items == 0 && part_items == 0;
  g_parts_from.store(reset ? kPartsFrom : from_items, std::memory_order_relaxed);
  g_part_items.store(reset ? kPartItems : part_items, std::memory_order_relaxed);
}

}  // namespace testing

namespace {

std::optional<ReadAhead::Identity> identity_of_stat(const fs::path& path, bool regular_only) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || (regular_only && !S_ISREG(st.st_mode))) return std::nullopt;
  auto ns = [](const struct timespec& t) { return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
  return ReadAhead::Identity{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), std::uint64_t(st.st_size),
                             ns(st.st_mtim), ns(st.st_ctim)};
}

std::optional<ReadAhead::Identity> identity_of(const fs::path& file) { return identity_of_stat(file, true); }

}  // namespace

std::optional<ReadAhead::Identity> entry_identity(const fs::path& path) { return identity_of_stat(path, false); }

void read_snapshot_ahead(StoreAgent& agent, std::size_t max_bytes) {
  if (agent.read_ahead_over || agent.read_ahead || !agent.snapshot_file) return;
  const fs::path& file = *agent.snapshot_file;
  const auto before = identity_of(file);
  if (!before) return;
  auto bytes = read_regular_file(file, max_bytes);
  // Changed while it was read: the load reads it as it then stands.
  if (!bytes.ok() || identity_of(file) != before) return;
  ReadAhead ahead;
  ahead.identity = *before;
  ahead.bytes = std::move(bytes).value();
  try {
    ahead.snapshot = parse_snapshot_json(ahead.bytes);
  } catch (...) {
    return;  // the load reads it again and says why
  }
  agent.read_ahead = std::move(ahead);
}

std::optional<ReadAhead> take_read_ahead(StoreAgent& agent) {
  agent.read_ahead_over = true;
  std::optional<ReadAhead> ahead = std::exchange(agent.read_ahead, std::nullopt);
  if (ahead && agent.snapshot_file && identity_of(*agent.snapshot_file) == ahead->identity) return ahead;
  return std::nullopt;
}

void note_load_failed(StoreAgent& agent) {
  agent.load_failed = true;
  agent.seen_file.reset();
  agent.changed_outside = false;
}

void note_snapshot_loaded(StoreAgent& agent, SeenFile read) {
  agent.load_failed = false;
  agent.seen_file = read;
  agent.changed_outside = false;
}

Status refuse_while_load_failed(const StoreAgent& agent) {
  if (agent.load_failed) return Status::failure(std::string(kLibraryNotLoadedError));
  return Status::success();
}

Status refuse_over_changed_file(StoreAgent& agent) {
  if (!agent.snapshot_file || !agent.seen_file) return Status::success();
  const std::optional<FileStamp> now = file_stamp(*agent.snapshot_file);
  // Gone, or something no save could replace (a folder), or not to be
  // looked at, which the write then reports: nothing of another program's
  // would be lost.
  if (!now || *agent.seen_file == now) return Status::success();
  if (!agent.changed_outside) {
    agent.changed_outside = true;
    log("The library file was changed outside Loop Keep since it was last loaded or saved; it is not saved over: " +
        agent.snapshot_file->native());
  }
  return Status::failure(std::string(kLibraryChangedOutsideError));
}

Status refuse_library_write(StoreAgent& agent) {
  LK_TRY(refuse_while_load_failed(agent));
  return refuse_over_changed_file(agent);
}

namespace {

// The save's own steps, once nothing refuses it.
Status write_snapshot(const fs::path& file, const GifLibrarySnapshot& snapshot, FileStamp* written) {
  if (fs::path parent = file.parent_path(); !parent.empty()) {
    if (Status st = create_folder_all(parent); !st) return st;
  }
  // The file is replaced on every save: the old one's storage is released
  // after the save, not during it.
  AtomicWrite how;
  how.release_old_later = true;
  how.written = written;
  // A large library is written as it is rendered.
  if (snapshot.gifs.size() >= g_parts_from.load(std::memory_order_relaxed)) {
    return write_file_atomically(
        file, [&](const PieceSink& write) { return write_snapshot_pretty_in_parts(snapshot, write); }, how);
  }
  Result<std::string> text = write_snapshot_json_pretty(snapshot);
  if (!text) return Status::failure(text.error());
  return write_file_atomically(file, *text, how);
}

// The file now at the agent's place is the one just written.
void note_written(StoreAgent& agent, const FileStamp& written) {
  agent.seen_file = written;
  agent.changed_outside = false;
}

// write_snapshot, noting what it wrote: also when a step after the rename
// failed (the folder's sync), the file that stands there is ours.
Status write_and_note(StoreAgent& agent, const GifLibrarySnapshot& snapshot) {
  const fs::path& file = *agent.snapshot_file;
  FileStamp written;
  Status st = write_snapshot(file, snapshot, &written);
  if (written.inode != 0 && file_stamp(file) == written) note_written(agent, written);
  return st;
}

// Writes the snapshot in the place of the file that stands at `place`
// (behind a link, the file the link leads to, the link staying), keeping
// that file beside as aside_name(kind). Everything is written before the
// old file moves, and a failure after the move puts it back: there is never
// no library file. `what` names the old file in a failure's text.
Result<fs::path> replace_keeping_beside(StoreAgent& agent, const GifLibrarySnapshot& snapshot, std::string_view kind,
                                        std::string_view what) {
  fs::path file = *agent.snapshot_file;
  struct stat st {};
  if (::lstat(file.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    // Only a regular file is set aside behind a link, never what else the
    // link may name (a device, a folder elsewhere).
    std::error_code ec;
    const fs::path target = fs::read_symlink(file, ec);
    const std::string link_text = "the library file is a link to " + (ec ? std::string("another place") : target.string());
    auto real = canonical_path(file);
    if (!real) return lk::fail(link_text + ", which cannot be reached (a drive that is not mounted?); the link is left as it is");
    struct stat real_st {};
    if (::stat(real->c_str(), &real_st) != 0 || !S_ISREG(real_st.st_mode))
      return lk::fail(link_text + ", which is no regular file; the link is left as it is");
    file = *real;
  }
  Result<std::string> text = write_snapshot_json_pretty(snapshot);
  if (!text) return lk::fail(text.error());
  FileStamp written;
  AtomicWrite how;
  how.written = &written;
  LK_TRY_ASSIGN(temp, write_temporary(file, *text, how));
  const fs::path aside = aside_name(file, kind);
  if (::rename(file.c_str(), aside.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return lk::fail("Failed to move " + std::string(what) + " aside: " + os_error_text(err));
  }
  if (Status published = publish_temporary(temp, file); !published) {
    ::rename(aside.c_str(), file.c_str());
    return lk::fail(published.error());
  }
  note_written(agent, written);
  return Result<fs::path>::success(aside);
}

}  // namespace

Status save_snapshot_file(StoreAgent& agent, const GifLibrarySnapshot& snapshot) {
  if (!agent.snapshot_file) return Status::failure(std::string(kNoDataDirError));
  LK_TRY(refuse_library_write(agent));
  return write_and_note(agent, snapshot);
}

Result<std::optional<fs::path>> save_replacing_unreadable_snapshot(StoreAgent& agent,
                                                                   const GifLibrarySnapshot& snapshot) {
  using Kept = Result<std::optional<fs::path>>;
  if (!agent.snapshot_file) return Kept::failure(std::string(kNoDataDirError));
  if (!agent.load_failed) {
    LK_TRY(save_snapshot_file(agent, snapshot));
    return Kept::success(std::nullopt);
  }
  struct stat st {};
  if (::lstat(agent.snapshot_file->c_str(), &st) != 0) {
    if (errno != ENOENT) return Kept::failure(os_error_text(errno));
    // Nothing stands there: the failed load was a legacy file's, which stays.
    LK_TRY(write_and_note(agent, snapshot));
    agent.load_failed = false;
    return Kept::success(std::nullopt);
  }
  LK_TRY_ASSIGN(aside, replace_keeping_beside(agent, snapshot, "corrupt", "unreadable snapshot"));
  log("Moved unreadable snapshot aside to: " + aside.native());
  agent.load_failed = false;
  return Kept::success(std::move(aside));
}

Result<std::optional<fs::path>> save_over_changed_file(StoreAgent& agent, const GifLibrarySnapshot& snapshot) {
  using Kept = Result<std::optional<fs::path>>;
  if (!agent.snapshot_file) return Kept::failure(std::string(kNoDataDirError));
  LK_TRY(refuse_while_load_failed(agent));
  if (refuse_over_changed_file(agent)) {
    LK_TRY(write_and_note(agent, snapshot));
    return Kept::success(std::nullopt);
  }
  LK_TRY_ASSIGN(aside, replace_keeping_beside(agent, snapshot, "outside", "the changed library file"));
  log("Kept the library file changed outside Loop Keep beside as: " + aside.native());
  return Kept::success(std::move(aside));
}

Result<fs::path> keep_snapshot_beside(StoreAgent& agent, const GifLibrarySnapshot& snapshot) {
  if (!agent.snapshot_file) return lk::fail(std::string(kNoDataDirError));
  LK_TRY(refuse_while_load_failed(agent));
  Result<std::string> text = write_snapshot_json_pretty(snapshot);
  if (!text) return lk::fail(text.error());
  const fs::path beside = aside_name(*agent.snapshot_file, "unsaved");
  FileStamp written;
  AtomicWrite how;
  how.keep_existing = true;  // never over anything
  how.written = &written;
  LK_TRY(write_file_atomically(beside, *text, how));
  if (file_stamp(beside) != written) return lk::fail("something else took the name " + beside.native());
  log("The library file was changed outside Loop Keep; Loop Keep's library was kept beside it as: " + beside.native());
  return Result<fs::path>::success(beside);
}

void remove_app_data_folders(GifLibrarySnapshot& snapshot) {
  auto& folders = snapshot.indexed_folders;
  if (folders.empty()) return;
  // The data folders resolved once, and the library's folders all together
  // (a library of thousands of folders side by side resolves their parent once).
  const FolderSet app_data = FolderSet::app_data();
  std::vector<fs::path> paths;
  paths.reserve(folders.size());
  for (const auto& f : folders) paths.emplace_back(f.path);
  const auto real = canonical_paths(paths);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < folders.size(); ++i) {
    if (app_data.contains_canonical(real[i].value_or(paths[i]).native())) continue;
    if (kept != i) folders[kept] = std::move(folders[i]);
    ++kept;
  }
  folders.resize(kept);
}

GifLibrarySnapshot upgrade_snapshot(GifLibrarySnapshot snapshot) {
  snapshot.version = Version::V2;
  remove_app_data_folders(snapshot);
  return snapshot;
}

}  // namespace lk::store
