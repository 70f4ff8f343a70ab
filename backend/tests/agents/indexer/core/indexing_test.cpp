/*
 * Runs the indexing pass over small temporary trees and checks what it reports and what it
 * returns. A pass takes a cancel flag, a list of items and an emitter; it works through the items
 * not yet indexed and hands back the whole list in its original order. Events gathers what the
 * emitter is sent, so the tests can compare the exact sequence from the opening event to
 * "indexing_complete". The other cases cover an empty workload, cancelling, files that are gone
 * and a preview folder that cannot be made.
 */
#include "agents/indexer/core/indexing.hpp"

#include <gtest/gtest.h>

#include "support/indexer_support.hpp"

using namespace lk::indexer;
using namespace lk::indexer::testing;
using lk::store::GifItem;

namespace {

// Collects events in the order they are sent. The emitter holds a pointer to this object, so the
// object must stay alive and in place for as long as the emitter may be called.
struct Events {
  std::vector<std::pair<std::string, IndexingProgress>> list;
  ProgressEmitter emitter() {
    return [this](const char* e, const IndexingProgress& p) { list.emplace_back(e, p); };
  }
};

// The flag is shared, so a test can keep its copy and set it while the pass is running.
CancelFlag flag(bool v = false) { return std::make_shared<std::atomic<bool>>(v); }

// The size is a fixed 43 rather than read from disk, so an item can also be made for a file that
// does not exist.
GifItem unindexed(const fs::path& p) {
  return new_unindexed_gif_item(p.string(), p.filename().string(), 43, p.filename().string());
}

// The file type is the extension in lower case: "clip.WebP" gives "webp".
TEST(NewItems, ConstructorsFillTheirFields) {
  const auto u = new_unindexed_gif_item("/l/clip.WebP", "clip.WebP", 12, "clip.WebP");
  EXPECT_EQ(u.file_type, "webp");
  EXPECT_FALSE(u.indexed);
  // These are optionals, so the expression asks whether a value is set, not whether it is zero or
  // false.
  EXPECT_FALSE(u.width || u.height || u.frame_count || u.duration_ms || u.preview_path || u.has_transparency);
  EXPECT_TRUE(u.tags.empty());
  const auto i = new_indexed_gif_item("/l/a.gif", "a.gif", 5, "a.gif", {1, 2, 3, 4});
  EXPECT_TRUE(i.indexed);
  EXPECT_EQ(i.file_type, "gif");
  EXPECT_EQ(i.width, 1u);
  EXPECT_EQ(i.duration_ms, 4u);
  EXPECT_NE(i.id, u.id);
  EXPECT_EQ(lk::json::to_compact(IndexingProgress{1, 2, "", std::nullopt}),
            R"({"current_count":1,"total_count":2,"current_folder":"","current_file":null})");
}

// The total counts only items still to be indexed: 3, not 4. That makes five events, an opening
// one at 0/3, one for each item, and the closing one at 3/3.
TEST(IndexingPass, EventsAndResultsForThreeItemsAmongIndexedOnes) {
  TempTree t;
  std::vector<GifItem> items;
  GifItem done = new_indexed_gif_item("/x/done.gif", "done.gif", 1, "done.gif", {});
  items.push_back(done);
  for (const char* n : {"a.gif", "b.gif", "c.gif"}) items.push_back(unindexed(t.file(fs::path("lib") / n)));
  Events ev;
  auto r = index_items_with_progress(flag(), items, ev.emitter());
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(ev.list.size(), 5u);
  EXPECT_EQ(ev.list[0], (std::pair<std::string, IndexingProgress>{"indexing_progress", {0, 3, "", std::nullopt}}));
  // The finished item sits at index 0, so the i-th item processed is also items[i].
  for (std::uint32_t i = 1; i <= 3; ++i)
    EXPECT_EQ(ev.list[i], (std::pair<std::string, IndexingProgress>{"indexing_progress",
                                                                   {i, 3, "", items[i].file_path}}));
  EXPECT_EQ(ev.list[4], (std::pair<std::string, IndexingProgress>{"indexing_complete", {3, 3, "", std::nullopt}}));
  ASSERT_EQ(r->size(), 4u);
  // An item that was already indexed comes back unchanged and keeps its place.
  EXPECT_EQ((*r)[0], done);
  for (std::size_t i = 1; i < 4; ++i) {
    const auto& g = (*r)[i];
    EXPECT_EQ(g.id, items[i].id);
    EXPECT_TRUE(g.indexed);
    EXPECT_EQ(g.width, 1u);
    EXPECT_EQ(g.has_transparency, true);
    ASSERT_TRUE(g.preview_path);
    EXPECT_TRUE(fs::exists(*g.preview_path));
    EXPECT_EQ(fs::path(*g.preview_path).parent_path(), t.previews());
  }
}

// With no work the pass skips even the opening and closing events; only the log line tells that it
// ran.
TEST(IndexingPass, NothingToDoSendsNoEvent) {
  TempTree t;
  LogCapture log;
  Events ev;
  std::vector<GifItem> items{new_indexed_gif_item("/x/a.gif", "a.gif", 1, "a.gif", {})};
  auto r = index_items_with_progress(flag(), items, ev.emitter());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, items);
  EXPECT_TRUE(ev.list.empty());
  EXPECT_TRUE(has_line(log, "[IndexerAgent] No unindexed files to process"));
}

