#pragma once
// File operations of the store: folder creation, whole-file reads and the
// atomic replacement of a file. Errors carry the system's own text.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.hpp"

namespace lk::store {

// Creates `folder` and every missing ancestor, each with mode 0700. A folder
// that already exists is no error; anything else standing there is.
Status create_folder_all(const std::filesystem::path& folder);

// What tells one file, and one content of it, from another without reading
// it: its device, inode, size and modification time. A file replaced (even
// by a copy of itself) has another inode; one written in place, another
// size or time.
struct FileStamp {
  std::uint64_t device = 0, inode = 0, size = 0;
  std::int64_t modified_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

// The stamp of the regular file at `path` (links followed); none when no
// regular file stands there, or it cannot be looked at.
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);

// How write_file_atomically treats the file it writes.
struct AtomicWrite {
  // Keep whatever already stands at the target (a file, a folder, a link)
  // and count the write as done, instead of replacing it: for files that
  // never change once written, which two writers may race to create.
  bool keep_existing = false;
  // The new file's permission bits, set exactly.
  unsigned mode = 0600;
  // Sync the folder after the rename, so that the new name survives a crash
  // too; files that are simply made again when lost can skip it.
  bool sync_folder = true;
  // Sync the content before the rename. Only for writers that make many
  // files in a run and sync their file system once at its end.
  bool sync_file = true;
  // Release the storage of a large replaced file (kReleaseLaterFrom bytes
  // or more) on a thread of its own once the call returns, instead of in
  // the rename: it stays, until then, under a temporary name of ours beside
  // the target (which remove_stale_temporary_files removes should the
  // process end first). For the library's own file, which is replaced on
  // every save.
  bool release_old_later = false;
  // Given: set to the new file's stamp once it is written, before it is
  // renamed into place (which keeps the stamp).
  FileStamp* written = nullptr;
};
inline constexpr std::size_t kReleaseLaterFrom = std::size_t{8} << 20;

// Replaces the content of `target` with `bytes` so that a reader, or the
// file after a crash, shows either the old content whole or the new one:
// a temporary file in the same folder (created exclusively, its name
// starting with ".") is written, synced and renamed over the target, then
// the folder is synced. The temporary file is removed on every failure. A
// symbolic link at the target is followed, so the file it points to is the
// one replaced.
Status write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                             const AtomicWrite& how = {});

// Content handed over in pieces, for content made while it is written: the
// source passes each piece, in order, to `write` and returns the first
// failure, its own or one `write` gave (after which it writes no more).
using PieceSink = std::function<Status(std::string_view piece)>;
using PieceSource = std::function<Status(const PieceSink& write)>;
// write_file_atomically with the content from `source`; a failure of the
// source leaves the target as it was, like any other.
Status write_file_atomically(const std::filesystem::path& target, const PieceSource& source,
                             const AtomicWrite& how = {});

// Where a write of a file the user named goes, held open: the folder
// (O_PATH) and the name in it. A path's folder is opened once, links in it
// followed; a link at the name is followed too, link by link, each relative
// to the folder it lies in. Whatever then happens to the path (a folder
// swapped for a link elsewhere), a write through the place goes into the
// folder that was opened, which its caller can judge first.
class WritePlace {
 public:
  WritePlace(int folder, std::string name) : folder_(folder), name_(std::move(name)) {}
  WritePlace(WritePlace&& other) noexcept : folder_(std::exchange(other.folder_, -1)), name_(std::move(other.name_)) {}
  WritePlace& operator=(WritePlace&& other) noexcept;
  WritePlace(const WritePlace&) = delete;
  WritePlace& operator=(const WritePlace&) = delete;
  ~WritePlace();
  int folder() const { return folder_; }
  const std::string& name() const { return name_; }

 private:
  int folder_;
  std::string name_;
};

// The place of an absolute `path`; fails with the system's text when its
// folder cannot be opened, and when the path names no file ("the path names
// a folder, not a regular file").
Result<WritePlace> open_write_place(const std::filesystem::path& path);

