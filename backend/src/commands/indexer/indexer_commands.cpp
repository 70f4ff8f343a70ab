#include "commands/indexer/indexer_commands.hpp"

#include <algorithm>
#include <exception>
#include <unordered_map>
#include <unordered_set>

#include "agents/indexer/core/devices.hpp"
#include "agents/indexer/core/indexing.hpp"
#include "agents/indexer/core/sync.hpp"
#include "agents/indexer/core/walk.hpp"
#include "agents/store/paths.hpp"
#include "agents/store/store_agent.hpp"
#include "base/log.hpp"
#include "commands/dispatch/dispatcher.hpp"
#include "commands/dispatch/host.hpp"
#include "commands/state/app_state.hpp"

namespace lk::commands {

namespace {

using indexer::CancelFlag;
using indexer::IndexingProgress;
using store::GifItem;
using store::IndexedFolder;

void log(const std::string& text) { lk::log::info("IndexerAgent", text); }

constexpr std::string_view kNotALibraryFolder = "Not a library folder: ";

// Clears the flag under the agent's lock and hands out a handle; the lock is
// never held past this.
CancelFlag begin_cancellable(AppState& st) {
  auto agent = st.indexer_agent.lock();
  return agent->begin_cancellable();
}

indexer::PathSet known_paths(const std::vector<GifItem>& items) {
  indexer::PathSet known;
  known.reserve(items.size());
  for (const auto& i : items) known.insert(i.file_path);
  return known;
}

// A walk behind a failure boundary: what it throws becomes the reply text.
template <class F>
auto guarded(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const std::exception& e) {
    return lk::fail(e.what());
  }
}

// What the walk of `folders` taught of their drives goes to the device
// record, under the indexer agent's lock (taken alone), which serialises
// the record's updates. `holds`: the items the library keeps after the walk.
// Nothing is written to the data folder while the library could not be
// loaded.
void remember_devices(AppState& st, const std::vector<IndexedFolder>& folders, const indexer::WalkCoverage& coverage,
                      const indexer::HoldsItems& holds, bool prune = false) {
  if (!store::refuse_while_load_failed(*st.store_agent.lock())) return;
  auto agent = st.indexer_agent.lock();
  indexer::remember_devices(folders, coverage, holds, prune);
}

// The walked folders that could not be read whole, with their errors, for
// the replies whose callers report them.
std::vector<indexer::UnreadFolder> unread_folders(const std::vector<IndexedFolder>& folders,
                                                  const std::vector<std::optional<std::string>>& errors) {
  std::vector<indexer::UnreadFolder> out;
  for (std::size_t i = 0; i < folders.size(); ++i)
    if (errors[i]) out.push_back({folders[i].id, folders[i].path, *errors[i]});
  return out;
}

// The shared part of the two sync commands after their walk. Items the walk
// could not see this time are kept, and each folder it could not read whole
// is named in the log (the sync commands leave the stored folders alone).
Reply finish_sync(Call& c, const std::vector<IndexedFolder>& folders, std::vector<GifItem> existing,
                  std::vector<indexer::ScannedFile> files, const indexer::WalkCoverage& coverage,
                  const CancelFlag& cancel, bool with_progress) {
  auto dir = indexer::ensure_preview_dir();
  if (!dir) return Reply::error(dir.error());
  std::vector<indexer::ScannedFileWithPreview> with_previews;
  with_previews.reserve(files.size());
  {
    std::vector<std::string> paths;
    paths.reserve(files.size());
    for (const auto& f : files) paths.push_back(f.file_path);
    // No cancel point here: every found file gets its preview.
    indexer::FileWorkAhead ahead(std::move(paths), *dir, nullptr, {.metadata = false, .transparency = false});
    for (std::size_t i = 0; i < files.size(); ++i) {
      auto& f = files[i];
      auto p = std::move(ahead.take(i).preview);
      if (with_progress) {
        constexpr const char* kTag = "IndexerAgent sync_index_with_progress";
        if (p)
          lk::log::info(kTag, "Generated preview for " + f.file_name + ": " + *p);
        else
          lk::log::info(kTag, "Failed to generate preview for " + f.file_name + ": " + p.error());
      }
      with_previews.push_back({std::move(f), p ? std::optional<std::string>(std::move(p).value()) : std::nullopt});
    }
  }
  indexer::IndexSyncResult result =
      indexer::sync_keeping_unseen(std::move(existing), with_previews, coverage, folders);
  {
    const indexer::ItemsUnder held(result.items);
    const auto errors = coverage.folder_errors(folders, held.predicate());
    for (std::size_t i = 0; i < folders.size(); ++i)
      if (errors[i]) log("Keeping the items of " + folders[i].path + ": " + *errors[i]);
    remember_devices(c.state(), folders, coverage, held.predicate());
  }
  if (with_progress) {
    std::size_t unindexed = 0;
    for (const auto& i : result.items) unindexed += i.indexed ? 0 : 1;
    if (unindexed > 0) {
      log("Found " + std::to_string(unindexed) + " unindexed files to process");
      auto r = indexer::index_items_with_progress(cancel, result.items,
                                                  indexer::progress_emitter(c.host().event_sender()));
      if (!r) return Reply::error(r.error());
      result.items = std::move(r).value();
    }
  }
  return Reply::json(indexer::serialize_index_sync_result(result));
}

// A library folder that a walk read whole loses the error an earlier walk
// left (its drive is back): in the library's copy of it (by id), saved.
// Nothing is saved when no error went; a failed save is logged, and the
// next save writes the change.
void clear_errors_of_folders_read(AppState& st, const std::vector<IndexedFolder>& folders,
                                  const std::vector<std::optional<std::string>>& errors) {
  std::unordered_set<std::string> read;
  for (std::size_t i = 0; i < folders.size(); ++i)
    if (!errors[i]) read.insert(folders[i].id.to_string());
  if (read.empty()) return;
  store::GifLibrarySnapshot copy;
  {
    auto lib = st.library.lock();
    bool cleared = false;
    for (auto& f : lib->indexed_folders) {
      if (!f.error || !read.count(f.id.to_string())) continue;
      f.error.reset();
      cleared = true;
    }
    if (!cleared) return;
    copy = *lib;
  }
  auto store_guard = st.store_agent.lock();
  if (auto saved = store::save_snapshot_file(*store_guard, copy); !saved)
    log("Could not save the folders whose errors a walk cleared: " + saved.error());
}

Reply sync_index(Call& c) {
  auto folders = c.arg<std::vector<IndexedFolder>>("folders");
  auto existing = c.arg<std::vector<GifItem>>("existingItems");
  const CancelFlag cancel = begin_cancellable(c.state());
  indexer::WalkCoverage coverage = indexer::coverage_with_devices(folders);
  auto walk = guarded([&] { return indexer::full_scan_blocking(folders, cancel, &coverage); });
  if (!walk) return Reply::error(walk.error());
  return finish_sync(c, folders, std::move(existing), std::move(walk).value(), coverage, cancel, false);
}

Reply sync_index_with_progress(Call& c) {
  auto folders = c.arg<std::vector<IndexedFolder>>("folders");
  auto existing = c.arg<std::vector<GifItem>>("existingItems");
  const CancelFlag cancel = begin_cancellable(c.state());
  const auto emit = indexer::progress_emitter(c.host().event_sender());
  indexer::WalkCoverage coverage = indexer::coverage_with_devices(folders);
  auto walk = guarded([&] { return indexer::scan_with_progress_blocking(emit, folders, cancel, &coverage); });
  if (!walk) return Reply::error(walk.error());
  return finish_sync(c, folders, std::move(existing), std::move(walk).value(), coverage, cancel, true);
}

Reply index_new_gifs_only(Call& c) {
  auto folders = c.arg<std::vector<IndexedFolder>>("folders");
  auto existing = c.arg<std::vector<GifItem>>("existingItems");
  const CancelFlag cancel = begin_cancellable(c.state());
  const auto emit = indexer::progress_emitter(c.host().event_sender());
  const auto known = known_paths(existing);
  indexer::WalkCoverage coverage = indexer::coverage_with_devices(folders);
  auto walk = guarded([&] { return indexer::collect_new_files_blocking(folders, cancel, known, &coverage); });
  if (!walk) return Reply::error(walk.error());
  std::vector<std::optional<std::string>> errors;
  {
    const indexer::ItemsUnder held(existing);
    errors = coverage.folder_errors(folders, held.predicate());
    clear_errors_of_folders_read(c.state(), folders, errors);
    remember_devices(c.state(), folders, coverage, held.predicate());
  }
  const auto& files = *walk;
  const auto n = static_cast<std::uint32_t>(files.size());
  log("Found " + std::to_string(n) + " new GIF files to index");
  emit("indexing_progress", IndexingProgress{0, n, "", std::nullopt});

  indexer::IndexSyncResult result;
  result.unread_folders = unread_folders(folders, errors);
  if (n == 0) {
    emit("indexing_complete", IndexingProgress{0, 0, "", std::nullopt});
    result.items = std::move(existing);
    return Reply::json(indexer::serialize_index_sync_result(result));
  }
  auto dir = indexer::ensure_preview_dir();
  if (!dir) return Reply::error(dir.error());

  std::vector<GifItem> added;
  added.reserve(n);
  {
    std::vector<std::string> paths;
    paths.reserve(files.size());
    for (const auto& f : files) paths.push_back(f.path);
    indexer::FileWorkAhead ahead(std::move(paths), *dir, cancel, {});
    std::uint32_t count = 0;
    for (const auto& f : files) {
      if (indexer::is_cancelled(cancel)) return Reply::error(indexer::indexing_cancelled_error());
      emit("indexing_progress", IndexingProgress{count + 1, n, "", f.path});
      indexer::run_test_hook("new_file", f.path);
      auto both = ahead.take(count++);
      if (both.preview)
        log("Generated preview for " + f.name + ": " + *both.preview);
      else
        log("Failed to generate preview for " + f.name + ": " + both.preview.error());
      GifItem item = indexer::new_indexed_gif_item(f.path, f.name, f.size, f.name, both.metadata);
      if (both.preview) item.preview_path = *both.preview;
      item.has_transparency = both.has_transparency;
      added.push_back(std::move(item));
    }
  }
  emit("indexing_complete", IndexingProgress{n, n, "", std::nullopt});

  std::vector<GifItem> full = std::move(existing);
  full.insert(full.end(), added.begin(), added.end());
  std::size_t unindexed = 0;
  for (const auto& i : full) unindexed += i.indexed ? 0 : 1;
  if (unindexed > 0) {
    log("Found " + std::to_string(unindexed) + " unindexed files to process");
    auto r = indexer::index_items_with_progress(cancel, full, emit);
    if (!r) return Reply::error(r.error());
    full = std::move(r).value();
  }
  result.items = std::move(full);
  result.changes.added = std::move(added);
  return Reply::json(indexer::serialize_index_sync_result(result));
}

Reply index_unindexed_files(Call& c) {
  auto items = c.arg<std::vector<GifItem>>("items");
  const CancelFlag cancel = begin_cancellable(c.state());
  auto r = indexer::index_items_with_progress(cancel, items, indexer::progress_emitter(c.host().event_sender()));
  if (!r) return Reply::error(r.error());
  return Reply::of(*r);
}

Reply cancel_indexing(Call& c) {
  auto agent = c.state().indexer_agent.lock();
  indexer::cancel_indexing(*agent);
  return Reply::null();
}

Reply scan_folders(Call& c) {
  auto folders = c.arg<std::vector<IndexedFolder>>("folders");
  const CancelFlag cancel = begin_cancellable(c.state());
  auto r = indexer::run_fast_scan(std::move(folders), cancel);
  if (!r) return Reply::error(r.error());
  return Reply::of(r->items);
}

// The reply of a folder that can be no library folder, before anything is
// scanned: "Not a library folder: <path>: <why>", the path with its control
// characters escaped.
std::optional<std::string> refusal_of(const std::vector<IndexedFolder>& folders) {
  for (const auto& f : folders)
    if (auto why = store::new_library_folder_refusal(f.path))
      return std::string(kNotALibraryFolder).append(json::escape_text(f.path)).append(": ").append(*why);
  return std::nullopt;
}

Reply scan_new_folders(Call& c) {
  auto folders = c.arg<std::vector<IndexedFolder>>("newFolders");
  auto existing = c.arg<std::vector<GifItem>>("existingItems");
  if (auto refused = refusal_of(folders)) return Reply::error(*refused);
  const CancelFlag cancel = begin_cancellable(c.state());
  auto r = indexer::run_fast_scan(folders, cancel, indexer::coverage_with_devices(folders));
  if (!r) return Reply::error(r.error());
  indexer::IndexSyncResult result;
  result.unread_folders =
      unread_folders(folders, r->coverage.folder_errors(folders, indexer::ItemsUnder(existing).predicate()));
  result.items = std::move(existing);
  result.items.insert(result.items.end(), r->items.begin(), r->items.end());
  remember_devices(c.state(), folders, r->coverage, indexer::ItemsUnder(result.items).predicate());
  result.changes.added = std::move(r->items);
  return Reply::json(indexer::serialize_index_sync_result(result));
}

// Whether a folder the user picked may become a library folder: null, or
// why not (the one judgement the save and scan_new_folders make of it).
Reply check_new_folder(Call& c) {
  const auto path = c.arg<std::string>("folderPath");
  if (auto why = store::new_library_folder_refusal(path)) return Reply::of(*why);
  return Reply::null();
}

Reply has_new_gifs(Call& c) {
  auto folders = c.arg<std::vector<IndexedFolder>>("folders");
  auto existing = c.arg<std::vector<GifItem>>("existingItems");
  {
    auto agent = c.state().indexer_agent.lock();
    (void)agent->cancel_flag();  // this walk is not cancellable
  }
  const auto known = known_paths(existing);
  try {
    return Reply::json(indexer::has_new_gifs_scan(folders, known) ? "true" : "false");
  } catch (const std::exception& e) {
    return Reply::error(e.what());
  }
}

// The new item list of reindex_all_folders: the walk's items in walk order,
// each re-found file keeping what the user made of its item, then the former
// items whose files the walk cannot vouch are gone (imported files, and the
// items of what it could not read whole this time), in their former order.
// Such a kept item whose file the walk found elsewhere (the only new file
// with its name and size) is that file's item instead: a move that emptied
// the folder it came from is still a move.
std::vector<GifItem> reindexed_items(const std::vector<GifItem>& former, std::vector<GifItem> found,
                                     const indexer::WalkCoverage& coverage, const std::vector<IndexedFolder>& folders) {
  const auto carry = [](GifItem& item, const GifItem& old) {
    item.id = old.id;
    item.title = old.title;
    item.date_added = old.date_added;
    item.tags = old.tags;
    item.usage_count = old.usage_count;
    item.is_sticker = old.is_sticker;
  };
  std::unordered_map<std::string_view, const GifItem*> by_path;
  for (const auto& f : former) by_path.insert_or_assign(f.file_path, &f);
  std::unordered_set<std::string_view> found_paths;
  std::unordered_map<std::string, std::vector<std::size_t>> new_by_key;
  for (std::size_t k = 0; k < found.size(); ++k) {
    auto& item = found[k];
    found_paths.insert(item.file_path);
    auto it = by_path.find(item.file_path);
    if (it == by_path.end()) {
      new_by_key[indexer::move_key(item.file_name, item.file_size)].push_back(k);
      continue;
    }
    carry(item, *it->second);
  }
  std::unordered_set<std::string> seen_ids;
  for (const auto& item : found) seen_ids.insert(item.id.to_string());
  std::unordered_set<std::size_t> claimed;
  const indexer::WithinFolders walked(folders);
  for (const auto& old : former) {
    if (found_paths.count(old.file_path)) continue;
    const bool imported = indexer::is_imported_item(old);
    if (!imported && !coverage.keeps(old.file_path, walked)) continue;
    if (!imported) {
      if (auto it = new_by_key.find(indexer::move_key(old.file_name, old.file_size)); it != new_by_key.end()) {
        std::optional<std::size_t> only;
        std::size_t left = 0;
        for (const std::size_t pos : it->second)
          if (!claimed.count(pos)) {
            ++left;
            only = pos;
          }
        if (left == 1 && !seen_ids.count(old.id.to_string())) {
          claimed.insert(*only);
          carry(found[*only], old);
          seen_ids.insert(old.id.to_string());
          continue;
        }
      }
    }
    if (seen_ids.insert(old.id.to_string()).second) found.push_back(old);
  }
  return found;
}

Reply reindex_all_folders(Call& c) {
  AppState& st = c.state();
  std::vector<IndexedFolder> folders;
  {
    auto lib = st.library.lock();
    folders = lib->indexed_folders;
  }
  if (folders.empty()) return Reply::error("No folders to reindex");
  const CancelFlag cancel = begin_cancellable(st);
  auto r = indexer::run_fast_scan(folders, cancel, indexer::coverage_with_devices(folders));
  if (!r) return Reply::error(r.error());

  store::GifLibrarySnapshot copy;
  std::vector<GifItem> items;
  {
    auto lib = st.library.lock();
    lib->gifs = reindexed_items(lib->gifs, std::move(r->items), r->coverage, folders);
    // By id: the library's folder list may have changed during the walk.
    std::unordered_map<std::string, std::optional<std::string>> error_by_id;
    const auto errors = r->coverage.folder_errors(folders, indexer::ItemsUnder(lib->gifs).predicate());
    for (std::size_t i = 0; i < folders.size(); ++i) error_by_id[folders[i].id.to_string()] = errors[i];
    const auto now = json::DateTime::now();
    for (auto& f : lib->indexed_folders) {
      f.last_scan = now;
      if (auto e = error_by_id.find(f.id.to_string()); e != error_by_id.end()) f.error = e->second;
    }
    items = lib->gifs;
    copy = *lib;
  }
  {
    auto store_guard = st.store_agent.lock();
    auto saved = store::save_snapshot_file(*store_guard, copy);
    if (!saved) return Reply::error(saved.error());
  }
  remember_devices(st, folders, r->coverage, indexer::ItemsUnder(items).predicate(), true);
  return Reply::of(items);
}

}  // namespace

void register_indexer_commands(Dispatcher& d) {
  d.add("sync_index", Mode::Async, sync_index, kLibraryArguments);
  d.add("sync_index_with_progress", Mode::Async, sync_index_with_progress, kLibraryArguments);
  d.add("index_new_gifs_only", Mode::Async, index_new_gifs_only, kLibraryArguments);
  d.add("index_unindexed_files", Mode::Async, index_unindexed_files, kLibraryArguments);
  d.add("cancel_indexing", Mode::Async, cancel_indexing);
  d.add("scan_folders", Mode::Async, scan_folders);
  d.add("scan_new_folders", Mode::Async, scan_new_folders, kLibraryArguments);
  d.add("check_new_folder", Mode::Async, check_new_folder);
  d.add("reindex_all_folders", Mode::Async, reindex_all_folders);
  d.add("has_new_gifs", Mode::Async, has_new_gifs, kLibraryArguments);
}

}  // namespace lk::commands
