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

// Each folder is tested once for all its names: the answers are still those
// of the single-file test for folders of few and of many names, missing
// folders, the folder that holds the application's folders (a folder lies
// under itself), a folder reached through a link (names that exist answer
// by the link's target, missing ones as written) and relative paths.
TEST_F(AppFolders, EachFolderTestedOnceAgreesWithTheSingleFileTest) {
  const fs::path data = root_ / "data";
  const fs::path imports = data / "Loop Keep" / "imports";
  touch(imports / "in.gif");
  touch(data / "LoopKeep" / "a.gif");
  touch(data / "Loop Keep Devices" / "c.gif");
  touch(data / "other.gif");
  touch(root_ / "few" / "plain.gif");
  fs::create_symlink(imports / "in.gif", root_ / "few" / "link.gif");
  fs::create_directory_symlink(data, root_ / "linked-data");
  for (int i = 0; i < 10; ++i) touch(root_ / "many" / ("m-" + std::to_string(i) + ".gif"));
  fs::create_symlink(imports / "in.gif", root_ / "many" / "link.gif");

  std::vector<std::string> paths;
  auto add = [&](const fs::path& p) { paths.push_back(p.native()); };
  // The folder of the application's folders, few names and then many.
  for (const char* name : {"Loop Keep", "LoopKeep", "Loop Keep Devices", "other.gif", "missing.gif"}) add(data / name);
  for (const char* name : {"Loop Keep", "LoopKeep", "Loop Keep Dev", "other.gif", "missing.gif"})
    add(root_ / "linked-data" / name);
  for (int i = 0; i < 4; ++i) add(root_ / "linked-data" / ("gone-" + std::to_string(i) + ".gif"));
  add(root_ / "few" / "plain.gif");
  add(root_ / "few" / "link.gif");
  add(root_ / "few" / "missing.gif");
  for (int i = 0; i < 10; ++i) add(root_ / "many" / ("m-" + std::to_string(i) + ".gif"));
  add(root_ / "many" / "link.gif");
  // Missing folders, written inside and outside, few names and many.
  for (int i = 0; i < 3; ++i) add(imports / "gone" / ("few-" + std::to_string(i) + ".gif"));
  for (int i = 0; i < 9; ++i) add(imports / "gone again" / ("many-" + std::to_string(i) + ".gif"));
  for (int i = 0; i < 9; ++i) add(root_ / "nowhere" / ("x-" + std::to_string(i) + ".gif"));
  add(root_ / "nowhere" / ".." / "data" / "LoopKeep" / "a.gif");  // does not resolve: as written
  add(root_ / "few" / ".." / "data" / "LoopKeep" / "a.gif");
  add(data / "." / "LoopKeep" / "a.gif");
  add(fs::path(data.native() + "//LoopKeep") / "a.gif");
  for (const char* p : {"relative/x.gif", "x.gif", "./x.gif"}) paths.emplace_back(p);

  const std::vector<bool> answers = AppFolderTest().contains_each(std::vector<std::string_view>(paths.begin(), paths.end()));
  ASSERT_EQ(answers.size(), paths.size());
  std::size_t inside = 0;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const bool expected = store::is_in_app_data_folder(paths[i]);
    EXPECT_EQ(answers[i], expected) << paths[i];
    inside += expected;
  }
  // data/{Loop Keep, LoopKeep}, linked-data/{Loop Keep, LoopKeep, Loop Keep
  // Dev is missing: no}, the two links, imports/gone*/ (12), the three
  // resolved ways to a.gif.
  EXPECT_EQ(inside, 2u + 2u + 2u + 12u + 3u);
}

// Files each in a folder of their own, the folders many to a parent (their
// canonical forms made from the parent's), and parents each of their own
// (made from the grandparent's): the answers are still those of the single
// file test where a folder, a parent or the file itself is a link into an
// application folder or out of one, is missing or is a file.
TEST_F(AppFolders, FoldersOfTheirOwnResolvedFromTheirParentsAgreeWithTheSingleFileTest) {
  const fs::path data = root_ / "data";
  const fs::path imports = data / "Loop Keep" / "imports";
  touch(imports / "in.gif");
  touch(data / "LoopKeep" / "sub" / "a.gif");
  touch(data / "Loop Keep" / "sub" / "a.gif");
  const fs::path own = root_ / "own";
  std::vector<std::string> paths;
  auto add = [&](const fs::path& p) { paths.push_back(p.native()); };
  for (int i = 0; i < 12; ++i) {
    const fs::path folder = own / ("Folder " + std::to_string(i));
    touch(folder / "clip.gif");
    add(folder / "clip.gif");
    add(folder / "missing.gif");
  }
  // Folders that are links: into an application folder, to a folder there
  // that does not exist, out to a plain folder; a name that is a file, one
  // that is missing.
  fs::create_directory_symlink(imports, own / "into-imports");
  fs::create_directory_symlink(data / "Loop Keep" / "gone", own / "into-nothing");
  fs::create_directory_symlink(own / "Folder 0", own / "sideways");
  touch(own / "a-file");
  for (const char* f : {"into-imports", "into-nothing", "sideways", "a-file", "not-there"}) {
    add(own / f / "in.gif");
    add(own / f / "clip.gif");
    add(own / f / "missing.gif");
  }
  // A file that is a link into an application folder, in a folder of its own.
  fs::create_symlink(imports / "in.gif", own / "Folder 3" / "link.gif");
  add(own / "Folder 3" / "link.gif");
  // Parents of their own (resolved from the grandparent), one of them a
  // link into the legacy application folder, one missing.
  const fs::path deep = root_ / "deep";
  for (int i = 0; i < 10; ++i) {
    touch(deep / ("p" + std::to_string(i)) / "sub" / "a.gif");
    add(deep / ("p" + std::to_string(i)) / "sub" / "a.gif");
  }
  fs::create_directory_symlink(data / "LoopKeep", deep / "into-legacy");
  add(deep / "into-legacy" / "sub" / "a.gif");
  add(deep / "into-legacy" / "sub" / "b.gif");
  add(deep / "gone" / "sub" / "a.gif");
  // The parent itself a link into the data folder: its folders are the
  // application folders.
  fs::create_directory_symlink(data, root_ / "data-link");
  for (const char* f : {"Loop Keep", "LoopKeep", "Loop Keep Dev", "Loop Keep Devices", "x", "y", "z", "w"})
    add(root_ / "data-link" / f / "sub" / "a.gif");

  const std::vector<bool> answers = AppFolderTest().contains_each(std::vector<std::string_view>(paths.begin(), paths.end()));
  ASSERT_EQ(answers.size(), paths.size());
  std::size_t inside = 0;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const bool expected = store::is_in_app_data_folder(paths[i]);
    EXPECT_EQ(answers[i], expected) << paths[i];
    inside += expected;
  }
  // Names that exist, through a link: into-imports/in.gif, link.gif,
  // into-legacy/sub/a.gif, data-link/{Loop Keep, LoopKeep}/sub/a.gif; the
  // missing ones are taken as written, outside.
  EXPECT_EQ(inside, 5u);
}

}  // namespace
}  // namespace lk::duplicate
