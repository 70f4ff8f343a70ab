#pragma once
// File operations of the store: folder creation, whole-file reads and the
// atomic replacement of a file. Errors carry the system's own text.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace lk::store {

// Creates `folder` and every missing ancestor, each with mode 0700. A folder
// that already exists is no error; anything else standing there is.
Status create_folder_all(const std::filesystem::path& folder);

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
};

// Replaces the content of `target` with `bytes` so that a reader, or the
// file after a crash, shows either the old content whole or the new one:
// a temporary file in the same folder (created exclusively, its name
// starting with ".") is written, synced and renamed over the target, then
// the folder is synced. The temporary file is removed on every failure. A
// symbolic link at the target is followed, so the file it points to is the
// one replaced.
Status write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                             const AtomicWrite& how = {});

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

// The refusal read_regular_file gives when something other than a regular
// file stands at `path` (symbolic links followed); none when a regular file
// or nothing is there.
std::optional<std::string> refuse_non_regular(const std::filesystem::path& path);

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
