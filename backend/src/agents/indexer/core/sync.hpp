#pragma once
// Reconciling the library's items with what a full walk found: known,
// changed, new, gone and moved files, and the reply records of the sync and
// scan commands.
#include <optional>
#include <string>
#include <vector>

#include "agents/indexer/core/walk.hpp"
#include "agents/store/records/gif_item.hpp"
#include "agents/store/records/indexed_folder.hpp"
#include "record/json.hpp"

namespace lk::indexer {

struct ScannedFileWithPreview {
  ScannedFile file;
  std::optional<std::string> preview_path;
};

struct MovedGif {
  json::Uuid id;
  std::string from_path;
  std::string to_path;
  friend bool operator==(const MovedGif&, const MovedGif&) = default;
};

struct IndexChanges {
  std::vector<store::GifItem> added;
  std::vector<store::GifItem> removed;
  std::vector<MovedGif> moved;
  std::vector<store::GifItem> updated;
};

// A walked library folder that could not be read whole, and why, in the
// words its stored error uses.
struct UnreadFolder {
  json::Uuid id;
  std::string path;
  std::string error;
};

struct IndexSyncResult {
  std::vector<store::GifItem> items;
  IndexChanges changes;
  // Only from the commands whose callers report the folders a pass could not
  // read (the refresh and the scan of added folders); left out of the reply
  // elsewhere.
  std::optional<std::vector<UnreadFolder>> unread_folders;
};

const json::Record<MovedGif>& json_record(const MovedGif*);
const json::Record<IndexChanges>& json_record(const IndexChanges*);
const json::Record<UnreadFolder>& json_record(const UnreadFolder*);
const json::Record<IndexSyncResult>& json_record(const IndexSyncResult*);

std::string serialize_moved_gif(const MovedGif& m);
std::string serialize_index_changes(const IndexChanges& c);
std::string serialize_index_sync_result(const IndexSyncResult& r);

// The lower-cased name, "|" and the size in decimal.
std::string move_key(std::string_view file_name, std::int64_t file_size);

// Takes the existing items over: unchanged ones move into the result
// instead of being copied, so a sync of an unchanged library copies no item.
// A caller that keeps its items passes a copy, where it shows.
IndexSyncResult sync_folder_items(std::vector<store::GifItem>&& existing,
                                  const std::vector<ScannedFileWithPreview>& scanned);

// Whether an item's file lives in the application's own folders (imported
// GIFs): no walk visits it, so no sync may report it gone.
bool is_imported_item(const store::GifItem& item);

// sync_folder_items for the sync commands: the items of `existing` that the
// walk did not find and whose files it cannot vouch are gone (imported
// files, and what `coverage` says it did not read whole of the walked
// `folders`) are neither removed nor dropped; they stay in `items` after the
// walked ones, in their order. Such an item whose file turns up elsewhere
// in the walk (a new file with its name and size) is moved there all the
// same, as any gone item is.
IndexSyncResult sync_keeping_unseen(std::vector<store::GifItem> existing,
                                    const std::vector<ScannedFileWithPreview>& scanned, const WalkCoverage& coverage,
                                    const std::vector<store::IndexedFolder>& folders);

}  // namespace lk::indexer
