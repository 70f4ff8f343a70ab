#pragma once
// What a folder walk read of the folders it was given, for the callers that
// decide which items are gone. An item is gone only where the walk read its
// folder to the end and the file was not in it. What the walk could not read
// whole vouches for nothing below it: a library folder that could not be
// opened, or that held no media file at all (the empty mount point of a
// drive that is not connected), a folder whose listing failed or that was
// replaced while the walk was under way (its drive unmounted, the folder
// swapped for a link), an entry the walk does not enter (a link, the
// application's own folders).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace lk::indexer {

// The error a library folder gets when its walk found no media file while
// the library holds items inside it.
inline constexpr const char* kFolderFoundNothing =
    "No GIF files found in this folder: is its drive connected? Its GIFs are kept until it can be read; remove the "
    "folder to drop them";

// The error of a library folder that is not there (nor anything at its path).
inline constexpr const char* kFolderNotFound =
    "This folder was not found: is its drive connected? Its GIFs are kept until it can be read; remove the folder "
    "to drop them";

// The error of a library folder whose path now names a file.
inline constexpr const char* kFolderNotAFolder =
    "This is no longer a folder: a file has its name. Its GIFs are kept until it can be read; remove the folder to "
    "drop them";

class WalkCoverage {
 public:
  // A folder that could not be read whole: the library folder it belongs
  // to (its index in the walk's folder list) and why, as that folder's
  // error says it.
  struct Trouble {
    std::size_t folder;
    std::string why;
  };

  // Whether the walk saw that nothing is at `file_path`: the deepest folder
  // on the path that the walk met was read to the end, and the next name of
  // the path was not in it (the file, or the sub-folder that held it, is
  // gone). False for everything the walk could not vouch for.
  bool saw_gone(std::string_view file_path) const;

  const std::vector<Trouble>& troubles() const { return troubles_; }
  // The library folders (indexes) whose walk found no media file at all.
  const std::vector<std::size_t>& found_nothing() const { return found_nothing_; }

  // The error of library folder `folder` after this walk: its first
  // trouble (with the number of others), else, when it held no media file
  // while the library holds items inside it (`holds_items`), the question
  // whether its drive is connected; nothing when it was read whole.
  std::optional<std::string> folder_error(std::size_t folder, bool holds_items) const;

  // ---- For the walks ----
  // `folder` was listed to its end.
  void read_whole(std::string_view folder);
  // `path` was met but not read whole (nor entered): nothing below it is known.
  void not_read(std::string_view path);
  // A library folder of which nothing is known this time.
  void root_unseen(std::string_view root);
  void add_trouble(std::size_t folder, std::string why);
  void add_found_nothing(std::size_t folder);

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using Set = std::unordered_set<std::string, Hash, std::equal_to<>>;
  Set whole_;
  Set unread_;
  std::vector<std::string> unseen_roots_;
  std::vector<Trouble> troubles_;
  std::vector<std::size_t> found_nothing_;
};

}  // namespace lk::indexer
