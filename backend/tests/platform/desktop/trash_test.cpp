#include "platform/desktop/trash.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/desktop_support.hpp"
#include "support/result_text.hpp"

namespace lk::desktop {
namespace {

using lk::test::error_of;
using test::TempDir;
namespace fs = std::filesystem;

// GLib reads HOME and XDG_DATA_HOME once, so they are set for the whole
// process before the first test: the home trash is then
// <root>/data/Trash, on the same volume as the files the tests make.
struct TrashHome {
  lk::test::ScopedDataHome home{"lk-desktop"};
  lk::test::ScopedEnv home_env{"HOME", home.root().c_str()};
};
TrashHome* g_home = nullptr;

class TrashEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    g_home = new TrashHome();
    fs::create_directory(g_home->home.root() / "files");
  }
  void TearDown() override {
    delete g_home;
    g_home = nullptr;
  }
};
[[maybe_unused]] const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new TrashEnvironment);

std::string files(const std::string& name) { return (g_home->home.root() / "files" / name).string(); }
fs::path trash() { return g_home->home.data() / "Trash"; }

TEST(TrashIfExists, MovesTheFileToTheHomeTrashWithItsInfo) {
  const std::string name = "old clip é.gif";
  const std::string path = files(name);
  test::write_file(path, "GIF89a");

  EXPECT_EQ(error_of(trash_if_exists(path)), std::nullopt);

  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(test::read_file((trash() / "files" / name).string()), "GIF89a");
  const std::string info = test::read_file((trash() / "info" / (name + ".trashinfo")).string());
  EXPECT_NE(info.find("[Trash Info]"), std::string::npos) << info;
  // The original location, escaped the way the trash format wants it.
  EXPECT_NE(info.find("Path=" + test::uri_of(path).substr(7)), std::string::npos) << info;
  EXPECT_NE(info.find("DeletionDate="), std::string::npos) << info;
}

TEST(TrashIfExists, RefusesWhatIsNotAnExistingFile) {
  fs::create_directory(files("folder"));
  fs::create_symlink(files("nowhere"), files("dangling"));
  struct Case {
    std::string path, error;
  } cases[] = {
      {files("folder"), "Path is not a file: " + files("folder")},
      {files("missing.gif"), "File does not exist: " + files("missing.gif")},
      {files("dangling"), "File does not exist: " + files("dangling")},
      {"", "File does not exist: "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(trash_if_exists(c.path)), c.error) << c.path;
  }
  EXPECT_TRUE(fs::is_directory(files("folder")));
  EXPECT_TRUE(fs::is_symlink(files("dangling")));
  EXPECT_FALSE(fs::exists(trash() / "files" / "folder"));
}

TEST(TrashIfExists, AFileRemovedJustBeforeIsMissing) {
  const std::string path = files("gone.gif");
  test::write_file(path, "x");
  fs::remove(path);
  EXPECT_EQ(error_of(trash_if_exists(path)), "File does not exist: " + path);
}

TEST(TrashIfExists, AFileThroughALinkIsCheckedAsTheFile) {
  const std::string target = files("target.gif");
  test::write_file(target, "GIF89a");
  fs::create_symlink(target, files("link.gif"));

  EXPECT_EQ(error_of(trash_if_exists(files("link.gif"))), std::nullopt);
  // The link is what goes to the trash; the file it named stays.
  EXPECT_FALSE(fs::is_symlink(files("link.gif")));
  EXPECT_TRUE(fs::exists(target));
}

TEST(TrashIfExists, WithoutATrashOnItsVolumeTheFileStays) {
  // A regular file on a volume that has no trash and cannot get one.
  const std::string path = "/proc/self/status";
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  ASSERT_TRUE(S_ISREG(st.st_mode));

  auto error = error_of(trash_if_exists(path));
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->rfind("Failed to move file to trash: ", 0), 0u) << *error;
  EXPECT_GT(error->size(), std::string("Failed to move file to trash: ").size());
  EXPECT_TRUE(fs::exists(path));
}

}  // namespace
}  // namespace lk::desktop
