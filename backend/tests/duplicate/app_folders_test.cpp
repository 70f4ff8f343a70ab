/*
 * Builds a throwaway folder tree with files and symbolic links, then checks two ways of asking
 * whether a path lies in the app's data folders against one table of expected answers. The fixture
 * points XDG_DATA_HOME into that tree before the test body runs and puts the variable back
 * afterwards, so the paths in the table and the environment both hang off the same root.
 */
#include "agents/duplicate/app_folders.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "agents/store/paths.hpp"

namespace lk::duplicate {
namespace {

namespace fs = std::filesystem;

class AppFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/lk-appfolders-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    // The value is copied into a string because the later setenv may invalidate the pointer from
    // getenv. An unset variable leaves saved_ empty, which tells TearDown to unset it again.
    const char* old = std::getenv("XDG_DATA_HOME");
    if (old) saved_ = old;
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
  }
  void TearDown() override {
    if (saved_)
      ::setenv("XDG_DATA_HOME", saved_->c_str(), 1);
    else
      ::unsetenv("XDG_DATA_HOME");
    // remove_all deletes symbolic links themselves and does not follow them.
    fs::remove_all(root_);
  }
  void touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
  }
  fs::path root_;
  std::optional<std::string> saved_;
};

TEST_F(AppFolders, AgreesWithTheSingleFileTest) {
  const fs::path data = root_ / "data";
  touch(data / "Loop Keep" / "imports" / "giphy-1.gif");
  touch(data / "LoopKeep" / "a.gif");
  touch(data / "Loop Keep Dev" / "b.gif");
  // "Loop Keep Devices" begins with the text "Loop Keep Dev", so a plain string prefix test would
  // wrongly accept it.
  touch(data / "Loop Keep Devices" / "c.gif");
  touch(root_ / "lib" / "d.gif");
  // The target comes first and the link second. The lib folder must already exist, which the touch
  // of d.gif above ensures.
  fs::create_directory_symlink(data / "Loop Keep" / "imports", root_ / "lib" / "linked-dir");
  fs::create_symlink(data / "LoopKeep" / "a.gif", root_ / "lib" / "linked.gif");
  fs::create_symlink(root_ / "lib" / "d.gif", data / "Loop Keep" / "out.gif");

  struct Case {
    fs::path path;
    bool inside;
  };
  const std::vector<Case> cases = {
      {data / "Loop Keep" / "imports" / "giphy-1.gif", true},
      {data / "Loop Keep" / "imports" / "missing.gif", true},  // unresolved, tested as written
      {data / "Loop Keep" / "gone" / "x.gif", true},           // parent missing too
      {data / "Loop Keep", true},                              // a folder lies under itself
      {data / "LoopKeep" / "a.gif", true},
      {data / "Loop Keep Dev" / "b.gif", true},
      {data / "Loop Keep Devices" / "c.gif", false},  // whole components only
      {root_ / "lib" / "d.gif", false},
      {root_ / "lib" / "linked-dir" / "giphy-1.gif", true},  // through a folder link
      {root_ / "lib" / "linked.gif", true},                  // a link to a file inside
      {data / "Loop Keep" / "out.gif", false},               // a link from inside to outside
      {root_ / "lib" / ".." / "data" / "LoopKeep" / "a.gif", true},
      {root_ / "nowhere" / ".." / "data" / "LoopKeep" / "a.gif", false},  // does not resolve
      {"relative/x.gif", false},
      {"", false},
  };
  AppFolderTest test;
  for (const auto& c : cases) {
    // Both checks are held to the same expected value, so a failure shows which of them departs
    // from the table.
    EXPECT_EQ(test.contains(c.path.native()), c.inside) << c.path;
    EXPECT_EQ(store::is_in_app_data_folder(c.path), c.inside) << c.path;
  }
}

}  // namespace
}  // namespace lk::duplicate
