#pragma once
// The snapshot store: where the library's one file lives, and the routines
// that write it and prepare a loaded snapshot.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "agents/store/status.hpp"

namespace lk::store {

struct GifLibrarySnapshot;

// Holds the snapshot file's full path, fixed at start-up. None when no data
// folder could be found at start-up; every save then fails with
// kNoDataDirError instead of writing to a shared folder.
struct StoreAgent {
  std::optional<std::filesystem::path> snapshot_file;
};

// roaming folder / "Loop Keep" / "gif-library-snapshot.json", or none.
std::optional<std::filesystem::path> snapshot_path();

// The first of roaming / "LoopKeep" / file and roaming / "Loop Keep Dev" /
// file that exists, printing one "[StoreAgent] Checking legacy snapshot
// path: " line before each candidate it tests.
std::optional<std::filesystem::path> legacy_snapshot_paths();

// Writes one diagnostic line to standard output, prefixed "[StoreAgent] ",
// in one piece so that lines of concurrent commands do not interleave.
void store_log(std::string_view text);

}  // namespace lk::store
