#pragma once
// Where the application keeps its data: the roaming data folder of the user,
// the application's own folders in it, and the tests on paths that need them.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace lk::store {

// Folder names directly under the roaming data folder.
inline constexpr std::string_view kAppFolder = "Loop Keep";
inline constexpr std::string_view kLegacyAppFolder = "LoopKeep";
inline constexpr std::string_view kLegacyDevAppFolder = "Loop Keep Dev";
inline constexpr std::string_view kSnapshotFileName = "gif-library-snapshot.json";
inline constexpr std::string_view kPreviewsFolder = "previews";
// The application's own data folders, current one first.
inline constexpr std::string_view kAppFolders[] = {kAppFolder, kLegacyAppFolder, kLegacyDevAppFolder};

// Error text when no roaming data folder can be found.
inline constexpr std::string_view kNoDataDirError = "Could not determine data directory";

// The user's roaming data folder: the base-directory data home
// (platform/dirs/base_dirs.hpp); none when there is no home folder either.
std::optional<std::filesystem::path> roaming_data_dir();

// roaming folder / app_folder / "previews"; neither created nor tested.
// Fails with kNoDataDirError when there is no roaming folder.
Result<std::filesystem::path> preview_dir(std::string_view app_folder);

// preview_dir of each name in order, keeping those that succeed.
std::vector<std::filesystem::path> candidate_preview_dirs(std::span<const std::string_view> app_folders);

// roaming folder / each of kAppFolders, in that order; none when there is
// no roaming folder.
std::vector<std::filesystem::path> app_data_folders();

// Some folders resolved once, for testing many paths against them: each
// folder in its canonical form where it resolves, else as given. A path lies
// inside a folder when the folder's components begin its own (a folder lies
// inside itself), compared whole on the canonical form of the path where it
// resolves.
class FolderSet {
 public:
  explicit FolderSet(const std::vector<std::filesystem::path>& folders);
  // The application's data folders (app_data_folders()).
  static FolderSet app_data() { return FolderSet(app_data_folders()); }

  bool empty() const { return components_.empty(); }
  bool contains(const std::filesystem::path& path) const;
  // The same for a path already in canonical form: no file-system access.
  bool contains_canonical(std::string_view canonical_path) const;
  // Whether the entry `name` of the folder whose canonical form is
  // `canonical_parent` is one of the folders itself.
  bool is_folder(std::string_view canonical_parent, std::string_view name) const;

  // What contains_canonical() answers for the paths `folder`/name, for any
  // name that is not empty, "." or "..": the same for all of them when
  // `all_inside`, else true for the `names` alone (the folders of the set
  // that are entries of `folder`). One answer serves a whole folder's files.
  struct Entries {
    bool all_inside = false;
    std::vector<std::string> names;
    bool contains(std::string_view name) const;
  };
  Entries entries_of(std::string_view folder) const;
  // Whether anything at or below `folder` (in canonical form) can lie
  // inside one of the folders: it lies inside one, or one lies below it.
  // When not, entries_of() is empty for it and for every folder below it.
  bool reaches_into(std::string_view folder) const;

 private:
  std::vector<std::vector<std::string>> components_;
  std::vector<std::string> texts_;  // the components joined again
  std::vector<std::string> last_names_;
  bool plain_ = false;  // every text is plain_absolute (paths.cpp)
};

// Whether `path` lies inside one of the application's data folders
// ("Loop Keep", "LoopKeep", "Loop Keep Dev" under the roaming folder),
// compared component by component on canonical forms where they resolve.
bool is_in_app_data_folder(const std::filesystem::path& path);

// The canonical form of a path (realpath), or none when it does not resolve.
std::optional<std::filesystem::path> canonical_path(const std::filesystem::path& path);

// canonical_path of each path, for many paths at once: the folder holding a
// path is resolved once for all the paths in it and each path's own entry is
// looked at there, so a thousand folders side by side cost one resolution
// and a thousand looks, not a thousand resolutions.
std::vector<std::optional<std::filesystem::path>> canonical_paths(std::span<const std::filesystem::path> paths);

// Why a folder can be no library folder, whose files the pages may read;
// none for any other folder, one that does not exist included. Refused are
// a path holding a NUL byte (the system would take another folder), the
// file-system root however written, behind links or mounted again ("the
// folder is the file-system root"), and a folder on one of the kernel's own
// file systems (files::kernel_file_system_of: "the folder is on the proc
// file system", sysfs, devtmpfs, cgroup2, …) or whose path passes through
// /proc or /sys as it is resolved, links followed (/proc/self/cwd,
// /proc/1/root, the tmpfs at /sys/fs/cgroup).
std::optional<std::string> library_folder_refusal(std::string_view path);
// The same for a folder already in canonical form.
std::optional<std::string> canonical_library_folder_refusal(const std::filesystem::path& canonical);

// Why a folder can be no new library folder: library_folder_refusal's
// reasons, and a folder in the application's own data folders ("the folder
// is in Loop Keep's own data folder"; by path, links followed, and by
// device and inode, so a second mount of a data folder too), whose files
// no walk collects and which the load leaves out. The one judgement of a
// folder that enters the library: the page's add-folder flow asks for it,
// and the save and scan_new_folders make it again.
std::optional<std::string> new_library_folder_refusal(std::string_view path);

// Whether `folder` (links followed) is one of `folders` or lies below one,
// told by device and inode rather than by path: the folder and each folder
// above it, as the system takes "..", against each of `folders` that exists
// and every folder inside them. A second mount of a folder or of one of its
// sub-folders (a bind mount), a link, /proc/self/root or a path realpath
// cannot make out all come to the same folder. False when `folder` cannot
// be opened.
bool folder_lies_in(const std::filesystem::path& folder, const std::vector<std::filesystem::path>& folders);
// The same for a folder held open (O_PATH will do).
bool folder_at_lies_in(int folder, const std::vector<std::filesystem::path>& folders);

// The components of a path as compared by is_in_app_data_folder: "/" for a
// leading root, empty and "." components dropped (a leading "." kept),
// ".." kept as it stands.
std::vector<std::string> path_components(std::string_view path);

// Whether `path` starts with `prefix`, whole components only.
bool path_starts_with(std::string_view path, std::string_view prefix);

// The file name of a path: its last component when that is a name. A path
// that ends in "..", is a bare root, is empty or is "." has none. Trailing
// separators and "." components are ignored, so "a/b/" and "a/b/." give "b".
std::optional<std::string> path_file_name(std::string_view path);
// The same, as a view into `path`.
std::optional<std::string_view> path_file_name_view(std::string_view path);

}  // namespace lk::store
