/*
 * Edits the in-memory library on behalf of the page and writes the result to the snapshot file.
 * The usual path is to parse the arguments, change the items or folders under the library lock,
 * clone the snapshot, release that lock, and save the clone under the store agent's lock. Setting
 * one sticker flag instead holds both locks at once, taking the library first. The deletions look
 * up stored paths, send files to the trash under the deletion agent's lock, and only then drop the
 * items whose files are gone. Derived-data reindexing also reports its progress to the pages
 * through the host.
 */
#include "commands/editing/editing_commands.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <system_error>

#include "agents/indexer/core/indexing.hpp"
#include "agents/indexer/media/media.hpp"
#include "agents/store/file_io.hpp"
#include "agents/store/records/reindex_derived_data_options.hpp"
#include "agents/store/store_agent.hpp"
#include "base/os_error.hpp"
#include "base/path_text.hpp"
#include "commands/dispatch/dispatcher.hpp"
#include "commands/dispatch/host.hpp"
#include "commands/state/app_state.hpp"
#include "platform/desktop/trash.hpp"
#include "text/text.hpp"

namespace lk::commands {

namespace fs = std::filesystem;
using store::GifItem;
using store::GifLibrarySnapshot;

namespace {

constexpr std::uint32_t kMaxCount = std::numeric_limits<std::uint32_t>::max();
constexpr const char* kDerivedFolder = "Derived data";
constexpr std::size_t kMaxDisplayNameChars = 255;

// Stops at the top instead of wrapping: 4294967295 stays 4294967295, so a progress count can never
// fall back to 0.
std::uint32_t saturating_inc(std::uint32_t n) { return n == kMaxCount ? n : n + 1; }

// The page gets 32-bit counts, so a larger size is reported as 4294967295 rather than cut down to
// its low bits.
std::uint32_t clamped_count(std::size_t n) {
  return n > kMaxCount ? kMaxCount : static_cast<std::uint32_t>(n);
}

// The reason goes through the JSON writer, which adds the quotes and escapes, giving for example
// {"reason":"stickers_bulk_added"}.
std::string snapshot_updated_json(std::string_view reason) {
  return "{\"reason\":" + json::to_compact(std::string(reason)) + "}";
}

void emit_progress(Host& host, std::uint32_t current, std::uint32_t total, std::optional<std::string> file) {
  host.emit("indexing_progress",
            json::to_compact(indexer::IndexingProgress{current, total, kDerivedFolder, std::move(file)}));
}

// The completion of the derived pass carries its mode and outcome besides
// the usual progress keys.
void emit_derived_complete(Host& host, std::uint32_t current, std::uint32_t total, bool ok) {
  std::string payload = json::to_compact(indexer::IndexingProgress{current, total, kDerivedFolder, std::nullopt});
  // Works only because the record is written as one JSON object that ends in a brace: the extra
  // keys are appended in its place and the last piece closes the object again.
  payload.pop_back();  // the closing brace
  payload += ",\"mode\":\"derived\",\"ok\":";
  payload += ok ? "true}" : "false}";
  host.emit("indexing_complete", std::move(payload));
}

// The path of a preview result, or nothing when it failed.
std::optional<std::string> path_of(lk::Result<std::string> r) {
  return r ? std::optional<std::string>(std::move(r).value()) : std::nullopt;
}

// Regenerates previews, transparency flags or both for the whole library, then saves it. From the
// first check on, each return goes through finish, so a page that waits for indexing_complete gets
// it on refusal and failure too.
Reply reindex_gif_derived_data(Call& c) {
  const auto options = c.arg<store::ReindexDerivedDataOptions>("options");
  AppState& st = c.state();
  Host& host = c.host();
  std::uint32_t processed = 0;
  std::uint32_t total = 0;

  // The counters are captured by reference, so the completion event carries the values at the
  // moment of the call: 0 of 0 for a pass refused at the start, the full counts after the loop.
  auto finish = [&](std::optional<std::string> error, std::vector<GifItem> items) {
    emit_derived_complete(host, processed, total, !error);
    if (error) return Reply::error(std::move(*error));
    return Reply::of(items);
  };
  // Previews are written before the save: a refused pass writes none.
  if (auto refused = refuse_library_write(st); !refused) return finish(refused.error(), {});

  std::string preview_folder;
  if (options.preview_images) {
    auto dir = indexer::ensure_preview_dir();
    if (!dir.ok()) return finish(dir.error(), {});
    preview_folder = dir.value();
  }

  // With both options off there is nothing to compute or save. The current items are returned as
  // they are, and the counts are set equal so that the pass shows as complete.
  if (!options.preview_images && !options.sticker_suggestions) {
    auto library = st.library.lock();
    total = processed = clamped_count(library->gifs.size());
    std::vector<GifItem> items = library->gifs;
    library.release();
    return finish(std::nullopt, std::move(items));
  }

  // The library stays locked for the whole loop because the items are changed in place, so other
  // commands that need it wait until the pass ends.
  auto library = st.library.lock();
  total = clamped_count(library->gifs.size());
  emit_progress(host, 0, total, std::nullopt);
  for (GifItem& item : library->gifs) {
    processed = saturating_inc(processed);
    if (options.preview_images && options.sticker_suggestions) {
      // One decode of the first frame serves both.
      auto both = media::generate_preview_and_detect_transparency(item.file_path, preview_folder);
      // A failed preview clears the stored path and does not stop the pass; the remaining items
      // are still processed.
      item.preview_path = path_of(std::move(both.preview));
      item.has_transparency = both.has_transparency;
    } else if (options.preview_images) {
      item.preview_path = path_of(media::generate_preview(item.file_path, preview_folder));
    } else {
      item.has_transparency = media::detect_transparency(item.file_path);
    }
    // Reports each 25th item and the last one, to keep the number of events low: 60 items give
    // events at 25, 50 and 60, after the initial 0.
    if (processed % 25 == 0 || processed == total) emit_progress(host, processed, total, item.file_name);
  }
  // The clone lets the library lock go before the file is written; the same clone then supplies
  // the items of the reply, so the page receives what was saved.
  GifLibrarySnapshot copy = store::clone_library_snapshot(*library);
  library.release();

  auto agent = st.store_agent.lock();
  if (auto saved = store::save_snapshot_file(*agent, copy); !saved.ok()) {
    agent.release();
    return finish(saved.error(), {});
  }
  // Sent only after a successful save and while the store agent is still locked, so the event goes
  // out before another save can start under that lock.
  host.emit("snapshot_updated", snapshot_updated_json("derived_data_reindexed"));
  agent.release();
  return finish(std::nullopt, std::move(copy.gifs));
}

// Callers have already let go of the library lock, so only the store agent is held while the file
// is written.
Reply save_copy(AppState& st, const GifLibrarySnapshot& copy) {
  auto agent = st.store_agent.lock();
  if (auto saved = store::save_snapshot_file(*agent, copy); !saved.ok()) return Reply::error(saved.error());
  return Reply::null();
}

Reply update_folder_scan_timestamps(Call& c) {
  const auto texts = c.arg<std::vector<std::string>>("folderIds");
  ParsedIds parsed = parse_folder_ids(texts);
  // Checked before any lock is taken: one malformed id rejects the whole request and no folder is
  // changed.
  if (parsed.error) return Reply::error("Invalid folder ID: " + *parsed.error);
  AppState& st = c.state();
  auto library = st.library.lock();
  // Read once, so that all folders of one request get the same scan time. Ids that match no folder
  // are passed over silently, and the library is saved either way.
  const json::DateTime now = json::DateTime::now();
  for (auto& folder : library->indexed_folders) {
    for (const auto& id : parsed.ids) {
      if (folder.id == id) {
        folder.last_scan = now;
        break;
      }
    }
  }
  GifLibrarySnapshot copy = store::clone_library_snapshot(*library);
  library.release();
  return save_copy(st, copy);
}

Reply rename_folder_display_name(Call& c) {
  const auto folder_id = c.arg<std::string>("folderId");
  const auto new_name = c.arg<std::string>("newName");
  json::Uuid id;
  if (auto fault = json::Uuid::parse_failure(folder_id, &id)) return Reply::error("Invalid folder ID: " + *fault);
  // Trimming comes first, so a name of spaces alone counts as empty and outer spaces do not use up
  // the length limit.
  const std::string name(text::trim(new_name));
  if (name.empty()) return Reply::error("Display name cannot be empty");
  // The limit is in code points, not bytes: 255 two-byte letters take 510 bytes and are still
  // accepted.
  if (code_point_count(name) > kMaxDisplayNameChars) {
    return Reply::error("Display name cannot exceed 255 characters");
  }
  AppState& st = c.state();
  auto library = st.library.lock();
  store::IndexedFolder* found = nullptr;
  for (auto& folder : library->indexed_folders) {
    if (folder.id == id) {
      found = &folder;
      break;
    }
  }
  if (!found) return Reply::error("Folder with ID " + folder_id + " not found");
  // The pointer leads into the library's own folder list, so it may be used only while the library
  // lock is held.
  found->display_name = name;
  GifLibrarySnapshot copy = store::clone_library_snapshot(*library);
  library.release();
  return save_copy(st, copy);
}

Reply set_sticker(Call& c, bool value) {
  const auto item_id = c.arg<std::string>("itemId");
  json::Uuid id;
  if (auto fault = json::Uuid::parse_failure(item_id, &id)) return Reply::error(*fault);
  AppState& st = c.state();
  auto library = st.library.lock();
  GifItem* found = nullptr;
  for (auto& item : library->gifs) {
    if (item.id == id) {
      found = &item;
      break;
    }
  }
  if (!found) return Reply::error("GIF not found");
  found->is_sticker = value;
  // The reply is built from this copy, because the pointer into the library must not be used once
  // the lock is released.
  GifItem copy = store::clone_gif_item(*found);
  // The library itself is saved, under both locks, so no other change can
  // slip in between the flag and the file.
  auto agent = st.store_agent.lock();
  auto saved = store::save_snapshot_file(*agent, *library);
  agent.release();
  library.release();
  if (!saved.ok()) return Reply::error(saved.error());
  return Reply::json(store::gif_item_reply_json(std::move(copy)));
}

Reply add_all_indexed_stickers(Call& c) {
  AppState& st = c.state();
  auto library = st.library.lock();
  std::uint32_t marked = 0;
  for (auto& item : library->gifs) {
    // Items that already carry the flag are skipped, so the number in the reply counts only those
    // newly marked.
    if (!item.is_sticker && item.has_transparency == true) {
      item.is_sticker = true;
      marked = saturating_inc(marked);
    }
  }
  GifLibrarySnapshot copy = store::clone_library_snapshot(*library);
  library.release();
  auto agent = st.store_agent.lock();
  if (auto saved = store::save_snapshot_file(*agent, copy); !saved.ok()) return Reply::error(saved.error());
  c.host().emit("snapshot_updated", snapshot_updated_json("stickers_bulk_added"));
  agent.release();
  return Reply::json(std::to_string(marked));
}

// Removes every item with one of the ids, keeping the order of the rest,
// and returns a copy of the whole library.
template <class Pred>
GifLibrarySnapshot remove_items(AppState& st, Pred gone) {
  auto library = st.library.lock();
  std::erase_if(library->gifs, gone);
  // The clone is made before the lock goes out of scope, so it matches the library exactly as the
  // removal left it.
  return store::clone_library_snapshot(*library);
}

// The file goes to the trash before the item leaves the library. If trashing fails, the command
// returns early and the item stays listed with its file.
Reply delete_gif(Call& c) {
  const GifItem requested = c.arg<GifItem>("item");
  AppState& st = c.state();
  if (auto refused = refuse_library_write(st); !refused) return Reply::error(refused.error());
  std::string stored_path;
  {
    auto library = st.library.lock();
    const GifItem* found = nullptr;
    for (const auto& item : library->gifs) {
      if (item.id == requested.id) {
        found = &item;
        break;
      }
    }
    if (!found) return Reply::error("GIF not found");
    // The path comes from the library, not from the item the page sent, of which only the id is
    // used. It is copied out because the pointer is invalid after the lock ends.
    stored_path = found->file_path;
  }
  {
    auto agent = st.deletion_agent.lock();
    if (auto trashed = trash_item_file(*agent, stored_path); !trashed)
      return Reply::error(std::move(trashed).error());
  }
  GifLibrarySnapshot copy = remove_items(st, [&](const GifItem& g) { return g.id == requested.id; });
  return save_copy(st, copy);
}

// Works in three separate lock periods: copy the requested items, trash their files, remove the
// ones that succeeded. The library is therefore not locked during the file operations.
Reply delete_duplicate_gifs(Call& c) {
  const auto ids = c.arg<std::vector<json::Uuid>>("ids");
  AppState& st = c.state();
  if (auto refused = refuse_library_write(st); !refused) return Reply::error(refused.error());
  std::vector<GifItem> copies;
  {
    auto library = st.library.lock();
    copies = collect_gif_items_by_ids(ids, library->gifs);
  }
  DeleteDuplicatesResult result;
  {
    auto agent = st.deletion_agent.lock();
    result = delete_gifs_by_ids(*agent, ids, copies);
  }
  // When no file was trashed the library has not changed, so the save is skipped and the reply
  // lists just the failures.
  if (result.deleted_ids.empty()) return Reply::json(delete_duplicates_result_json(result));
  GifLibrarySnapshot copy = remove_items(st, [&](const GifItem& g) {
    // Only ids whose file is gone are removed; an item whose trashing failed stays in the library
    // and can be tried again.
    for (const auto& id : result.deleted_ids)
      if (g.id == id) return true;
    return false;
  });
  Reply saved = save_copy(st, copy);
  if (!saved.ok) return saved;
  return Reply::json(delete_duplicates_result_json(result));
}

// Changes just the shared flag in the application state; nothing is written to disk.
Reply set_duplicate_management_enabled(Call& c) {
  const bool enabled = c.arg<bool>("enabled");
  c.state().duplicate_management_enabled->store(enabled);
  // The application builds no menu, so there is no "manage-duplicates"
  // item to enable or disable.
  return Reply::null();
}

}  // namespace

// All or nothing: if the second of three texts is malformed, the id already parsed is dropped and
// only the error is returned.
ParsedIds parse_folder_ids(const std::vector<std::string>& texts) {
  ParsedIds out;
  out.ids.reserve(texts.size());
  for (const auto& t : texts) {
    json::Uuid id;
    if (auto fault = json::Uuid::parse_failure(t, &id)) {
      out.ids.clear();
      out.error = std::move(fault);
      return out;
    }
    out.ids.push_back(id);
  }
  return out;
}

std::size_t code_point_count(std::string_view utf8) {
  std::size_t n = 0;
  // Continuation bytes have the form 10xxxxxx and are not counted. For the bytes C3 A9, C3 masks
  // to C0 and counts, A9 masks to 80 and does not, so the result is 1.
  for (unsigned char ch : utf8)
    if ((ch & 0xC0) != 0x80) ++n;
  return n;
}

Status trash_item_file(const DeletionAgent&, const std::string& path) {
  // Looked at before the file is taken for gone: the system would look at,
  // and trash, another file than the text shows.
  if (auto refused = path_text_refusal(path)) return fail("Failed to move file to trash: " + std::string(*refused));
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // Saved at once, because building the error text may call functions that overwrite errno.
    const int e = errno;
    if (e == ENOENT || e == ENOTDIR) return Status::success();
    return fail("Cannot read file metadata of " + path + ": " + lk::os_error_text(e));
  }
  return desktop::trash_if_exists(path);
}

