/*
 * Checks the direction of includes between modules in three steps: the module rows are parsed from
 * CMake text, each quoted include under a source folder is mapped to a pair of modules, and the
 * pairs are judged by row and by name. The same rows must be passed to each step, since the module
 * names found in one are looked up again in the next. A row's index is its height, with 0 the
 * lowest.
 */
#include "include_layers.hpp"

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace lk::layers {
namespace {

std::string trimmed(const std::string& s) {
  const auto begin = s.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return {};
  const auto end = s.find_last_not_of(" \t\r");
  return s.substr(begin, end - begin + 1);
}

// The slash check keeps matches to whole components: "shell/app.cpp" has '/' at index 5 and lies
// under "shell", while "shellfish/a.cpp" has 'f' there. The strict size test comes first so that
// this index exists.
bool starts_with_folder(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

// The module must lie below the area: "commands/state" is in "commands", but a module named just
// "commands" is not.
bool in_area(const std::string& module, const char* area) {
  return module.rfind(std::string(area) + "/", 0) == 0;
}

int row_of(const Rows& rows, const std::string& module) {
  for (std::size_t r = 0; r < rows.size(); ++r)
    if (std::find(rows[r].begin(), rows[r].end(), module) != rows[r].end()) return static_cast<int>(r);
  return -1;
}

}  // namespace

Rows read_rows(const std::string& cmake_lists) {
  Rows rows;
  const auto start = cmake_lists.find("set(LK_MODULES");
  if (start == std::string::npos) return rows;
  std::istringstream in(cmake_lists.substr(start + std::string("set(LK_MODULES").size()));
  std::vector<std::string> row;
  // Blank lines leave this flag alone, so a comment block with gaps in it still counts as one
  // divider.
  bool after_comment = false;
  std::string line;
  while (std::getline(in, line)) {
    line = trimmed(line);
    if (line.empty()) continue;
    if (line[0] == '#') {
      // A comment (of one or more lines) stands between two rows.
      if (!after_comment && !row.empty()) rows.push_back(std::move(row)), row.clear();
      after_comment = true;
      continue;
    }
    after_comment = false;
    // Comment lines were skipped above, so a parenthesis inside one does not end the list. Modules
    // written before the closing one on the same line still count.
    const bool closes = line.find(')') != std::string::npos;
    std::istringstream words(line.substr(0, line.find(')')));
    for (std::string word; words >> word;) row.push_back(word);
    if (closes) break;
  }
  if (!row.empty()) rows.push_back(std::move(row));
  return rows;
}

// With both "agents" and "agents/store" listed, "agents/store/paths.hpp" belongs to the longer
// "agents/store", whichever row comes first.
std::string module_of(const Rows& rows, const std::string& path) {
  std::string best;
  for (const auto& row : rows)
    for (const auto& module : row)
      if (starts_with_folder(path, module) && module.size() > best.size()) best = module;
  return best;
}

std::vector<Include> read_includes(const Rows& rows, const std::filesystem::path& src) {
  namespace fs = std::filesystem;
  // Only white space may precede the '#', so an include behind "//" is not matched, nor is one in
  // angle brackets.
  static const std::regex include_line(R"re(^\s*#\s*include\s*"([^"]+)")re");
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    const auto name = entry.path().filename().string();
    for (const char* ending : {".hpp", ".cpp", ".h", ".hpp.in", ".cpp.in"})
      if (name.size() > std::string(ending).size() && name.ends_with(ending)) {
        files.push_back(entry.path());
        break;
      }
  }
  // Directory iteration has no specified order; sorting keeps the report the same from run to run.
  std::sort(files.begin(), files.end());
  std::vector<Include> out;
  for (const auto& file : files) {
    const auto relative = fs::relative(file, src).generic_string();
    const auto from = module_of(rows, relative);
    std::ifstream in(file);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      std::smatch match;
      if (!std::regex_search(line, match, include_line)) continue;
      // For a file in agents/duplicate, an existing neighbour "../store/paths.hpp" becomes
      // "agents/store/paths.hpp", which module_of can match.
      std::string named = match[1].str();
      // A name beside the including file is that file's neighbour; any other
      // is a path from src/.
      if (fs::exists(file.parent_path() / named))
        named = fs::relative(fs::weakly_canonical(file.parent_path() / named), fs::weakly_canonical(src)).generic_string();
      const auto to = module_of(rows, named);
      // An empty `from` is kept, unlike an empty `to`, because judge reports files that lie in no
      // module.
      if (to.empty()) continue;
      out.push_back({relative, number, from, to, match[1].str()});
    }
  }
  return out;
}

std::vector<std::string> judge(const Rows& rows, const std::vector<Include>& includes) {
  // Collected before judging so that the sibling check can look up the reverse direction whatever
  // the order of the includes.
  std::set<std::pair<std::string, std::string>> uses;
  for (const auto& i : includes) uses.emplace(i.from, i.to);

  std::vector<std::string> out;
  std::set<std::string> homeless;
  for (const auto& i : includes) {
    const auto fault = [&](const std::string& rule) {
      out.push_back(i.file + ":" + std::to_string(i.line) + ": includes \"" + i.text + "\" (" + i.to + "): " + rule);
    };
    if (i.from.empty()) {
      // insert reports true only the first time, so a file with many includes gets one such line.
      if (homeless.insert(i.file).second)
        out.push_back(i.file + ": lies in no module of LK_MODULES (backend/CMakeLists.txt)");
      continue;
    }
    // The rules below run in order and each ends with the first fault, so an include yields at
    // most one line.
    if (i.from == i.to || i.to == "base") continue;
    if (i.to == "main") {
      fault("nothing includes main/");
      continue;
    }
    if (i.from == "shell" && (in_area(i.to, "agents") || in_area(i.to, "commands"))) {
      fault("the shell includes no command and no agent");
      continue;
    }
    if (i.to == "shell" && in_area(i.from, "commands") && i.from != "commands/window" && i.from != "commands/assets") {
      fault("only commands/window and commands/assets use the shell");
      continue;
    }
    // An include from row 1 to row 3 points upward and is a fault; from row 3 to row 1 it is
    // allowed.
    const int from_row = row_of(rows, i.from), to_row = row_of(rows, i.to);
    if (to_row > from_row) {
      fault("an include upward (" + i.from + " stands below " + i.to + ")");
      continue;
    }
    if (to_row < from_row) continue;
    // Past this point both modules share a row. Includes exempted here still face the sibling
    // check below.
    if (in_area(i.from, "commands") && i.from != "commands/registry" && i.to != "commands/dispatch" &&
        i.to != "commands/state") {
      fault("no command area includes another (only commands/registry, and every area includes commands/dispatch "
            "and commands/state)");
      continue;
    }
    // A mutual pair is reported from both sides, once for each include involved.
    if (uses.contains({i.to, i.from}))
      fault("siblings of one row include each other (" + i.to + " includes " + i.from + " too)");
  }
  return out;
}

}  // namespace lk::layers
