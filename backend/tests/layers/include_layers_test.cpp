/*
 * Checks which way the backend's own sources include each other, and checks the checker that
 * judges them. The module rows are parsed from the text of CMakeLists.txt, the includes are
 * gathered from src with those rows at hand, and judge turns both into fault strings, an empty
 * list meaning that nothing is wrong. The other tests feed the same functions hand-made input, but
 * the rule cases still judge it against the real rows, so moving or renaming a module in the build
 * file can change their outcome.
 */
#include "include_layers.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using lk::layers::Include;

// A file that cannot be opened gives an empty string, not an error, so a wrong path shows up only
// in what is parsed from it.
std::string text_of(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

lk::layers::Rows tree_rows() { return lk::layers::read_rows(text_of(std::filesystem::path(LK_BACKEND_DIR) / "CMakeLists.txt")); }

TEST(IncludeLayers, SourcesIncludeOnlyWhatTheirLayerMay) {
  const auto rows = tree_rows();
  ASSERT_GE(rows.size(), 5u) << "the rows of LK_MODULES were not found";
  const auto includes = lk::layers::read_includes(rows, std::filesystem::path(LK_BACKEND_DIR) / "src");
  // An empty list would give judge nothing to object to, and the test would pass without having
  // looked at a source.
  ASSERT_GT(includes.size(), 100u) << "the sources' includes were not found";
  std::string faults;
  for (const auto& fault : lk::layers::judge(rows, includes)) faults += fault + "\n";
  EXPECT_EQ(faults, "");
}

TEST(IncludeLayers, RowsAreTheCommentSeparatedGroupsOfTheModuleList) {
  const auto rows = lk::layers::read_rows(
      "project(x)\nset(LK_MODULES\n    # bottom\n    base\n    # two lines\n    # of comment\n    sync text\n"
      "    agents/store agents/search\n    # top\n    main)\nforeach(m ${LK_MODULES})\n  nothing\nendforeach()\n");
  // A run of comment lines separates only once, and line breaks do not matter: "sync text" and the
  // line after it form one row of four.
  const lk::layers::Rows expected{{"base"}, {"sync", "text", "agents/store", "agents/search"}, {"main"}};
  EXPECT_EQ(rows, expected);
  // The deepest matching module wins, and only whole path components match: agents/storehouse is
  // not taken for agents/store and yields "".
  EXPECT_EQ(lk::layers::module_of(tree_rows(), "agents/store/enums/kinds.hpp"), "agents/store/enums");
  EXPECT_EQ(lk::layers::module_of(tree_rows(), "agents/store/file_io.hpp"), "agents/store");
  EXPECT_EQ(lk::layers::module_of(tree_rows(), "agents/storehouse/x.hpp"), "");
}

TEST(IncludeLayers, EachRuleRefusesItsInclude) {
  const auto rows = tree_rows();
  struct Case {
    const char* from;
    const char* to;
    const char* fault;  // "" when the include is allowed
  };
  const Case cases[] = {
      {"agents/store", "record", ""},
      {"commands/desktop", "platform/desktop", ""},  // any number of rows down
      {"record", "base", ""},
      {"main", "shell", ""},
      {"commands/window", "shell", ""},
      {"commands/library", "commands/state", ""},
      {"commands/registry", "commands/library", ""},
      {"agents/duplicate", "agents/search", ""},
      {"record", "agents/store", "an include upward"},
      {"agents/store", "commands/state", "an include upward"},
      {"platform/http", "shell", "an include upward"},
      {"commands/library", "main", "nothing includes main/"},
      {"shell", "agents/store", "the shell includes no command and no agent"},
      {"shell", "commands/dispatch", "the shell includes no command and no agent"},
      {"commands/library", "shell", "only commands/window and commands/assets use the shell"},
      {"commands/library", "commands/editing", "no command area includes another"},
      {"commands/state", "commands/registry", "no command area includes another"},
  };
  for (const auto& c : cases) {
    // Each include is judged alone, so a rule that needs its counterpart, like the sibling rule
    // below, cannot fire here.
    const auto faults = lk::layers::judge(rows, {Include{"f.cpp", 1, c.from, c.to, "x.hpp"}});
    if (*c.fault == '\0') {
      EXPECT_TRUE(faults.empty()) << c.from << " -> " << c.to << ": " << (faults.empty() ? "" : faults[0]);
    } else {
      ASSERT_EQ(faults.size(), 1u) << c.from << " -> " << c.to;
      EXPECT_NE(faults[0].find(c.fault), std::string::npos) << faults[0];
    }
  }
  // Siblings: one way is allowed, both ways is a fault on each side.
  const Include down{"a.cpp", 1, "agents/duplicate", "agents/search", "agents/search/s.hpp"};
  const Include back{"b.cpp", 2, "agents/search", "agents/duplicate", "agents/duplicate/d.hpp"};
  EXPECT_TRUE(lk::layers::judge(rows, {down}).empty());
  const auto faults = lk::layers::judge(rows, {down, back});
  ASSERT_EQ(faults.size(), 2u);
  // Faults keep the order of the includes, so the second one is about back and cites down as the
  // reason.
  EXPECT_EQ(faults[1], "b.cpp:2: includes \"agents/duplicate/d.hpp\" (agents/duplicate): siblings of one row include "
                       "each other (agents/duplicate includes agents/search too)");
  // A file outside every module is named once.
  EXPECT_EQ(lk::layers::judge(rows, {Include{"stray/a.cpp", 1, "", "record", "r"}, Include{"stray/a.cpp", 2, "", "text", "t"}}),
            std::vector<std::string>{"stray/a.cpp: lies in no module of LK_MODULES (backend/CMakeLists.txt)"});
}

}  // namespace
