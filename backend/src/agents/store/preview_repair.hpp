#pragma once
// The load's repair of preview paths: a library moved from another machine
// or kept by an older version names previews where they no longer are.
#include <optional>
#include <string>
#include <vector>

#include "agents/store/records/gif_item.hpp"
#include "agents/store/store_agent.hpp"

namespace lk::store {

// Re-points each item's preview_path to a preview file of the expected name
// in the current preview folder, else in the first legacy one that has it.
void repair_preview_paths(std::vector<GifItem>& items);

// The preview name the repair looks for: md5(file_path) "-" stem ".png".
std::string repaired_preview_file_name(const std::string& file_path);

// The folders the repair looks in, as they stand (a folder's identity
// changes with every name added to it or taken from it): a repair made
// earlier holds only while these are unchanged.
std::vector<std::optional<ReadAhead::Identity>> preview_folder_identities();

}  // namespace lk::store
