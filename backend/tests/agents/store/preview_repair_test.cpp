/*
 * Fills a temporary data home with preview files, runs the repair over a list of items and checks
 * which path each item holds afterwards. The files are named by the same function whose naming
 * rule the last test pins down, so the first two tests cover only the folder search. The repair
 * changes the items in place, and old paths such as "old-a" exist only to show whether they were
 * replaced.
 */
#include "agents/store/preview_repair.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/data_home_fixture.hpp"

namespace lk::store {
namespace {
namespace fs = std::filesystem;
using lk::test::TempDataHome;
using lk::test::write_file;

GifItem item(std::string path, std::optional<std::string> preview_path) {
  GifItem g;
  g.file_path = std::move(path);
  g.preview_path = std::move(preview_path);
  return g;
}

TEST_F(TempDataHome, RepairsPreviewPathsFromCurrentAndLegacyFolders) {
  const std::string a = "/g/party.gif", b = "/g/other.gif", c = "/g/none.gif";
  const std::string name_a = repaired_preview_file_name(a), name_b = repaired_preview_file_name(b);
  // The same preview lies in two folders, and the expected path shows that "Loop Keep" wins over
  // "LoopKeep".
  write_file(data_ / "LoopKeep" / "previews" / name_a, "png");
  write_file(data_ / "Loop Keep" / "previews" / name_a, "png");
  write_file(data_ / "Loop Keep Dev" / "previews" / name_b, "png");
  // A matching file exists for c, yet its unset preview path must stay unset.
  write_file(data_ / "Loop Keep" / "previews" / repaired_preview_file_name(c), "png");
  std::vector<GifItem> items = {item(a, "old-a"), item(b, "old-b"), item(c, std::nullopt)};
  repair_preview_paths(items);
  EXPECT_EQ(items[0].preview_path, (data_ / "Loop Keep" / "previews" / name_a).string());
  EXPECT_EQ(items[1].preview_path, (data_ / "Loop Keep Dev" / "previews" / name_b).string());
  EXPECT_FALSE(items[2].preview_path.has_value());
}

TEST_F(TempDataHome, PreviewFoldersThatAreMissingOrNoFoldersAreSkipped) {
  // The first old folder is no folder at all and the current one is missing:
  // the search goes on to the last, and a preview found nowhere keeps its path.
  const std::string b = "/g/other.gif", c = "/g/none.gif";
  write_file(data_ / "LoopKeep" / "previews", "a file");
  write_file(data_ / "Loop Keep Dev" / "previews" / repaired_preview_file_name(b), "png");
  // Creates the current folder without a previews folder inside it.
  fs::create_directories(data_ / "Loop Keep");
  std::vector<GifItem> items = {item(b, "old-b"), item(c, "old-c")};
  repair_preview_paths(items);
  EXPECT_EQ(items[0].preview_path, (data_ / "Loop Keep Dev" / "previews" / repaired_preview_file_name(b)).string());
  EXPECT_EQ(items[1].preview_path, "old-c");
}

TEST(PreviewName, StemsFollowTheRepairRule) {
  struct Case {
    const char* path;
    const char* stem;
  } cases[] = {{"/g/a.gif.gif", "a"}, {"/g/x.gifs", "xs"}, {"/g/LOUD.GIF", "LOUD.GIF"},
               {"/g/clip.webp", "clip.webp"}, {"/g/..", "unknown"}, {"/", "unknown"}};
  for (const auto& c : cases) {
    const std::string n = repaired_preview_file_name(c.path);
    // Position 33 is past the 32 hex digits and one separator. "/g/x.gifs" gives "xs": a
    // lower-case ".gif" is cut out even in mid-name.
    EXPECT_EQ(n.substr(33), std::string(c.stem) + ".png") << c.path;
  }
  // md5 of the path's bytes, lower-case hex.
  EXPECT_EQ(repaired_preview_file_name("abc").substr(0, 32), "900150983cd24fb0d6963f7d28e17f72");
}

}  // namespace
}  // namespace lk::store
