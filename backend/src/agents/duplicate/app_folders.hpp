#pragma once
// Which library files lie inside the application's own data folders, for a
// whole library at once. Gives the answers of store::is_in_app_data_folder
// for every path, but resolves the roaming folder and the three application
// folders once per run and the canonical form of each parent folder once,
// from its own parent where many share one, so that a library of 100,000
// files costs about one lstat per file (looked at on several threads), and
// next to none for the folders contains_each() reads at once or finds
// missing, however many folders hold them.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "agents/store/paths.hpp"

namespace lk::duplicate {

class AppFolderTest {
 public:
  // Reads the roaming folder and resolves the application folders now.
  AppFolderTest();
  bool contains(std::string_view path);
  // contains() for each path. Each folder of them is tested once: as it is
  // written (for the names missing in it) and in its canonical form (for
  // the names that are no links), so that a file costs no more than
  // knowing whether it is missing, a link (resolved in full) or anything
  // else. A folder that does not exist answers for all its names at once;
  // one that holds many of them is read once instead of one lstat per file.
  std::vector<bool> contains_each(std::span<const std::string_view> paths);

 private:
  enum class Entry : std::uint8_t { Missing, Link, Other };
  // Whether a folder resolved, was not there, or could not be resolved
  // for another reason (then each of its paths is tested alone).
  enum class Reach : std::uint8_t { Resolved, Missing, Unknown };
  // A folder's canonical form, or why it has none.
  struct Resolution {
    Reach reach;
    std::string canonical;
    // Resolved, and nothing at or below it lies in an application folder
    // (the canonical text may then be left out).
    bool far = false;
  };
  // realpath() of the folder ("" is the working folder).
  static Resolution resolve_whole(std::string_view folder);
  // resolve_whole() of each folder; the folders of one parent are resolved
  // together, from the parent's canonical form and what each name is in
  // it. The canonical text of a far folder is kept only when asked for.
  std::vector<Resolution> resolve_each(std::span<const std::string_view> folders, bool keep_canonical);
  static Entry entry_of(std::string_view path);
  // entry_of() of `name` in the open folder `folder`.
  static Entry entry_in(int folder, std::string_view name);
  // What the name of each item of the given groups is in its group's
  // folder (entries[item]): folders holding several of the names are read
  // at once, several at a time, and the other names looked at one by one
  // (`look(item)`) on several threads. `folder_text(group)` is the folder
  // to read, `name_of(item)` the item's name in it.
  template <class Groups, class FolderText, class NameOf, class Look>
  static void classify(const Groups& groups, std::span<const std::size_t> which, FolderText folder_text,
                       NameOf name_of, Look look, std::vector<Entry>& entries);
  std::string canonical_or_same(std::string_view path);
  // The canonical form of `path` (in `parent`, last name `name`), given
  // what its last name is.
  std::string canonical_given(std::string_view path, const std::string& parent, std::string_view name, Entry entry);
  // What each name is in `folder`, or nothing when the folder could not be
  // read to the last of them.
  static std::optional<std::vector<Entry>> read_folder(const std::string& folder,
                                                      std::span<const std::string_view> names);
  store::FolderSet folders_ = store::FolderSet::app_data();
  std::unordered_map<std::string, std::optional<std::string>> parents_;
};

}  // namespace lk::duplicate