// Fails as refuse_non_regular does when something other than a regular file
// stands at the place's name; a link there (put in its place since it was
// opened) is replaced, not followed.
Status refuse_non_regular_at(const WritePlace& place);

// write_file_atomically into `place`: the temporary file is made in the
// place's folder and renamed over its name there, by descriptor (openat,
// renameat), never by path.
Status write_file_atomically_at(const WritePlace& place, std::string_view bytes);

// The two halves of write_file_atomically, for files written ahead and made
// visible later, in an order of their own: write_temporary writes `bytes`
// to a new hidden temporary file beside `target` (no link at `target` is
// followed) and returns its path; publish_temporary renames it into place
// as `how` says and removes it whenever it is not moved (failure, or a kept
// existing file). A temporary file that is never published is the caller's
// to remove.
Result<std::filesystem::path> write_temporary(const std::filesystem::path& target, std::string_view bytes,
                                             const AtomicWrite& how = {});
Result<std::filesystem::path> write_temporary(const std::filesystem::path& target, const PieceSource& source,
                                             const AtomicWrite& how = {});
Status publish_temporary(const std::filesystem::path& temp, const std::filesystem::path& target,
                         const AtomicWrite& how = {});

// "<path>.<kind>-<UTC time>", with "-2", "-3" … added while that name is
// taken: where a file is kept beside its place for the user to look at
// ("corrupt" for a thing that cannot be used).
std::filesystem::path aside_name(const std::filesystem::path& path, std::string_view kind);
inline std::filesystem::path corrupt_aside_name(const std::filesystem::path& path) { return aside_name(path, "corrupt"); }

// Puts whatever stands at `path` (a file, a folder, a link, a named pipe)
// aside as "<path>.corrupt-<UTC time>", with "-2", "-3" … added while that
// name is taken, so that something new can be made at `path` while the old
// one stays for the user to look at. The new name, or nothing when nothing
// stood there; a failure carries the system's text.
Result<std::optional<std::filesystem::path>> move_aside_as_corrupt(const std::filesystem::path& path);

// Syncs a folder, so that renames in it survive a crash.
Status sync_folder(const std::filesystem::path& folder);
// Syncs the whole file system that holds `folder` (content and names of
// every file written there): one sync for a run that wrote many files
// without syncing each.
Status sync_file_system_of(const std::filesystem::path& folder);

// Reads an open file from its current offset to its end, at most `limit`
// bytes: a longer file fails with kFileTooLarge, before anything is read
// when its size is known up front.
inline constexpr std::string_view kFileTooLarge = "File exceeds the memory limit";
Result<std::string> read_to_end(int fd, std::size_t limit = SIZE_MAX);

// Reads a whole file.
Result<std::string> read_whole_file(const std::filesystem::path& file);

// Reads a whole file that the user named: only a regular file of at most
// `max_bytes`. A folder, named pipe, device or socket at the path fails
// ("the path names a named pipe, not a regular file") without being read or
// blocked on, and so does a larger file ("the file is larger than N MiB"),
// before a byte is read.
Result<std::string> read_regular_file(const std::filesystem::path& file, std::size_t max_bytes);

// Fails with the refusal read_regular_file gives when something other than
// a regular file stands at `path` (symbolic links followed); succeeds when a
// regular file or nothing is there.
Status refuse_non_regular(const std::filesystem::path& path);

// Removes what write_file_atomically leaves for `target` when the process
// ends between writing and renaming: regular files of ours named
// "." + its name + ".tmp-" + 12 hexadecimal digits in its folder, nothing
// else. Call it only while no write of that target can be running. Returns
// how many were removed.
std::size_t remove_stale_temporary_files(const std::filesystem::path& target);

namespace testing {

// The steps of write_file_atomically (and the folder creation before it) at
// which a test can make the operation fail with a chosen errno.
enum class FileStep { CreateFolder, CreateTemp, Write, Sync, Rename, SyncFolder };

// Makes the next operations fail at `step` with `error_number` until
// cleared with std::nullopt. Only for tests; not thread-safe against
// saves running at the same time.
void inject_file_fault(std::optional<FileStep> step, int error_number = 5 /* EIO */);

}  // namespace testing

}  // namespace lk::store
