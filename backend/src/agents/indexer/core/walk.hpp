#pragma once
// The folder walks: which files of the library folders are collected, in
// which order, with which cancellation points and log lines. All of them are
// blocking routines; callers run them on the command's own worker thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "agents/indexer/agent/indexer_agent.hpp"
#include "agents/store/records/gif_item.hpp"
#include "agents/store/records/indexed_folder.hpp"
#include "base/result.hpp"

namespace lk::indexer {

struct IndexingProgress;

// One file of a full or progress walk.
struct ScannedFile {
  std::string file_type;
  std::string file_path;
  std::string file_name;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  std::optional<std::uint32_t> frame_count;
  std::optional<std::uint32_t> duration_ms;
  std::uint64_t file_size = 0;
};

// One file not yet in the library.
struct NewFileCandidate {
  std::string path;
  std::string name;
  std::uint64_t size = 0;
};

using PathSet = std::unordered_set<std::string>;
// Sends one progress event ("indexing_progress" / "indexing_complete").
using ProgressEmitter = std::function<void(const char* event, const IndexingProgress& progress)>;

inline constexpr const char* kIndexingCancelled = "Indexing cancelled";
inline constexpr const char* kScanningCancelled = "Scanning cancelled";

lk::Result<std::vector<ScannedFile>> full_scan_blocking(const std::vector<store::IndexedFolder>& folders,
                                                        const CancelFlag& cancel);

lk::Result<std::vector<ScannedFile>> scan_with_progress_blocking(const ProgressEmitter& emit,
                                                                 const std::vector<store::IndexedFolder>& folders,
                                                                 const CancelFlag& cancel);

// The fast walk's outcome, with the folders whose root could not be read
// (index into the folder list and why), for callers that must keep the items
// of a folder that is unreachable this time.
struct FastScan {
  std::vector<store::GifItem> items;
  std::vector<std::pair<std::size_t, std::string>> unreadable_folders;
};

lk::Result<FastScan> fast_scan_blocking(const std::vector<store::IndexedFolder>& folders, const CancelFlag& cancel);

// fast_scan_blocking behind a failure boundary: anything the walk throws
// becomes the error text.
lk::Result<FastScan> run_fast_scan(std::vector<store::IndexedFolder> folders, CancelFlag cancel);

lk::Result<std::vector<NewFileCandidate>> collect_new_files_blocking(const std::vector<store::IndexedFolder>& folders,
                                                                     const CancelFlag& cancel, const PathSet& known);

bool has_new_gifs_scan(const std::vector<store::IndexedFolder>& folders, const PathSet& known);

// Whether `path` lies inside `folder`, whole components compared on the
// texts as given (no file-system access).
bool path_text_is_under(std::string_view path, std::string_view folder);

// ---- Test hook -----------------------------------------------------------

// Called at the points where the walks and indexing passes test the cancel
// flag: stage "walk" after each collected file, "new_file" and "index"
// after each file's progress event. Lets tests cancel at an exact point.
// Not for production use; empty to remove.
using TestHook = std::function<void(const char* stage, const std::string& path)>;
void set_test_hook(TestHook hook);
void run_test_hook(const char* stage, const std::string& path);

}  // namespace lk::indexer