// An item already started when the flag is set is still finished. With cancel_at 2, the hook sets
// the flag as the second item begins, and that item counts, so the log says 2/5.
TEST(IndexingPass, CancelBeforeTheStartAndDuringTheSecondItem) {
  TempTree t;
  std::vector<GifItem> items;
  for (int i = 0; i < 5; ++i) items.push_back(unindexed(t.file("lib/f" + std::to_string(i) + ".gif")));
  struct Case {
    int cancel_at;  // 0: already set
    std::uint32_t processed;
  } cases[] = {{0, 0}, {2, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cancel_at);
    LogCapture log;
    Events ev;
    auto f = flag(c.cancel_at == 0);
    int n = 0;
    set_test_hook([&](const char* stage, const std::string&) {
      // The count goes up only at the "index" stage, so other stages do not shift it. It starts
      // from 1, so a cancel_at of 0 never matches here and relies on the flag set beforehand.
      if (std::string(stage) == "index" && ++n == c.cancel_at) f->store(true);
    });
    auto r = index_items_with_progress(f, items, ev.emitter());
    // The hook refers to locals of this loop round and must be removed before they go out of
    // scope.
    set_test_hook({});
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(has_line(log, "[IndexerAgent] Indexing cancelled at " + std::to_string(c.processed) + "/5"));
    EXPECT_EQ(ev.list.front().second, (IndexingProgress{0, 5, "", std::nullopt}));
    // A cancelled pass still succeeds and sends its closing event, with the number processed in
    // place of the total.
    EXPECT_EQ(ev.list.back(),
              (std::pair<std::string, IndexingProgress>{"indexing_complete", {c.processed, 5, "", std::nullopt}}));
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ((*r)[i].indexed, i < c.processed) << i;
    EXPECT_TRUE(f->load());  // the pass never clears the flag
  }
}

TEST(IndexingPass, VanishedFilesAndFailedPreviews) {
  TempTree t;
  const fs::path kept = t.file("lib/kept.gif");
  GifItem with_preview = unindexed(kept);
  // The temporary Events lives until the end of this full expression, which is long enough for the
  // call that uses its emitter.
  auto first = index_items_with_progress(flag(), {with_preview}, Events().emitter());
  ASSERT_TRUE(first.ok());
  const auto preview = (*first)[0].preview_path;
  ASSERT_TRUE(preview);
  // Removed only after the first pass has made the preview. The original item, which carries no
  // preview path, is then passed again, so the second pass has to find that preview by itself.
  fs::remove(kept);
  // Gone, but its preview exists: indexed with that preview, no metadata.
  // Gone without a preview: indexed with nothing. A stale preview path is
  // dropped when no preview can be made.
  GifItem gone = unindexed(t.root() / "lib/never.gif");
  gone.preview_path = "/stale.png";
  auto r = index_items_with_progress(flag(), {with_preview, gone}, Events().emitter());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ((*r)[0].preview_path, preview);
  for (const auto& g : *r) {
    // Missing files are marked indexed too, so a later pass does not pick them up again.
    EXPECT_TRUE(g.indexed);
    EXPECT_FALSE(g.width || g.height || g.frame_count || g.duration_ms || g.has_transparency);
  }
  EXPECT_FALSE((*r)[1].preview_path);
}

TEST(IndexingPass, APreviewFolderThatCannotBeMadeFailsBeforeAnyEvent) {
  TempTree t;
  // A regular file stands where the data folder should be, so creating a folder beneath it fails
  // with "Not a directory".
  const fs::path blocker = t.file("not-a-folder", "x");
  ::setenv("XDG_DATA_HOME", blocker.c_str(), 1);
  Events ev;
  auto r = index_items_with_progress(flag(), {unindexed(t.root() / "a.gif")}, ev.emitter());
  EXPECT_FALSE(r.ok());
  EXPECT_NE(r.error().find("Not a directory"), std::string::npos) << r.error();
  // The preview folder is made before the opening event, so a failure there leaves no started run
  // without an end.
  EXPECT_TRUE(ev.list.empty());
}

}  // namespace
