#pragma once
// Which library files lie inside the application's own data folders, for a
// whole library at once. Gives the answers of store::is_in_app_data_folder
// for every path, but resolves the roaming folder and the three application
// folders once per run and the canonical form of each parent folder once,
// so that a library of 100,000 files costs about one lstat per file.
#include <optional>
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

 private:
  std::string canonical_or_same(std::string_view path);
  store::FolderSet folders_ = store::FolderSet::app_data();
  std::unordered_map<std::string, std::optional<std::string>> parents_;
};

}  // namespace lk::duplicate
