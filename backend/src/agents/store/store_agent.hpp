#pragma once
// The snapshot store: where the library's one file lives, and the routines
// that write it and prepare a loaded snapshot.
#include <filesystem>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/store/file_io.hpp"
#include "agents/store/records/snapshot.hpp"
#include "base/log.hpp"
#include "base/result.hpp"

namespace lk::store {

// A library file read and parsed before anything asked for it, with the
// file's identity (device, inode, size, change times) when it was read.
// Whoever reads ahead may also do the load's later steps: the snapshot made
// ready, its reply rendered into `reply` (from the memory of `bytes`, which
// held `read_bytes`), with what those steps depended on (`depends_on`, the
// identities of the folders they looked in) and the lines they logged, held
// for the load to write.
struct ReadAhead {
  struct Identity {
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t modified_ns = 0, changed_ns = 0;
    bool operator==(const Identity&) const = default;
  };
  Identity identity;
  std::string bytes;
  GifLibrarySnapshot snapshot;
  std::size_t read_bytes = 0;
  std::string reply;
  std::vector<std::optional<Identity>> depends_on;
  lk::log::HeldLines lines;
};

// The identity of whatever stands at `path` (links followed), or none.
std::optional<ReadAhead::Identity> entry_identity(const std::filesystem::path& path);

// What every save and export answers while the latest load has failed.
inline constexpr std::string_view kLibraryNotLoadedError =
    "The library could not be loaded, so it is not saved or exported until it loads; the library file is left as it is";

// What every save answers while the library file is not the one the
// program last loaded or wrote.
inline constexpr std::string_view kLibraryChangedOutsideError =
    "The library file was changed outside Loop Keep, so Loop Keep does not save over it; reload the file or keep Loop Keep's library";

// What the program last saw at the library file's place: the stamp of the
// file it loaded or wrote there, or none when no file stood there.
using SeenFile = std::optional<FileStamp>;

// Holds the snapshot file's full path, fixed at start-up. None when no data
// folder could be found at start-up; every save then fails with
// kNoDataDirError instead of writing to a shared folder.
struct StoreAgent {
  std::optional<std::filesystem::path> snapshot_file;
  // Set when the latest load failed (a file that could not be read or
  // parsed, a link to a drive not mounted, a broken legacy file): the
  // library in memory is then not the file's, so no save may write it and
  // no export may pass it off as the library, until a load succeeds. Only
  // the import that replaces the library writes meanwhile
  // (save_replacing_unreadable_snapshot). Guarded by the store lock.
  bool load_failed = false;
  // The first load's read, done ahead at start-up (read_snapshot_ahead);
  // taken, or let go, by that load. Guarded by the store lock.
  std::optional<ReadAhead> read_ahead{};
  bool read_ahead_over = false;
  // What the latest load read, or the latest save wrote, at the file's
  // place; unset before the first load. Every save compares the file with
  // it first, so that a file another program put there (a restored backup,
  // a sync tool) is never saved over unseen. Guarded by the store lock.
  std::optional<SeenFile> seen_file{};
  // Set (and logged) when a save found the file changed since; cleared by a
  // load or by a save over the changed file.
  bool changed_outside = false;
};

// Reads and parses the agent's file, when it is a regular file within
// `max_bytes`, before the first load asks for it (under the store lock):
// at start-up that work runs while the windows are being made. Does nothing
// once a load has begun; a file it cannot read or parse is left to the load,
// which reads it again and says why.
void read_snapshot_ahead(StoreAgent& agent, std::size_t max_bytes);

// What read_snapshot_ahead read, if the file is still the one it read; in
// any case nothing is read ahead any more (under the store lock).
std::optional<ReadAhead> take_read_ahead(StoreAgent& agent);

// Called by the load under the store lock; a load that succeeded says what
// it read (none: no file stood there).
void note_load_failed(StoreAgent& agent);
void note_snapshot_loaded(StoreAgent& agent, SeenFile read);

// Fails with kLibraryNotLoadedError while the latest load has failed (under
// the store lock): every save passes through it, and so does the export.
Status refuse_while_load_failed(const StoreAgent& agent);

// Fails with kLibraryChangedOutsideError when the file at the agent's place
// is not the one it last loaded or wrote: another file, or the same one
// written since (under the store lock). A file gone since, or what is no
// regular file, is no change: a write loses nothing there.
Status refuse_over_changed_file(StoreAgent& agent);

// Both refusals, as every save meets them; commands that would first act
// outside the library file (the Trash, previews, a download, the
// clipboard) ask before they do.
Status refuse_library_write(StoreAgent& agent);

// roaming folder / "Loop Keep" / "gif-library-snapshot.json", or none.
std::optional<std::filesystem::path> snapshot_path();

// The first of roaming / "LoopKeep" / file and roaming / "Loop Keep Dev" /
// file that exists, printing one "[StoreAgent] Checking legacy snapshot
// path: " line before each candidate it tests.
std::optional<std::filesystem::path> legacy_snapshot_paths();

// The snapshot's pretty JSON text (two-space indent, no final line feed),
// as written to the snapshot file and to export files. Fails only when a
// text in the snapshot is not valid UTF-8: such a file could not be read
// back, so nothing is rendered.
Result<std::string> write_snapshot_json_pretty(const GifLibrarySnapshot& snapshot);

// Writes the whole snapshot to the agent's file: creates the missing
// folders (mode 0700), renders, then replaces the file atomically. The
// caller holds the store lock for the whole save. On failure the previous
// file is left whole and the error text is the system's own. Refused, with
// nothing written, while the latest load has failed and while the file was
// changed outside the program (refuse_library_write).
Status save_snapshot_file(StoreAgent& agent, const GifLibrarySnapshot& snapshot);

// The save the user chose over a library file changed outside the program:
// the file that stands there is kept beside as "<file>.outside-<UTC time>"
// (as an unreadable one is, below) and the snapshot written in its place.
// Returns the kept file's path; none when the file had not changed after
// all (a plain save). Refused while the latest load has failed.
Result<std::optional<std::filesystem::path>> save_over_changed_file(StoreAgent& agent,
                                                                   const GifLibrarySnapshot& snapshot);

// Writes the snapshot beside the library file, as "<file>.unsaved-<UTC
// time>", never over anything: where the program's library goes when it
// ends while the file was changed outside it. Returns the new file's path.
// Refused while the latest load has failed.
Result<std::filesystem::path> keep_snapshot_beside(StoreAgent& agent, const GifLibrarySnapshot& snapshot);

// The save of an import that replaces the whole library, the one way out
// of a failed load: the file that could not be read is kept beside as
// "<file>.corrupt-<UTC time>" and the snapshot written in its place, after
// which the library is the file's again. A link at the file's place is
// followed: the file it leads to is kept in its own folder and the link
// stays; a link that leads nowhere (a drive not mounted) is refused and
// left as it is. Returns the kept file's path; none when no load had
// failed or nothing stood there (a broken legacy file stays where it is).
Result<std::optional<std::filesystem::path>> save_replacing_unreadable_snapshot(StoreAgent& agent,
                                                                                const GifLibrarySnapshot& snapshot);

namespace testing {
// Saves of libraries of at least `from_items` items render the items in
// parts of `part_items` on several threads (by default from 4,000 items in
// parts of 1,000); {0, 0} restores that. Not while a save runs.
void set_snapshot_parts(std::size_t from_items, std::size_t part_items);
}  // namespace testing

// Removes, in place and keeping the order of the rest, every indexed folder
// that lies inside the application's own data folders.
void remove_app_data_folders(GifLibrarySnapshot& snapshot);

// Sets version V2 and removes the application's data folders.
GifLibrarySnapshot upgrade_snapshot(GifLibrarySnapshot snapshot);

}  // namespace lk::store
