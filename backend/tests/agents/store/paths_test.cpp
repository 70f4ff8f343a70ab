#include "agents/store/paths.hpp"

#include <gtest/gtest.h>

#include <array>
#include <fstream>

#include "support/data_home_fixture.hpp"
#include "support/temp_dir.hpp"

namespace lk::store {
namespace {
namespace fs = std::filesystem;
using lk::test::ScopedEnv;
using lk::test::TempDataHome;

TEST(RoamingDataDir, FollowsXdgThenHome) {
  {
    ScopedEnv xdg("XDG_DATA_HOME", "/srv/xdg");
    ScopedEnv home("HOME", "/home/someone");
    EXPECT_EQ(roaming_data_dir(), fs::path("/srv/xdg"));
  }
  for (const char* xdg_value : {static_cast<const char*>(nullptr), "", "relative/dir"}) {
    ScopedEnv xdg("XDG_DATA_HOME", xdg_value);
    ScopedEnv home("HOME", "/home/someone");
    EXPECT_EQ(roaming_data_dir(), fs::path("/home/someone/.local/share")) << (xdg_value ? xdg_value : "(unset)");
  }
}

TEST(RoamingDataDir, FallsBackToAccountHomeNeverTmp) {
  ScopedEnv xdg("XDG_DATA_HOME", nullptr);
  ScopedEnv home("HOME", nullptr);
  auto dir = roaming_data_dir();
  // The test account has a home folder in the account database.
  ASSERT_TRUE(dir.has_value());
  EXPECT_EQ(dir->filename(), "share");
  EXPECT_NE(dir->native().rfind("/tmp", 0), 0u);
}

TEST_F(TempDataHome, PreviewDirAndCandidates) {
  auto current = preview_dir("Loop Keep");
  ASSERT_TRUE(current);
  EXPECT_EQ(*current, data_ / "Loop Keep" / "previews");
  EXPECT_FALSE(fs::exists(*current));  // neither created nor tested

  std::array<std::string_view, 2> legacy{"LoopKeep", "Loop Keep Dev"};
  EXPECT_EQ(candidate_preview_dirs(legacy),
            (std::vector<fs::path>{data_ / "LoopKeep" / "previews", data_ / "Loop Keep Dev" / "previews"}));
}

TEST_F(TempDataHome, IsInAppDataFolder) {
  fs::create_directories(data_ / "Loop Keep" / "imports");
  fs::create_directories(data_ / "elsewhere");
  fs::create_symlink(data_ / "Loop Keep", root_ / "link-to-app");
  struct Case {
    fs::path path;
    bool inside;
  };
  const Case cases[] = {
      {data_ / "Loop Keep", true},
      {data_ / "Loop Keep" / "imports", true},
      {data_ / "Loop Keep/./imports/", true},
      {data_ / "LoopKeep" / "not-created-yet", true},
      {data_ / "Loop Keep Dev" / "x", true},
      {root_ / "link-to-app" / "imports", true},  // canonical form decides
      {data_ / "Loop Keep" / ".." / "elsewhere", false},
      {data_ / "Loop Keeper", false},
      {data_ / "loop keep", false},
      {data_ / "elsewhere", false},
      {data_, false},
      {"relative/Loop Keep", false},
      {"C:\\Users\\me\\AppData\\Roaming\\LoopKeep", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_in_app_data_folder(c.path), c.inside) << c.path;
}

TEST(PathRules, FileName) {
  struct Case {
    const char* path;
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {"/gifs/party.gif", "party.gif"},
      {"party.gif", "party.gif"},
      {"/gifs/dir/", "dir"},
      {"/gifs/dir/.", "dir"},
      {"/gifs//a.gif.gif", "a.gif.gif"},
      {"/gifs/..", std::nullopt},
      {"..", std::nullopt},
      {"/", std::nullopt},
      {"//", std::nullopt},
      {"", std::nullopt},
      {".", std::nullopt},
      {"C:\\GIFs\\party.gif", "C:\\GIFs\\party.gif"},  // no separator on this platform
  };
  for (const auto& c : cases) EXPECT_EQ(path_file_name(c.path), c.name) << c.path;
}

TEST(PathRules, StartsWithWholeComponents) {
  EXPECT_TRUE(path_starts_with("/a/b/c", "/a/b"));
  EXPECT_TRUE(path_starts_with("/a//b/./c", "/a/b/"));
  EXPECT_FALSE(path_starts_with("/a/bc", "/a/b"));
  EXPECT_FALSE(path_starts_with("a/b", "/a"));
  EXPECT_FALSE(path_starts_with("/a", "/a/b"));
  EXPECT_TRUE(path_starts_with("./a", "."));
}

}  // namespace
}  // namespace lk::store
