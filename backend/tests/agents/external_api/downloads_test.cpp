// The registry of GIPHY downloads: one per item at a time, a finished one
// kept for its import, cancels of each stage, and the bound on what waits.
#include "agents/external_api/downloads.hpp"

#include <gtest/gtest.h>

using lk::external::download_key;
using lk::external::Downloads;

TEST(Downloads, OnePerItemFromTheStartOfItsDownloadToTheEndOfItsImport) {
  Downloads d;
  EXPECT_EQ(download_key("giphy", "a:b"), "giphy:a:b");
  {
    auto slot = d.start("giphy:a");
    ASSERT_TRUE(slot);
    EXPECT_FALSE(d.start("giphy:a")) << "a second download of the same item";
    EXPECT_TRUE(d.start("giphy:b")) << "another item";
    EXPECT_FALSE(d.take("giphy:a")) << "nothing finished yet";
    slot->keep("GIF89a bytes");
  }
  // Kept for the import: the item is still taken until the import ends.
  EXPECT_FALSE(d.start("giphy:a"));
  {
    auto taken = d.take("giphy:a");
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->bytes, "GIF89a bytes");
    EXPECT_FALSE(d.take("giphy:a")) << "taken once";
    EXPECT_FALSE(d.start("giphy:a")) << "its import runs";
  }
  EXPECT_TRUE(d.start("giphy:a")) << "free again after the import";
  EXPECT_EQ(d.size(), 0u);
}

TEST(Downloads, ACancelStopsWhatRunsAndDropsWhatWaits) {
  Downloads d;
  EXPECT_FALSE(d.cancel("giphy:none"));

  auto running = d.start("giphy:a");
  ASSERT_TRUE(running);
  EXPECT_FALSE(running->cancelled());
  EXPECT_TRUE(d.cancel("giphy:a"));
  EXPECT_TRUE(running->cancelled());
  EXPECT_TRUE(running->cancel_flag()->load());
  // A cancel that comes as the download ends: nothing is kept for an import.
  running->keep("bytes");
  EXPECT_FALSE(d.take("giphy:a"));
  EXPECT_EQ(d.size(), 0u);

  auto finished = d.start("giphy:b");
  finished->keep("bytes");
  EXPECT_TRUE(d.cancel("giphy:b"));
  EXPECT_FALSE(d.take("giphy:b"));

  // During the import.
  auto again = d.start("giphy:c");
  again->keep("bytes");
  auto import = d.take("giphy:c");
  EXPECT_TRUE(d.cancel("giphy:c"));
  EXPECT_TRUE(import->slot.cancelled());
}

TEST(Downloads, AtMostAFewFinishedDownloadsWaitTheOldestGoesFirst) {
  Downloads d;
  for (std::size_t i = 0; i <= Downloads::kMaxKept; ++i) d.start("giphy:" + std::to_string(i))->keep("bytes");
  EXPECT_EQ(d.size(), Downloads::kMaxKept);
  EXPECT_FALSE(d.take("giphy:0"));
  EXPECT_TRUE(d.take("giphy:" + std::to_string(Downloads::kMaxKept)));
}
