#include "commands/library/library_commands.hpp"

#include <sys/stat.h>

#include <optional>
#include <unordered_set>
#include <utility>

#include "agents/external_api/external_files.hpp"
#include "agents/store/file_io.hpp"
#include "agents/store/library_import.hpp"
#include "agents/store/paths.hpp"
#include "agents/store/preview_repair.hpp"
#include "agents/store/store_agent.hpp"
#include "agents/updater/staging.hpp"
#include "base/app_identity.hpp"
#include "base/heap.hpp"
#include "base/log.hpp"
#include "base/path_text.hpp"
#include "commands/dispatch/dispatcher.hpp"
#include "commands/dispatch/host.hpp"
#include "commands/state/app_state.hpp"
#include "commands/state/giphy_key.hpp"
#include "platform/dirs/base_dirs.hpp"
#include "record/error.hpp"
#include "text/language.hpp"

namespace lk::commands {

namespace fs = std::filesystem;
using store::GifLibrarySnapshot;

namespace {

// Library files (the library's own, a legacy one, an import): larger ones
// are refused before reading.
constexpr std::size_t kMaxLibraryFile = std::size_t{512} << 20;

// The library file is present when anything stands at its path, a link
// that leads nowhere included: that is then a library that cannot be read
// (a folder on a drive not mounted), not the first start of a new one.
bool entry_present(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

// The load, the saves and the import speak as the store agent.
void store_log(const std::string& text) { lk::log::info("StoreAgent", text); }

std::string path_text(const std::optional<fs::path>& p) {
  return p ? p->string() : std::string(store::kNoDataDirError);
}

// A library file as read, made the version the program writes, without the
// program's own data folders among its library folders.
void make_loaded_ready(GifLibrarySnapshot& snapshot) {
  snapshot.version = store::Version::V2;
  store::remove_app_data_folders(snapshot);
}

// load_snapshot: everything after the locks are held, up to the reply.
// The GIPHY key is a secret: of the replies only get_app_settings carries it.
Reply snapshot_reply(GifLibrarySnapshot snapshot) {
  snapshot.settings.giphy_api_key.reset();
  return Reply::json(store::snapshot_reply_json(std::move(snapshot)));
}

// The same text appended to `out`, rendered from the library itself (held
// under its lock): the key is taken out for the rendering and put back.
void write_library_reply(GifLibrarySnapshot& library, std::string& out) {
  struct PutBack {
    std::optional<std::string>& slot;
    std::optional<std::string> key;
    ~PutBack() { slot = std::move(key); }
  } put_back{library.settings.giphy_api_key, std::exchange(library.settings.giphy_api_key, std::nullopt)};
  store::write_snapshot_reply_json(library, out);
}

Reply load_snapshot(Call& c) {
  AppState& st = c.state();
  auto library = st.library.lock();
  auto store_guard = st.store_agent.lock();
  store::StoreAgent& agent = *store_guard;
  const std::string where = path_text(agent.snapshot_file);
  store_log("Loading snapshot from: " + where);
  // Left by a save that was cut off before its rename; no save runs while
  // the store is held.
  if (agent.snapshot_file) store::remove_stale_temporary_files(*agent.snapshot_file);

  GifLibrarySnapshot snapshot;
  // The reply is written into the memory that held the file, which is
  // already in place, rather than into fresh memory.
  std::string reply;
  // What was read, for the saves to compare the file with: taken before the
  // read, so that a file replaced meanwhile counts as changed, never the
  // other way round.
  store::SeenFile read;
  std::optional<store::ReadAhead> ahead = store::take_read_ahead(agent);
  // Its repair saw the preview folders as they were then: changed since, the
  // file is read again.
  if (ahead && ahead->depends_on != store::preview_folder_identities()) ahead.reset();
  if (ahead || (agent.snapshot_file && entry_present(*agent.snapshot_file))) {
    store_log("Reading snapshot bytes from: " + where);
    if (ahead) {
      // Read, made ready and rendered at start-up, and neither the file nor
      // a preview folder has changed since.
      store_log("Read snapshot bytes: " + std::to_string(ahead->read_bytes));
      const auto& id = ahead->identity;
      read = store::FileStamp{id.device, id.inode, id.size, id.modified_ns};
    } else {
      read = store::file_stamp(*agent.snapshot_file);
      // Only a regular file within the limit is read, without blocking: a
      // pipe or a device there fails at once instead of holding the locks.
      auto bytes = store::read_regular_file(*agent.snapshot_file, kMaxLibraryFile);
      if (!bytes.ok()) {
        store::note_load_failed(agent);
        return Reply::error(bytes.error());
      }
      store_log("Read snapshot bytes: " + std::to_string(bytes.value().size()));
      try {
        snapshot = store::parse_snapshot_json(bytes.value());
      } catch (const json::Error& e) {
        store::note_load_failed(agent);
        return Reply::error(e.message());
      }
      reply = std::move(bytes).value();
      make_loaded_ready(snapshot);
    }
  } else {
    store_log("Snapshot missing at: " + where);
    auto legacy = store::legacy_snapshot_paths();
    if (!legacy) {
      store_log("No legacy snapshot found; using default.");
      snapshot = store::default_library_snapshot();
    } else {
      store_log("Found legacy snapshot at: " + legacy->string());
      // A legacy library that cannot be read is the user's library too: a
      // save would put an empty one at the default place, where every
      // later load would find it instead.
      auto bytes = store::read_regular_file(*legacy, kMaxLibraryFile);
      if (!bytes.ok()) {
        store::note_load_failed(agent);
        return Reply::error(bytes.error());
      }
      store_log("Read legacy snapshot bytes: " + std::to_string(bytes.value().size()));
      try {
        snapshot = store::upgrade_snapshot(store::parse_snapshot_json(bytes.value()));
      } catch (const json::Error& e) {
        store::note_load_failed(agent);
        return Reply::error(e.message());
      }
      store::note_snapshot_loaded(agent, std::nullopt);
      // The legacy file stays where it is; a failed write is retried by the
      // next load, and says so instead of claiming success.
      if (auto saved = store::save_snapshot_file(agent, snapshot); saved.ok()) {
        read = agent.seen_file.value_or(std::nullopt);
        store_log("Migrated legacy snapshot to: " + where);
      } else {
        store_log("Failed to migrate legacy snapshot to: " + where + ": " + saved.error());
      }
    }
  }
  // A missing file is a first start: its default library is a load that
  // succeeded.
  store::note_snapshot_loaded(agent, read);
  if (ahead) {
    ahead->lines.replay();
    *library = std::move(ahead->snapshot);
    reply = std::move(ahead->reply);
    ahead.reset();
  } else {
    store::repair_preview_paths(snapshot.gifs);
    // The loaded snapshot becomes the library as it is, and the reply is
    // rendered from the library while its lock is still held: the same
    // content, without a second copy of it.
    *library = std::move(snapshot);
    reply.clear();
    write_library_reply(*library, reply);
  }
  const store::AppSettings settings = library->settings;
  library.release();
  post_giphy_api_key(st, settings);
  store_guard.release();
  apply_giphy_api_key(st);
  return Reply::json(std::move(reply));
}

// A folder the page adds reaches the library with a save: one that can be
// no library folder (the disk's root, the kernel's own file systems, the
// data folders, a text the system would cut short) is left
// out of what is stored, so the pages never get to read its files. Only
// folders new to the library are looked at, so a save touches no folder
// that was there before.
void drop_refused_new_folders(GifLibrarySnapshot& snapshot, const GifLibrarySnapshot& current) {
  std::unordered_set<std::string_view> known;
  for (const auto& f : current.indexed_folders) known.insert(f.path);
  std::erase_if(snapshot.indexed_folders, [&](const store::IndexedFolder& f) {
    if (known.count(f.path)) return false;
    auto refused = store::new_library_folder_refusal(f.path);
    if (!refused) return false;
    store_log("Save left out a folder that can be no library folder: " + json::escape_text(f.path) + ": " + *refused);
    return true;
  });
}

// A page's library as it is saved, given the library held now (under its
// lock): without refused new folders, and with the GIPHY key in use.
void ready_to_save(GifLibrarySnapshot& snapshot, const GifLibrarySnapshot& current) {
  drop_refused_new_folders(snapshot, current);
  // Library replies leave the key out, so a page saving what it loaded sends
  // none: that keeps the key in use. Settings changes remove it.
  if (!snapshot.settings.giphy_api_key) snapshot.settings.giphy_api_key = current.settings.giphy_api_key;
}

// The page's library, once written, is the library held.
void take_saved(sync::Shared<GifLibrarySnapshot>::Guard& library, GifLibrarySnapshot snapshot) {
  GifLibrarySnapshot replaced = std::exchange(*library, std::move(snapshot));
  library.release();
  lk::free_soon(std::move(replaced));
}

Reply save_snapshot(Call& c) {
  GifLibrarySnapshot snapshot = c.arg<GifLibrarySnapshot>("snapshot");
  AppState& st = c.state();
  auto library = st.library.lock();
  ready_to_save(snapshot, *library);
  auto agent = st.store_agent.lock();
  if (auto saved = store::save_snapshot_file(*agent, snapshot); !saved.ok()) {
    return Reply::error(saved.error());
  }
  agent.release();
  take_saved(library, std::move(snapshot));
  return Reply::null();
}

// The user's choice of the page's library over a library file changed
// outside the program: that file is kept beside, and the reply names where
// (null when it had not changed after all).
Reply save_snapshot_over_changed_file(Call& c) {
  GifLibrarySnapshot snapshot = c.arg<GifLibrarySnapshot>("snapshot");
  AppState& st = c.state();
  auto library = st.library.lock();
  ready_to_save(snapshot, *library);
  auto agent = st.store_agent.lock();
  auto saved = store::save_over_changed_file(*agent, snapshot);
  if (!saved.ok()) return Reply::error(saved.error());
  agent.release();
  take_saved(library, std::move(snapshot));
  const auto& kept = saved.value();
  return Reply::of(kept ? std::optional<std::string>(kept->string()) : std::nullopt);
}

// The page's library when the window closes while the library file was
// changed outside the program: written beside that file, which stays as it
// is. Replies the new file's path.
Reply keep_snapshot_beside(Call& c) {
  GifLibrarySnapshot snapshot = c.arg<GifLibrarySnapshot>("snapshot");
  AppState& st = c.state();
  auto library = st.library.lock();
  ready_to_save(snapshot, *library);
  library.release();
  auto agent = st.store_agent.lock();
  auto kept = store::keep_snapshot_beside(*agent, snapshot);
  if (!kept.ok()) return Reply::error(kept.error());
  return Reply::of(kept.value().string());
}

bool absolute(const std::string& path) { return !path.empty() && path[0] == '/'; }

// Why a path a page names for a library file is refused before anything is
// done with it: the path comes from a file dialog, so never the working
// folder, and never a text the system would cut short.
std::optional<std::string> library_file_path_refusal(const std::string& path) {
  if (!absolute(path)) return "the path is not absolute";
  if (auto refused = path_text_refusal(path)) return std::string(*refused);
  return std::nullopt;
}

// The folders whose files only the program itself writes: the data
// folders (the library file, its temporary files, previews, imports), the
// web view's storage and cache (the shell keeps them under the
// application's identifier), the clipboard copies and the update cache.
std::vector<fs::path> program_folders() {
  std::vector<fs::path> out = store::app_data_folders();
  if (auto data = platform::data_home()) out.push_back(*data / app_identity::kIdentifier);
  if (auto cache = platform::cache_home()) out.push_back(*cache / app_identity::kIdentifier);
  if (auto clipboard = external::clipboard_copy_folder()) out.push_back(*clipboard);
  if (auto updates = updater::update_cache_folder()) out.push_back(*updates);
  return out;
}

Reply export_library(Call& c) {
  const std::string file_path = c.arg<std::string>("filePath");
  // Never into a pipe, a device or a folder, and never over the program's
  // own files, which only the program writes. The folder is opened once and
  // judged by device and inode (a second mount of one of the program's
  // folders, or of a folder in them, comes to the same), and the file is
  // written into that open folder: a path swapped meanwhile for a link to
  // the data folder leads nowhere.
  if (auto refused = library_file_path_refusal(file_path)) return Reply::error("Failed to write file: " + *refused);
  auto place = store::open_write_place(file_path);
  if (!place.ok()) return Reply::error("Failed to write file: " + place.error());
  if (auto regular = store::refuse_non_regular_at(place.value()); !regular)
    return Reply::error("Failed to write file: " + regular.error());
  if (store::folder_at_lies_in(place.value().folder(), program_folders()))
    return Reply::error("Failed to write file: the path lies inside the application's data folder");
  GifLibrarySnapshot copy;
  {
    // After a failed load the library in memory is not the user's: an
    // export of it would be a backup that holds nothing. Both locks, as a
    // load takes them, so no load ends between the look and the copy.
    auto library = c.state().library.lock();
    auto agent = c.state().store_agent.lock();
    if (auto refused = store::refuse_while_load_failed(*agent); !refused) return Reply::error(refused.error());
    agent.release();
    copy = store::clone_library_snapshot(*library);
  }
  // The GIPHY key is a secret of this machine: exports never carry it.
  copy.settings.giphy_api_key.reset();
  auto text = store::write_snapshot_json_pretty(copy);
  if (!text.ok()) return Reply::error("Failed to serialize library: " + text.error());
  // A new file, through a temporary one in the same folder: a failed or
  // interrupted export leaves what was there before. No lock is held here.
  if (auto written = store::write_file_atomically_at(place.value(), text.value()); !written.ok())
    return Reply::error("Failed to write file: " + written.error());
  return Reply::null();
}

Reply import_library(Call& c) {
  const std::string file_path = c.arg<std::string>("filePath");
  const bool replace = c.arg<bool>("replace");
  if (auto refused = library_file_path_refusal(file_path)) return Reply::error("Failed to read file: " + *refused);
  auto bytes = store::read_regular_file(file_path, kMaxLibraryFile);
  if (!bytes.ok()) return Reply::error("Failed to read file: " + bytes.error());
  GifLibrarySnapshot imported;
  try {
    imported = store::parse_snapshot_json(bytes.value());
  } catch (const json::Error& e) {
    return Reply::error("Invalid library file format: " + e.message());
  }
  std::vector<std::string> dropped = store::drop_unsafe_imported_records(imported);
  for (const auto& path : dropped) store_log("Import skipped a folder that can be no library folder: " + json::escape_text(path));
  AppState& st = c.state();
  GifLibrarySnapshot current;
  {
    auto library = st.library.lock();
    current = store::clone_library_snapshot(*library);
  }
  GifLibrarySnapshot next = store::library_after_import(std::move(current), std::move(imported), replace);
  auto library = st.library.lock();
  auto agent = st.store_agent.lock();
  // Only a replacement is taken after a failed load, keeping the file that
  // could not be read beside; a merge would merge into what is not the
  // user's library, and is refused as every save is.
  std::optional<fs::path> kept;
  if (replace) {
    auto saved = store::save_replacing_unreadable_snapshot(*agent, next);
    if (!saved.ok()) return Reply::error("Failed to save imported library: " + saved.error());
    kept = std::move(saved).value();
  } else if (auto refused = store::refuse_while_load_failed(*agent); !refused) {
    return Reply::error(refused.error());
  } else if (auto saved = store::save_snapshot_file(*agent, next); !saved.ok()) {
    return Reply::error("Failed to save imported library: " + saved.error());
  }
  *library = store::clone_library_snapshot(next);
  agent.release();
  library.release();
  Reply reply = snapshot_reply(std::move(next));
  // The folders left out, so the page can name them; readers of the
  // snapshot record pass over the extra member.
  if (!dropped.empty() && !reply.body.empty() && reply.body.back() == '}') {
    reply.body.pop_back();
    reply.body += ",\"dropped_folders\":[";
    for (size_t i = 0; i < dropped.size(); ++i) {
      if (i) reply.body += ',';
      json::append_quoted(reply.body, dropped[i]);
    }
    reply.body += "]}";
  }
  // Where the file that could not be read was kept, so the page can say so.
  if (kept && !reply.body.empty() && reply.body.back() == '}') {
    reply.body.pop_back();
    reply.body += ",\"kept_unreadable_file\":";
    json::append_quoted(reply.body, kept->string());
    reply.body += "}";
  }
  return reply;
}

Reply get_app_settings(Call& c) {
  store::AppSettings settings;
  {
    auto library = c.state().library.lock();
    settings = library->settings;
  }
  return Reply::of(settings);
}

// The library's folders as they stand: what a pass that stamps them (scan
// times, errors) left, for the page to take in before it saves its copy.
Reply get_indexed_folders(Call& c) {
  std::vector<store::IndexedFolder> folders;
  {
    auto library = c.state().library.lock();
    folders = library->indexed_folders;
  }
  return Reply::of(folders);
}

Reply update_app_settings(Call& c) {
  store::AppSettings settings = c.arg<store::AppSettings>("settings");
  AppState& st = c.state();
  GifLibrarySnapshot copy;
  {
    auto library = st.library.lock();
    library->settings = std::move(settings);
    copy = store::clone_library_snapshot(*library);
  }
  auto agent = st.store_agent.lock();
  if (auto saved = store::save_snapshot_file(*agent, copy); !saved.ok()) return Reply::error(saved.error());
  post_giphy_api_key(st, copy.settings);
  retitle_help_window(c.host(), text::resolve_ui_language(copy.settings.language));
  agent.release();
  apply_giphy_api_key(st);
  return Reply::null();
}

}  // namespace

void read_library_ahead(AppState& st) {
  auto store_guard = st.store_agent.lock();
  store::read_snapshot_ahead(*store_guard, kMaxLibraryFile);
  if (!store_guard->read_ahead) return;
  // The load's next steps too, while the windows are being made: the first
  // load then only sends the reply. Its lines wait for that load.
  store::ReadAhead& ahead = *store_guard->read_ahead;
  ahead.depends_on = store::preview_folder_identities();
  {
    lk::log::HoldLines hold(ahead.lines);
    make_loaded_ready(ahead.snapshot);
    store::repair_preview_paths(ahead.snapshot.gifs);
  }
  ahead.read_bytes = ahead.bytes.size();
  // Rendered into the memory that held the file, as the load does.
  ahead.reply = std::move(ahead.bytes);
  ahead.reply.clear();
  write_library_reply(ahead.snapshot, ahead.reply);
}

void retitle_help_window(Host& host, const std::string& code) {
  host.set_window_title("help", text::help_window_title(code));
}

void register_library_commands(Dispatcher& d) {
  d.add("load_snapshot", Mode::Async, load_snapshot);
  d.add("save_snapshot", Mode::Async, save_snapshot, kLibraryArguments);
  d.add("save_snapshot_over_changed_file", Mode::Async, save_snapshot_over_changed_file, kLibraryArguments);
  d.add("keep_snapshot_beside", Mode::Async, keep_snapshot_beside, kLibraryArguments);
  d.add("export_library", Mode::Async, export_library);
  d.add("import_library", Mode::Async, import_library);
  d.add("get_app_settings", Mode::Async, get_app_settings);
  d.add("get_indexed_folders", Mode::Async, get_indexed_folders);
  d.add("update_app_settings", Mode::Async, update_app_settings);
}

}  // namespace lk::commands
