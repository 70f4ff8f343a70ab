#pragma once
// New library items and the indexing pass that completes unindexed ones,
// with the progress record both progress events carry.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

// Sends an event with a JSON payload to every page; false when it could not.
using EventSender = std::function<bool(std::string_view event, std::string payload_json)>;

// The indexing events as JSON through `send`; a failed send is ignored. For
// every command that runs an indexing pass.
ProgressEmitter progress_emitter(EventSender send);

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

// The per-file work of an indexing run (metadata, preview, transparency),
// done ahead for several files at once on the worker pool while the run
// takes the files strictly in their order: take(i) returns file i's results
// and writes its log lines and puts its preview in place only then, so the
// run's events, lines and results are those of a one-after-another pass.
// No file is started once `cancel` is set; previews staged for files never
// taken are removed. When the run has put any new preview in place, their
// file system is synced once when this object goes.
class FileWorkAhead {
 public:
  struct Options {
    bool metadata = true;
    bool transparency = true;
  };
  struct Done {
    media::MediaMetadata metadata;  // unset unless asked for
    lk::Result<std::string> preview;
    std::optional<bool> has_transparency;  // unset unless asked for
  };

  FileWorkAhead(std::vector<std::string> paths, std::string preview_folder, CancelFlag cancel, Options options);
  ~FileWorkAhead();
  FileWorkAhead(const FileWorkAhead&) = delete;
  FileWorkAhead& operator=(const FileWorkAhead&) = delete;

  // Call with i = 0, 1, 2 … in turn.
  Done take(std::size_t i);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The preview folder, created with its parents; the path or the error text.
lk::Result<std::string> ensure_preview_dir();

// A file size as the item stores it.
std::int64_t stored_size(std::uint64_t size);

}  // namespace lk::indexer
