#pragma once
// Which library files lie inside the application's own data folders, for a
// whole library at once. Gives the answers of store::is_in_app_data_folder
// for every path, but resolves the roaming folder and the three application
// folders once per run and the canonical form of each parent folder once,
// so that a library of 100,000 files costs about one lstat per file, and
// next to none for the folders contains_each() reads at once or finds
// missing.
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
  // What the names of one folder answer.
  struct FolderAnswer {
    enum class State : std::uint8_t { Resolved, Missing, Unknown } state;
    store::FolderSet::Entries written;   // names that do not exist
    store::FolderSet::Entries resolved;  // names that exist and are no links
  };
  FolderAnswer answer_for(std::string_view folder);
  static Entry entry_of(std::string_view path);
  std::string canonical_or_same(std::string_view path);
  // The canonical form of `path` (in `parent`, last name `name`), given
  // what its last name is.
  std::string canonical_given(std::string_view path, const std::string& parent, std::string_view name, Entry entry);
  // What each name is in `folder`, or nothing when the folder could not be
  // read to the last of them.
  std::optional<std::vector<Entry>> read_folder(const std::string& folder, std::span<const std::string_view> names);
  store::FolderSet folders_ = store::FolderSet::app_data();
  std::unordered_map<std::string, std::optional<std::string>> parents_;
};

}  // namespace lk::duplicate
