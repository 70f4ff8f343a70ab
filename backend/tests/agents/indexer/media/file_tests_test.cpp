#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "agents/indexer/agent/indexer_agent.hpp"
#include "agents/indexer/media/media.hpp"
#include "agents/store/paths.hpp"
#include "test_support.hpp"

namespace lk::media {
namespace {

using testing::Bytes;
using testing::TempDir;
using testing::write_file;

TEST(MediaType, ByExtension) {
  struct Case {
    const char* path;
    std::optional<MediaType> expected;
  } cases[] = {
      {"/m/clip.gif", MediaType::Gif},
      {"/m/clip.GIF", MediaType::Gif},
      {"/m/clip.Gif", MediaType::Gif},
      {"/m/clip.gif ", MediaType::Gif},          // blanks around the extension are trimmed
      {"/m/clip.gif\u3000", MediaType::Gif},     // Unicode white space too
      {"/m/clip.WebP", MediaType::Webp},
      {"/m/clip.webp", MediaType::Webp},
      {"/m/.gif", std::nullopt},                 // the whole name: no extension
      {"/m/clip.gif.bak", std::nullopt},
      {"/m/clip", std::nullopt},
      {"/m/clip.png", std::nullopt},
      {"/m/clip.", std::nullopt},
      {"/m/clip.g\xffif", std::nullopt},         // not valid UTF-8
      {"/m/x.gif/", MediaType::Gif},              // trailing separator ignored
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(media_type_from_extension(c.path), c.expected) << c.path;
}

TEST(FileType, FromName) {
  struct Case {
    const char* name;
    const char* expected;
  } cases[] = {
      {"clip.WEBP", "webp"}, {"clip.webp", "webp"}, {".webp", "webp"},   {"clip.webp.gif", "gif"},
      {"clip.webp ", "gif"}, {"clip.gif", "gif"},   {"clip", "gif"},     {"clip.webpx", "gif"},
  };
  for (const auto& c : cases) EXPECT_EQ(file_type_from_name(c.name), c.expected) << c.name;
}

TEST(IndexableMediaFile, WebpNeedsBothTagsAnywhere) {
  TempDir dir;
  Bytes filler(20000, 'x');
  auto with = [&](std::initializer_list<std::pair<std::size_t, const char*>> tags) {
    Bytes b = filler;
    for (auto [at, tag] : tags) std::copy(tag, tag + 4, b.begin() + static_cast<long>(at));
    return b;
  };
  struct Case {
    const char* name;
    Bytes bytes;
    bool expected;
  } cases[] = {
      {"both.webp", with({{100, "ANMF"}, {19000, "ANIM"}}), true},  // any order, far apart
      {"split.webp", with({{8190, "ANIM"}, {16382, "ANMF"}}), true},  // tags across read boundaries
      {"anim-only.webp", with({{10, "ANIM"}}), false},
      {"anmf-only.webp", with({{10, "ANMF"}}), false},
      {"neither.webp", filler, false},
      {"tiny.webp", Bytes{'A', 'N', 'I'}, false},
      {"exact.WEBP", Bytes{'A', 'N', 'M', 'F', 'A', 'N', 'I', 'M'}, true},
      {"still.webp",
       testing::webp_still(4, 4, testing::make_rgba(4, 4, [](int, int) { return std::array<std::uint8_t, 4>{1, 2, 3, 255}; })),
       false},
      {"clip.png", with({{0, "ANIM"}, {8, "ANMF"}}), false},
  };
  for (const auto& c : cases) {
    write_file(dir.file(c.name), c.bytes);
    EXPECT_EQ(is_indexable_media_file(dir.file(c.name)), c.expected) << c.name;
  }
  // A GIF name is enough: the content is not read, the file need not exist.
  EXPECT_TRUE(is_indexable_media_file(dir.file("missing.GIF")));
  EXPECT_FALSE(is_indexable_media_file(dir.file("missing.webp")));

  const Bytes px = testing::make_rgba(4, 4, [](int, int) { return std::array<std::uint8_t, 4>{9, 9, 9, 255}; });
  const Bytes anim = testing::webp_animation(4, 4, {{0, 0, 4, 4, px}, {0, 0, 4, 4, px}});
  write_file(dir.file("real.webp"), anim);
  EXPECT_TRUE(is_indexable_media_file(dir.file("real.webp")));
}

TEST(IndexableMediaFile, WebpReadStopsOnceBothTagsAreSeen) {
  TempDir dir;
  // 64 GiB (sparse): reading it whole could never finish in time or fit in memory.
  const std::string path = dir.file("huge.webp");
  write_file(path, Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 'A', 'N', 'I', 'M', 'A', 'N', 'M', 'F'});
  std::filesystem::resize_file(path, std::uintmax_t{64} << 30);
  EXPECT_TRUE(is_indexable_media_file(path));
}

// Files of 2 GiB (sparse): the test reads the head and the chunk headers,
// so none of them is read whole.
TEST(IndexableMediaFile, WebpReadIsBoundedBySizeOfFile) {
  TempDir dir;
  constexpr std::uint64_t kSize = std::uint64_t{2} << 30;
  auto le32 = [](std::uint32_t v) {
    return Bytes{std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
  };
  auto chunk = [&](const char* tag, std::uint32_t size) {
    Bytes b(tag, tag + 4);
    const Bytes n = le32(size);
    b.insert(b.end(), n.begin(), n.end());
    return b;
  };
  auto cat = [](std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  const Bytes riff = cat({Bytes{'R', 'I', 'F', 'F'}, le32(0xFFFFFFF0u), Bytes{'W', 'E', 'B', 'P'}});
  constexpr std::uint32_t kProfile = 1u << 30;  // a colour profile of 1 GiB, odd-sized chunks padded
  struct Case {
    const char* name;
    Bytes head;                 // at the file's start
    std::uint64_t tail_at = 0;  // where `tail` is written (0: none)
    Bytes tail;
    bool expected;
  } cases[] = {
      {"zeros.webp", {}, 0, {}, false},
      {"still-riff.webp", cat({riff, chunk("VP8 ", 0xFFFFFF00u)}), 0, {}, false},
      // Past the head, loose tags are not looked for.
      {"late-tags.webp", Bytes(16, 'x'), std::uint64_t{1} << 30, Bytes{'A', 'N', 'I', 'M', 'A', 'N', 'M', 'F'}, false},
      {"big-profile.webp", cat({riff, chunk("VP8X", 10), Bytes(10, 0), chunk("ICCP", kProfile + 1)}),
       12 + 18 + 8 + std::uint64_t{kProfile} + 2, cat({chunk("ANIM", 6), Bytes(6, 0), chunk("ANMF", 0x100000)}), true},
      {"zero-chunks.webp", cat({riff, Bytes(64, 0)}), 0, {}, false},
  };
  for (const auto& c : cases) {
    const std::string path = dir.file(c.name);
    write_file(path, c.head);
    if (c.tail_at) {
      std::filesystem::resize_file(path, c.tail_at);
      FILE* f = std::fopen(path.c_str(), "ab");
      ASSERT_TRUE(f);
      std::fwrite(c.tail.data(), 1, c.tail.size(), f);
      std::fclose(f);
    }
    if (std::filesystem::file_size(path) < kSize) std::filesystem::resize_file(path, kSize);
    EXPECT_EQ(is_indexable_media_file(path), c.expected) << c.name;
  }
}

TEST(AppFolders, WholeComponentPrefix) {
  TempDir dir;
  const std::string roaming = dir.path();
  for (const char* sub : {"Loop Keep/previews", "Loop Keep Dev/x", "Loop Keeper"})
    std::filesystem::create_directories(roaming + "/" + sub);
  struct Case {
    std::string path;
    const char* folder;
    bool expected;
  } cases[] = {
      {roaming + "/Loop Keep Dev/x", "Loop Keep Dev", true},
      {roaming + "/Loop Keep Dev/x", "Loop Keep", false},
      {roaming + "/Loop Keep", "Loop Keep", true},  // a folder lies under itself
      {roaming + "/Loop Keeper", "Loop Keep", false},
      {roaming + "/Loop Keep/previews/../previews", "Loop Keep", true},  // canonicalised
      {roaming + "/Loop Keep/not-there/a.gif", "Loop Keep", true},      // kept as given
      {roaming + "/LoopKeep/a.gif", "LoopKeep", true},                  // neither exists
      {roaming + "/loop keep/a.gif", "Loop Keep", false},              // case matters
  };
  for (const auto& c : cases) {
    const store::FolderSet folder({std::filesystem::path(roaming) / c.folder});
    EXPECT_EQ(folder.contains(c.path), c.expected) << c.path;
  }
}

// Points the per-user data folder at a temporary one for one test.
class DataHome : public ::testing::Test {
 protected:
  TempDir dir_;
  lk::test::ScopedEnv env_{"XDG_DATA_HOME", dir_.path().c_str()};
};

TEST_F(DataHome, AppDataFolderTestAndPreviewFolders) {
  const std::string home = dir_.path();
  std::filesystem::create_directories(home + "/Loop Keep Dev/previews");
  std::filesystem::create_directories(home + "/Pictures");
  using store::is_in_app_data_folder;
  EXPECT_TRUE(is_in_app_data_folder(home + "/Loop Keep Dev/previews/a.png"));
  EXPECT_TRUE(is_in_app_data_folder(home + "/LoopKeep/b.gif"));
  EXPECT_FALSE(is_in_app_data_folder(home + "/Pictures/c.gif"));
  EXPECT_FALSE(is_in_app_data_folder(home + "/Loop Keep Devs/c.gif"));

  // A link into an application folder is judged by where it leads.
  std::filesystem::create_directory_symlink(home + "/Loop Keep Dev", home + "/Pictures/link");
  EXPECT_TRUE(is_in_app_data_folder(home + "/Pictures/link/previews"));

  const auto dir = store::preview_dir("Loop Keep");
  ASSERT_TRUE(dir.ok());
  EXPECT_EQ(dir->native(), home + "/Loop Keep/previews");
  EXPECT_FALSE(std::filesystem::exists(*dir));  // nothing is created
  const std::string_view legacy[] = {"LoopKeep", "Loop Keep Dev"};
  EXPECT_EQ(store::candidate_preview_dirs(legacy),
            (std::vector<std::filesystem::path>{home + "/LoopKeep/previews", home + "/Loop Keep Dev/previews"}));
}

TEST(IndexerAgent, CancelFlagRules) {
  indexer::IndexerAgent agent;
  const auto early = agent.cancel_flag();
  EXPECT_FALSE(indexer::is_cancelled(early));

  indexer::cancel_indexing(agent);  // nothing running: still fine
  EXPECT_TRUE(indexer::is_cancelled(early));

  // A command starting afterwards clears a cancel that predates it...
  const auto handle = agent.begin_cancellable();
  EXPECT_FALSE(indexer::is_cancelled(handle));
  // ...and every running operation shares the one flag.
  indexer::cancel_indexing(agent);
  EXPECT_TRUE(indexer::is_cancelled(handle));
  EXPECT_TRUE(indexer::is_cancelled(early));
  // Taking a plain handle leaves a cancel in force.
  EXPECT_TRUE(indexer::is_cancelled(agent.cancel_flag()));
  EXPECT_EQ(indexer::indexing_cancelled_error(), "Indexing cancelled");
}

}  // namespace
}  // namespace lk::media
