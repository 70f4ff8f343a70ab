#pragma once
// Which library files lie inside the application's own data folders, for a
// whole library at once. Gives the answers of store::is_in_app_data_folder
// for every path, but resolves the roaming folder and the three application
// folders once per run and the canonical form of each parent folder once,
// so that a library of 100,000 files costs about one lstat per file, and
// next to none for the folders read at once by look_ahead().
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
  // Tells of paths about to be tested: a folder that holds many of them is
  // read once, which tells which of its names are links (a link is
  // resolved in full, anything else through its folder), instead of one
  // lstat per file.
  void look_ahead(std::span<const std::string_view> paths);
  bool contains(std::string_view path);

 private:
  enum class Entry : std::uint8_t { Missing, Link, Other };
  std::string canonical_or_same(std::string_view path);
  // What a read folder holds under `name`, or nothing when it was not read.
  std::optional<Entry> listed_entry(const std::string& folder, std::string_view name) const;
  store::FolderSet folders_ = store::FolderSet::app_data();
  std::unordered_map<std::string, std::optional<std::string>> parents_;
  // Read folders: the names looked ahead for, each with what it is there.
  std::unordered_map<std::string, std::unordered_map<std::string, Entry>> listed_;
};

}  // namespace lk::duplicate
