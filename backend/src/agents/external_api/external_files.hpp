#pragma once
// The files that downloaded external GIFs become: the import's file in the
// imports folder under a name of its own, the clipboard copy's file in a
// private folder, the names both are given, and what an import takes over
// from the provider's item (tags, sticker flag).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace lk::external {

// Every character (Unicode scalar value) that is not an ASCII letter or
// digit becomes one "_": the result is a safe piece of a file name, with as
// many characters as the input. A malformed byte counts as one character.
std::string sanitize_file_name(std::string_view text);
// Appends the sanitised characters of `text` to `out`.
void sanitize_file_name_chars(std::string_view text, std::string& out);

// ---- Imports ------------------------------------------------------------

inline constexpr std::string_view kImportsFolder = "imports";
inline constexpr std::string_view kNoAppDataDir = "Could not determine app data directory";
inline constexpr std::string_view kImportDirFailedPrefix = "Failed to create imports directory: ";
inline constexpr std::string_view kImportFailedPrefix = "Failed to import GIF file: ";
// Names tried for one import before giving up: base.gif, base_1.gif, …
inline constexpr int kMaxImportNames = 100'000;

// roaming data folder / "Loop Keep" / "imports", created (0700) with its
// missing parents. A folder whose path is not valid UTF-8 is refused with
// the import's write-error text before anything is created: an item's path
// is text, and a path with replacement characters would name no file.
lk::Result<std::filesystem::path> ensure_imports_folder();

// "<sanitised provider>_<sanitised id>".
std::string import_base_name(std::string_view provider, std::string_view external_id);

struct StoredFile {
  std::filesystem::path path;
  std::string file_name;
};

// Creates the first free name of base + extension, base_1 + extension, …
// in `folder` exclusively (an existing entry of that name, a dangling link
// included, is never written through) and writes `bytes` to it. Fails with
// "Failed to import GIF file: " and the system's text, or "no free file
// name" after `max_names` names; a file that could not be written whole is
// removed.
lk::Result<StoredFile> store_import_file(const std::filesystem::path& folder, std::string_view base,
                                         std::string_view extension, std::string_view bytes,
                                         int max_names = kMaxImportNames);

// ["downloaded"], then the first eight of the provider's tags, each trimmed
// and lower-cased, leaving out empty ones and repeats.
std::vector<std::string> import_tags(const std::vector<std::string>& provider_tags);

// True when the content type, trimmed and with its ASCII letters
// lower-cased, is "stickers".
bool is_sticker_content_type(const std::optional<std::string>& content_type);

// ---- Clipboard copies ---------------------------------------------------

inline constexpr std::string_view kTempWriteFailedPrefix = "Failed to write temporary GIF file: ";
inline constexpr std::string_view kTempMetadataFailedPrefix = "Failed to read temporary GIF metadata: ";
// Copies older than this are removed at start-up.
inline constexpr std::chrono::hours kClipboardCopyMaxAge{24};

// "loop-keep-external-copy-<sanitised provider>-<sanitised id>.gif": the
// name a chat shows for the pasted file.
std::string clipboard_copy_name(std::string_view provider, std::string_view external_id);

// Where clipboard copies live, private to this user: $XDG_RUNTIME_DIR /
// "Loop Keep" / "clipboard" when XDG_RUNTIME_DIR is an absolute path, else
// the roaming data folder / "Loop Keep" / "clipboard". None when neither
// can be found.
std::optional<std::filesystem::path> clipboard_copy_folder();

// A copy written under a name of its own in the private folder, waiting to
// be given its final name (publish_clipboard_copy). Removes its file when
// it goes, unless published.
class PendingCopy {
 public:
  PendingCopy(std::filesystem::path temp, std::filesystem::path final_path);
  PendingCopy(PendingCopy&& other) noexcept;
  PendingCopy& operator=(PendingCopy&&) = delete;
  ~PendingCopy();

  const std::filesystem::path& final_path() const { return final_; }
  std::uint64_t size() const { return size_; }

  // Renames the file to its final name, replacing an earlier copy of the
  // same item. The text of a failure is the write-error text.
  lk::Status publish();
  // Removes the published file again (after the clipboard refused it).
  void withdraw();

 private:
  friend lk::Result<PendingCopy> write_clipboard_copy(std::string_view file_name, std::string_view bytes);
  std::filesystem::path temp_;
  std::filesystem::path final_;
  std::uint64_t size_ = 0;
  bool done_ = false;
};

// Creates the private folder (0700; one of ours whose mode was widened is
// narrowed again, one that is not ours, or not a folder, is refused) and
// writes `bytes` to a new file of a unique name in it. Texts: "Failed to
// write temporary GIF file: " or "Failed to read temporary GIF metadata: "
// and the system's text; a folder path that is not valid UTF-8 is refused
// with the former. A partly written file is removed.
lk::Result<PendingCopy> write_clipboard_copy(std::string_view file_name, std::string_view bytes);

// Removes the regular files in the clipboard folders (both places) last
// changed longer than `max_age` ago; creates nothing. Returns how many.
std::size_t remove_old_clipboard_copies(std::chrono::seconds max_age = kClipboardCopyMaxAge);

}  // namespace lk::external
