#pragma once
// What a folder walk read of the folders it was given, for the callers that
// decide which items are gone. An item is gone only where the walk read its
// folder to the end and the file was not in it. What the walk could not read
// whole vouches for nothing below it: a library folder that could not be
// opened, or that held no media file at all (the empty mount point of a
// drive that is not connected), a folder whose listing failed or that was
// replaced while the walk was under way (its drive unmounted, the folder
// swapped for a link), an entry the walk does not enter (a link, the
// application's own folders). With the device record (devices.hpp) also a
// library folder that is no longer on the drive it was on, and a sub-folder
// that was a drive's mount point and is now missing, empty or on its
// parent's device.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "agents/indexer/core/devices.hpp"

namespace lk::indexer {

// The errors a library folder gets when the walk kept its items because
// something it held was not there. Stable sentences (the page knows them);
// the one of a mount point names it at the end, where a shortened view
// loses it first: kMountGonePrefix, its path, kMountGoneSuffix.
inline constexpr const char* kFolderFoundNothing =
    "No GIF files found in this folder: is its drive connected? Its GIFs are kept until it can be read; remove the "
    "folder to drop them";
inline constexpr const char* kFolderDriveChanged =
    "This folder is not on the drive it was on: is its drive connected? Its GIFs are kept until it can be read; "
    "remove the folder to drop them";
inline constexpr const char* kMountGonePrefix =
    "A drive mounted in this folder is not there: is its drive connected? It was mounted at ";
inline constexpr const char* kMountGoneSuffix =
    ". Its GIFs are kept until it can be read; remove them or the folder to drop them";
std::string mount_gone_error(std::string_view mount_path);

// Whether any item's path lies at or below `path`, compared as the walks
// compare paths (whole components); imported items are left out (no walk
// visits them).
// The items are looked at only when the first question comes, which most
// walks never ask; the answer then costs a search in the sorted paths.
class ItemsUnder {
 public:
  template <class Items>
  explicit ItemsUnder(const Items& items) {
    paths_.reserve(items.size());
    for (const auto& i : items) paths_.push_back(i.file_path);
  }
  bool operator()(std::string_view path) const;
  HoldsItems predicate() const {
    return [this](std::string_view p) { return (*this)(p); };
  }

 private:
  std::vector<std::string_view> paths_;
  // (the path in the form compared, the path), sorted.
  mutable std::optional<std::vector<std::pair<std::string, std::string_view>>> sorted_;
};

// Whether a path lies in one of some folders (whole components): one
// lookup per folder above the path, whatever the number of folders.
class WithinFolders {
 public:
  explicit WithinFolders(const std::vector<store::IndexedFolder>& folders);
  bool operator()(std::string_view path) const;

 private:
  std::unordered_set<std::string> forms_;
};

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
  // error says it. A trouble with `only_if_items_under` counts only while
  // the library holds items there (a drive's mount point found empty
  // matters only for what the library keeps of it).
  struct Trouble {
    std::size_t folder;
    std::string why;
    std::optional<std::string> only_if_items_under;
  };

  // Whether the walk saw that nothing is at `file_path`: the deepest folder
  // on the path that the walk met was read to the end, and the next name of
  // the path was not in it (the file, or the sub-folder that held it, is
  // gone). False for everything the walk could not vouch for.
  bool saw_gone(std::string_view file_path) const;

  // Whether an item at `file_path` that the walk did not find is kept: it
  // lies in one of the library folders walked (`walked`, of the walk's
  // list), and the walk did not see it gone there. An item outside every
  // walked folder is not the walk's to keep.
  bool keeps(std::string_view file_path, const WithinFolders& walked) const;

  const std::vector<Trouble>& troubles() const { return troubles_; }
  // The library folders (indexes) whose walk found no media file at all.
  const std::vector<std::size_t>& found_nothing() const { return found_nothing_; }

  // The error of library folder `folder` (`path`) after this walk: its
  // first trouble that counts (with the number of others), else, when it
  // held no media file while the library holds items inside it, the
  // question whether its drive is connected; nothing when it was read
  // whole.
  std::optional<std::string> folder_error(std::size_t folder, std::string_view path, const HoldsItems& holds) const;
  // folder_error of each of `folders`, in their order.
  std::vector<std::optional<std::string>> folder_errors(const std::vector<store::IndexedFolder>& folders,
                                                        const HoldsItems& holds) const;

  // ---- For the walks ----
  // `folder` was listed to its end.
  void read_whole(std::string_view folder);
  // `path` was met but not read whole (nor entered): nothing below it is known.
  void not_read(std::string_view path);
  // A library folder of which nothing is known this time.
  void root_unseen(std::string_view root);
  void add_trouble(std::size_t folder, std::string why, std::optional<std::string> only_if_items_under = {});
  void add_found_nothing(std::size_t folder);

  // ---- Drives (with the device record) ----
  // Library folder `folder` (`path`) as the record has it, before the walk.
  void expect_devices(std::size_t folder, std::string_view path, FolderDevices recorded);
  const FolderDevices* recorded(std::size_t folder) const;

  // The walk reached library folder `folder`, a folder on `device` whose
  // canonical path is `canonical`. False when it is not to be read: the
  // record has it on another drive, and the folder where that drive was
  // mounted is no mount point now (its error then says so, and its items
  // are kept); another drive mounted in the same place is read.
  bool reached_root(std::size_t folder, const std::string& root, std::uint64_t device, std::string canonical);
  // The walk is about to enter `path`, a sub-folder of library folder
  // `folder` on `device`, whose parent is on `parent_device`. False when it
  // is not to be entered: a recorded mount point now on its parent's
  // device. `watched` tells the walk to report its listing (listed()).
  bool entering(std::size_t folder, const std::string& path, std::uint64_t device, std::uint64_t parent_device,
                bool& watched);
  // A watched sub-folder was listed to its end; `empty` when it held nothing.
  void listed(std::size_t folder, const std::string& path, bool empty);
  // Library folder `folder` could not be read (opened, or kept as it was
  // while the walk went on).
  void root_not_read(std::size_t folder);
  // The walk of library folder `folder` has ended.
  void end_folder(std::size_t folder);

  // What the record learns of library folder `folder` (devices.cpp).
  struct Drives {
    std::optional<FolderDevices> recorded;
    std::string root;                     // the library folder's path, as walked
    std::optional<std::uint64_t> device;  // the root's, when the walk reached it
    std::string canonical;
    bool off_its_drive = false;  // reached_root said no
    bool not_read = false;       // root_not_read
    std::vector<RecordedMount> mounts_seen;
    // The recorded mounts, by absolute path, and what the walk made of them.
    enum class Seen { NotMet, Read, NotRead };
    struct Watch {
      std::string path;
      RecordedMount mount;
      Seen seen = Seen::NotMet;
    };
    std::vector<Watch> watched;
  };
  const Drives* drives(std::size_t folder) const;

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using Set = std::unordered_set<std::string, Hash, std::equal_to<>>;
  Drives& drives_of(std::size_t folder);
  void mount_not_read(std::size_t folder, Drives::Watch& w);
  Set whole_;
  Set unread_;
  std::vector<std::string> unseen_roots_;
  std::vector<Trouble> troubles_;
  std::vector<std::size_t> found_nothing_;
  std::vector<Drives> drives_;
};

}  // namespace lk::indexer
