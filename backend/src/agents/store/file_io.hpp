#pragma once
// File operations of the store: folder creation, whole-file reads and the
// atomic replacement of a file. Errors carry the system's own text.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "agents/store/status.hpp"

namespace lk::store {

// The system's text for an errno value, with its number, as in
// "No such file or directory (os error 2)".
std::string io_error_text(int error_number);

// Creates `folder` and every missing ancestor, each with mode 0700. A folder
// that already exists is no error; anything else standing there is.
Status create_folder_all(const std::filesystem::path& folder);

// Replaces the content of `target` with `bytes` so that a reader, or the
// file after a crash, shows either the old content whole or the new one:
// a temporary file in the same folder (created exclusively, mode 0600) is
// written, synced and renamed over the target, then the folder is synced.
// The temporary file is removed on every failure. A symbolic link at the
// target is followed, so the file it points to is the one replaced.
Status write_file_atomically(const std::filesystem::path& target, std::string_view bytes);

// Reads a whole file.
Result<std::string> read_whole_file(const std::filesystem::path& file);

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
