#pragma once
// The commands that edit the library in place and save it themselves:
// derived-data reindexing, folder scan times and display names, sticker
// flags, single-item and duplicate deletion, and the duplicate-management
// switch.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/store/records/gif_item.hpp"
#include "base/result.hpp"
#include "record/json.hpp"

namespace lk::commands {

class Dispatcher;
struct DeletionAgent;

// reindex_gif_derived_data, update_folder_scan_timestamps,
// rename_folder_display_name, mark_as_sticker, unmark_as_sticker,
// add_all_indexed_stickers, delete_gif, delete_duplicate_gifs (async) and
// set_duplicate_management_enabled (sync).
void register_editing_commands(Dispatcher& d);

// The identifiers in order, or the parser's description of the first text
// that is not a UUID.
struct ParsedIds {
  std::vector<json::Uuid> ids;
  std::optional<std::string> error;
};
ParsedIds parse_folder_ids(const std::vector<std::string>& texts);

// Number of Unicode code points of well-formed UTF-8 text.
std::size_t code_point_count(std::string_view utf8);

// Sends one stored item's file to the trash. Success means the file is in
// the trash or was already gone. It counts as already gone only when the
// system says it does not exist (ENOENT, or a path component that is not a
// folder); any other error reading its metadata is a failure with the
// system's text, so an unreachable share never loses its items. A path
// holding a NUL byte is a failure before anything is looked at. Otherwise
// desktop::trash_if_exists. The caller holds the deletion agent's lock.
Status trash_item_file(const DeletionAgent& agent, const std::string& path);

// One copy per id that has an item (the first such item), in id order.
std::vector<store::GifItem> collect_gif_items_by_ids(const std::vector<json::Uuid>& ids,
                                                     const std::vector<store::GifItem>& gifs);

struct DeleteFailure {
  json::Uuid id;
  std::string error;
};
struct DeleteDuplicatesResult {
  std::vector<json::Uuid> deleted_ids;
  std::vector<DeleteFailure> failures;
};

// Each requested id in order gives one entry in one of the two lists.
DeleteDuplicatesResult delete_gifs_by_ids(const DeletionAgent& agent, const std::vector<json::Uuid>& ids,
                                          const std::vector<store::GifItem>& copies);

std::string delete_duplicates_result_json(const DeleteDuplicatesResult& result);

}  // namespace lk::commands