// Ids without an item are left out here and turn into failures later. A repeated id gives a
// repeated copy: ids A, B, A give three copies.
std::vector<GifItem> collect_gif_items_by_ids(const std::vector<json::Uuid>& ids, const std::vector<GifItem>& gifs) {
  std::vector<GifItem> out;
  for (const auto& id : ids) {
    for (const auto& item : gifs) {
      if (item.id == id) {
        out.push_back(store::clone_gif_item(item));
        break;
      }
    }
  }
  return out;
}

DeleteDuplicatesResult delete_gifs_by_ids(const DeletionAgent& agent, const std::vector<json::Uuid>& ids,
                                          const std::vector<GifItem>& copies) {
  DeleteDuplicatesResult result;
  // One failure does not stop the rest: for A, X, B with no item X, A and B can still be deleted
  // while X is listed as not found. A repeated id finds its file already gone the second time,
  // which counts as success, so it is listed twice.
  for (const auto& id : ids) {
    const GifItem* found = nullptr;
    for (const auto& item : copies) {
      if (item.id == id) {
        found = &item;
        break;
      }
    }
    if (!found) {
      result.failures.push_back({id, "GIF not found"});
      continue;
    }
    if (auto trashed = trash_item_file(agent, found->file_path); trashed) {
      result.deleted_ids.push_back(id);
    } else {
      result.failures.push_back({id, std::move(trashed).error()});
    }
  }
  return result;
}

