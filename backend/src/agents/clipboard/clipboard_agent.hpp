#pragma once
// The clipboard agent's operations: checking library files and putting them
// on the clipboard as a file list. The caller holds the clipboard agent's
// lock for the whole call, which serialises every clipboard write.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace lk::clipboard {

// 50 × 1,048,576 bytes: the largest file put on the clipboard.
inline constexpr std::int64_t kDefaultMaxFileSize = 52'428'800;

// The agent's state, behind its lock in the commands' state.
struct ClipboardAgent {
  std::optional<std::uint64_t> max_file_size = static_cast<std::uint64_t>(kDefaultMaxFileSize);

  // The limit as the copy routines take it: none, or at most the largest
  // signed size.
  std::optional<std::int64_t> size_limit() const;
};

struct ClipboardError {
  enum class Kind { FileMissing, TooLarge, ReadFailed };
  Kind kind = Kind::ReadFailed;
  std::string text;         // FileMissing, ReadFailed
  std::int64_t size = 0;    // TooLarge
  std::int64_t limit = 0;   // TooLarge

  static ClipboardError file_missing(std::string text) { return {Kind::FileMissing, std::move(text)}; }
  static ClipboardError read_failed(std::string text) { return {Kind::ReadFailed, std::move(text)}; }
  static ClipboardError too_large(std::int64_t size, std::int64_t limit) {
    return {Kind::TooLarge, {}, size, limit};
  }

  // What the commands reply: "File missing: {}", "GIF is too large ({}
  // bytes); limit is {} bytes", "Read failed: {}".
  std::string display() const;
};

inline constexpr const char* kNoValidFiles = "No valid files to copy";

// Puts a list of paths on the clipboard; a failure carries the clipboard's
// error text. The desktop clipboard unless a test says otherwise.
using FileListWriter = std::function<Status(const std::vector<std::string>&)>;
FileListWriter desktop_clipboard();

// One file: its path must hold no NUL byte ("Read failed: the path holds a
// NUL byte"), and the file must exist (links followed), be at most `limit`
// bytes when a limit is given, and be readable whole; then its final path
// (resolved while the file is still open from the read) is the clipboard's
// only entry. A file that no longer has that path once it is read (renamed
// or removed meanwhile) fails as the read ("Read failed: " and the system's
// text), never as the clipboard. Blocking.
std::optional<ClipboardError> copy_file_to_clipboard(std::optional<std::int64_t> limit,
                                                     const std::string& path,
                                                     const FileListWriter& write = desktop_clipboard());

struct CopyCandidate {
  std::string id;    // the item's id as text
  std::string path;  // its file_path
};

struct CopyFilesResult {
  std::vector<std::string> ids;  // of the candidates that qualified, in order
  std::optional<ClipboardError> error;
};

// Several files: those that exist and are within the limit (a folder
// qualifies; nothing is read) go on the clipboard together; the rest, and
// paths holding a NUL byte, are skipped silently. No candidates: an empty list, clipboard untouched. None
// qualifying: FileMissing "No valid files to copy". Blocking.
CopyFilesResult copy_files_to_clipboard(std::optional<std::int64_t> limit,
                                        const std::vector<CopyCandidate>& candidates,
                                        const FileListWriter& write = desktop_clipboard());

}  // namespace lk::clipboard
