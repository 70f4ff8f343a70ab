// Which way the back end's includes may point: the modules' rows as
// CMakeLists.txt lists them (bottom up, a comment between two rows), and a
// judge of every `#include "…"` of src/ against the rules of the layers.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace lk::layers {

/// The modules row by row, the lowest first (`base` alone in row 0).
using Rows = std::vector<std::vector<std::string>>;

/// One include of a module's file: where it stands and which module it names.
struct Include {
  std::string file;  // path from src/, as "shell/app.cpp"
  int line = 0;
  std::string from;  // the including file's module, as "shell"
  std::string to;    // the included file's module, as "commands/state"
  std::string text;  // the included path as written
};

/// Reads the rows of `set(LK_MODULES …)` from the text of CMakeLists.txt.
Rows read_rows(const std::string& cmake_lists);

/// The module a path from src/ belongs to (the longest module path that is
/// a folder prefix of it), or "" for none.
std::string module_of(const Rows& rows, const std::string& path);

/// Every quoted include of the sources under `src`, each with its module
/// and the module it names (a name that resolves to no module is left out:
/// a system or third-party header).
std::vector<Include> read_includes(const Rows& rows, const std::filesystem::path& src);

/// The includes that break a rule, each as a line naming the file, the
/// include and the rule.
std::vector<std::string> judge(const Rows& rows, const std::vector<Include>& includes);

}  // namespace lk::layers