// Ids are written directly between quotes, while error texts pass through the JSON writer because
// they may hold quotes or backslashes. An empty result gives {"deleted_ids":[],"failures":[]}.
std::string delete_duplicates_result_json(const DeleteDuplicatesResult& result) {
  std::string out = "{\"deleted_ids\":[";
  for (std::size_t i = 0; i < result.deleted_ids.size(); ++i) {
    if (i) out.push_back(',');
    out.push_back('"');
    result.deleted_ids[i].append_to(out);
    out.push_back('"');
  }
  out += "],\"failures\":[";
  for (std::size_t i = 0; i < result.failures.size(); ++i) {
    if (i) out.push_back(',');
    out += "{\"id\":\"";
    result.failures[i].id.append_to(out);
    out += "\",\"error\":";
    out += json::to_compact(result.failures[i].error);
    out.push_back('}');
  }
  out += "]}";
  return out;
}

// Both sticker commands share one handler with the flag value fixed here. Only the
// duplicate-management switch is synchronous; it takes no lock and touches no file.
void register_editing_commands(Dispatcher& d) {
  d.add("reindex_gif_derived_data", Mode::Async, reindex_gif_derived_data);
  d.add("update_folder_scan_timestamps", Mode::Async, update_folder_scan_timestamps);
  d.add("rename_folder_display_name", Mode::Async, rename_folder_display_name);
  d.add("mark_as_sticker", Mode::Async, [](Call& c) { return set_sticker(c, true); });
  d.add("unmark_as_sticker", Mode::Async, [](Call& c) { return set_sticker(c, false); });
  d.add("add_all_indexed_stickers", Mode::Async, add_all_indexed_stickers);
  d.add("delete_gif", Mode::Async, delete_gif);
  d.add("delete_duplicate_gifs", Mode::Async, delete_duplicate_gifs, kLibraryArguments);
  d.add("set_duplicate_management_enabled", Mode::Sync, set_duplicate_management_enabled);
}

}  // namespace lk::commands
