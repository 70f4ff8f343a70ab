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
#include "agents/indexer/core/coverage.hpp"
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

// The full and progress walks tell `coverage`, when given, what they read
// whole (the fast walk its own), for the callers that decide which items are
// gone.
lk::Result<std::vector<ScannedFile>> full_scan_blocking(const std::vector<store::IndexedFolder>& folders,
                                                        const CancelFlag& cancel, WalkCoverage* coverage = nullptr);

lk::Result<std::vector<ScannedFile>> scan_with_progress_blocking(const ProgressEmitter& emit,
                                                                 const std::vector<store::IndexedFolder>& folders,
                                                                 const CancelFlag& cancel,
                                                                 WalkCoverage* coverage = nullptr);

// The fast walk's outcome, with what it read whole, for callers that must
// keep the items of what was not reachable this time.
struct FastScan {
  std::vector<store::GifItem> items;
  WalkCoverage coverage;
};

// `coverage` starts the outcome's coverage (coverage_with_devices, for a
// walk that compares the drives with the device record).
lk::Result<FastScan> fast_scan_blocking(const std::vector<store::IndexedFolder>& folders, const CancelFlag& cancel,
                                        WalkCoverage coverage = {});

// fast_scan_blocking behind a failure boundary: anything the walk throws
// becomes the error text.
lk::Result<FastScan> run_fast_scan(std::vector<store::IndexedFolder> folders, CancelFlag cancel,
                                   WalkCoverage coverage = {});

lk::Result<std::vector<NewFileCandidate>> collect_new_files_blocking(const std::vector<store::IndexedFolder>& folders,
                                                                     const CancelFlag& cancel, const PathSet& known,
                                                                     WalkCoverage* coverage = nullptr);

bool has_new_gifs_scan(const std::vector<store::IndexedFolder>& folders, const PathSet& known);

// Whether `path` lies inside `folder`, whole components compared on the
// texts as given (no file-system access).
bool path_text_is_under(std::string_view path, std::string_view folder);

// ---- Test hook -----------------------------------------------------------

// Called at the points where the walks and indexing passes test the cancel
// flag: stage "walk" after each collected file, "new_file" and "index"
// after each file's progress event; and stage "folder" right before a walk
// opens a sub-folder it listed. Lets tests cancel, or change the tree, at an
// exact point. Not for production use; empty to remove.
using TestHook = std::function<void(const char* stage, const std::string& path)>;
void set_test_hook(TestHook hook);
void run_test_hook(const char* stage, const std::string& path);

namespace testing {
// Makes the listing of a folder fail: called before each entry a walk reads
// from an open folder (its path text as the walk made it, and how many
// entries it has read of it), an errno value other than 0 ends that listing
// with that error. Not for production use; empty to remove.
using ListingFault = std::function<int(const std::string& folder, std::size_t entries_read)>;
void set_listing_fault(ListingFault fault);
}  // namespace testing

}  // namespace lk::indexer
