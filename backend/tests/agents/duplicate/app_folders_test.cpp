#include "agents/duplicate/app_folders.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "agents/store/paths.hpp"
#include "support/temp_dir.hpp"

namespace lk::duplicate {
namespace {

namespace fs = std::filesystem;

class AppFolders : public ::testing::Test {
 protected:
  void touch(const fs::path& p) { lk::test::write_file(p, "x"); }
  lk::test::ScopedDataHome home_{"lk-appfolders"};
  const fs::path& root_ = home_.root();
};

TEST_F(AppFolders, AgreesWithTheSingleFileTest) {
  const fs::path data = root_ / "data";
  touch(data / "Loop Keep" / "imports" / "giphy-1.gif");
  touch(data / "LoopKeep" / "a.gif");
  touch(data / "Loop Keep Dev" / "b.gif");
  touch(data / "Loop Keep Devices" / "c.gif");
  touch(root_ / "lib" / "d.gif");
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
    EXPECT_EQ(test.contains(c.path.native()), c.inside) << c.path;
    EXPECT_EQ(store::is_in_app_data_folder(c.path), c.inside) << c.path;
  }
}

// Folders read at once (many paths in them) answer as the single-file test:
// links in them resolved in full, missing names and missing folders taken
// as written.
TEST_F(AppFolders, FoldersReadAtOnceAgreeWithTheSingleFileTest) {
  const fs::path data = root_ / "data";
  const fs::path imports = data / "Loop Keep" / "imports";
  std::vector<std::string> paths;
  for (int i = 0; i < 10; ++i) {
    touch(imports / ("in-" + std::to_string(i) + ".gif"));
    touch(root_ / "lib" / ("out-" + std::to_string(i) + ".gif"));
    paths.push_back((imports / ("in-" + std::to_string(i) + ".gif")).native());
    paths.push_back((root_ / "lib" / ("out-" + std::to_string(i) + ".gif")).native());
    paths.push_back((root_ / "lib" / ("missing-" + std::to_string(i) + ".gif")).native());
    paths.push_back((root_ / "gone" / ("x-" + std::to_string(i) + ".gif")).native());
    paths.push_back((imports / "gone" / ("y-" + std::to_string(i) + ".gif")).native());
  }
  fs::create_symlink(imports / "in-0.gif", root_ / "lib" / "linked-in.gif");
  fs::create_symlink(root_ / "lib" / "out-0.gif", imports / "linked-out.gif");
  fs::create_directory_symlink(imports, root_ / "lib" / "linked-dir");
  for (const char* name : {"linked-in.gif", "linked-dir"}) paths.push_back((root_ / "lib" / name).native());
  paths.push_back((imports / "linked-out.gif").native());

  paths.push_back(paths.front());  // a path twice
  const std::vector<bool> answers = AppFolderTest().contains_each(std::vector<std::string_view>(paths.begin(), paths.end()));
  std::size_t inside = 0;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const bool expected = store::is_in_app_data_folder(paths[i]);
    EXPECT_EQ(answers[i], expected) << paths[i];
    inside += expected;
  }
  EXPECT_EQ(inside, 23u);  // in-* (one twice), imports/gone/*, linked-in, linked-dir
}

}  // namespace
}  // namespace lk::duplicate
