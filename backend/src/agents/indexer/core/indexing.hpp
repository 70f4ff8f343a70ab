#pragma once
// New library items and the indexing pass that completes unindexed ones,
// with the progress record both progress events carry.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agents/indexer/agent/indexer_agent.hpp"
#include "agents/indexer/core/walk.hpp"
#include "agents/indexer/media/media.hpp"
#include "agents/store/records/gif_item.hpp"
#include "record/json.hpp"

namespace lk::indexer {

struct IndexingProgress {
  std::uint32_t current_count = 0;
  std::uint32_t total_count = 0;
  std::string current_folder;
  std::optional<std::string> current_file;  // written as null when unset

  friend bool operator==(const IndexingProgress&, const IndexingProgress&) = default;
};
const json::Record<IndexingProgress>& json_record(const IndexingProgress*);

store::GifItem new_indexed_gif_item(std::string file_path, std::string file_name, std::uint64_t file_size,
                                    std::string title, const media::MediaMetadata& metadata);
store::GifItem new_unindexed_gif_item(std::string file_path, std::string file_name, std::uint64_t file_size,
                                      std::string title);

std::vector<store::GifItem> collect_unindexed_items(const std::vector<store::GifItem>& items);

// The whole list with its unindexed items read, previewed, tested and marked
// indexed; a cancel ends the pass early and is not an error. Fails only when
// the preview folder cannot be resolved or created.
lk::Result<std::vector<store::GifItem>> index_items_with_progress(const CancelFlag& cancel,
                                                                  const std::vector<store::GifItem>& items,
                                                                  const ProgressEmitter& emit);

// The preview folder, created with its parents; the path or the error text.
lk::Result<std::string> ensure_preview_dir();

// A file size as the item stores it.
std::int64_t stored_size(std::uint64_t size);

}  // namespace lk::indexer
