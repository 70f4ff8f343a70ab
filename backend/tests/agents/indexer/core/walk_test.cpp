/*
 * Builds small temporary folder trees on disk, runs the indexer's blocking walks over them and
 * compares what comes back with what was put there. The path helpers reduce a walk's result to a
 * multiset, so order does not matter but a file reported twice still fails. Order is checked
 * separately, on the raw results and on recorded progress events. Two tests install a hook that
 * the walks call while running, to sample open handles or to cancel midway; it captures locals by
 * reference, so it is cleared before those go out of scope.
 */
#include "agents/indexer/core/walk.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <memory>

#include "agents/indexer/core/indexing.hpp"
#include "support/indexer_support.hpp"

using namespace lk::indexer;
using namespace lk::indexer::testing;

namespace {

// Gives a walk a flag that is not yet cancelled. The pointer is shared, so a test that keeps a
// copy can cancel a walk already in progress.
CancelFlag fresh_flag() { return std::make_shared<std::atomic<bool>>(false); }

// Uses EXPECT because the ASSERT macros return without a value and so do not compile in a function
// that returns one. A failed scan is reported here and then yields an empty set.
std::multiset<std::string> full_paths(const std::vector<lk::store::IndexedFolder>& f) {
  auto r = full_scan_blocking(f, fresh_flag());
  EXPECT_TRUE(r.ok()) << r.error();
  return r.ok() ? paths_of(*r, [](const ScannedFile& s) { return s.file_path; }) : std::multiset<std::string>{};
}

std::multiset<std::string> fast_paths(const std::vector<lk::store::IndexedFolder>& f) {
  auto r = fast_scan_blocking(f, fresh_flag());
  EXPECT_TRUE(r.ok()) << r.error();
  return r.ok() ? paths_of(r->items, [](const lk::store::GifItem& g) { return g.file_path; })
                : std::multiset<std::string>{};
}

// Paths in `known` are expected to be left out of the result; an empty set makes this walk
// comparable with the full and fast ones.
std::multiset<std::string> new_paths(const std::vector<lk::store::IndexedFolder>& f, const PathSet& known) {
  auto r = collect_new_files_blocking(f, fresh_flag(), known);
  EXPECT_TRUE(r.ok()) << r.error();
  return r.ok() ? paths_of(*r, [](const NewFileCandidate& c) { return c.path; }) : std::multiset<std::string>{};
}

struct Events {
  std::vector<std::pair<std::string, IndexingProgress>> list;
  // The returned callback holds a pointer to this object, so the object must stay in place and
  // outlive the walk. Name and progress are copied into the list, which keeps them readable after
  // the walk has returned.
  ProgressEmitter emitter() {
    return [this](const char* e, const IndexingProgress& p) { list.emplace_back(e, p); };
  }
};

// One tree with every kind of entry the walks must tell apart.
struct MixedTree : ::testing::Test {
  TempTree t;
  fs::path lib;
  std::string s(const char* rel) const { return (lib / rel).string(); }

  void SetUp() override {
    lib = t.dir("lib");
    t.file("lib/a.gif");
    t.file("lib/sub/b.GIF");
    t.file("lib/sub/deeper/c.webp", kAnimatedWebpTags);
    // The length is explicit because the header contains zero bytes: built from the bare literal,
    // the string would end after five bytes. With no animation tags in its content, this file must
    // be missing from every result.
    t.file("lib/still.webp", std::string("RIFF\x0c\x00\x00\x00WEBPVP8 ", 16));
    t.file("lib/note.txt", "text");
    // Has no bytes to parse, yet belongs to the expected files: a GIF is accepted by name, and
    // only its metadata stays unset.
    t.file("lib/empty.gif", "");
    t.file("lib/clip.gif/d.gif");  // a folder named like a media file
    t.file("outside/e.gif");
    // Links inside a tree are not followed. Following this one would report a.gif under a second
    // path, and following the folder link below would bring in outside/e.gif.
    fs::create_symlink(lib / "a.gif", lib / "link-file.gif");
    fs::create_directory_symlink(t.root() / "outside", lib / "link-dir");
    // Opening a FIFO for reading normally blocks until a writer appears, so a walk that tried to
    // read this entry could hang instead of merely failing.
    ASSERT_EQ(::mkfifo((lib / "pipe.gif").c_str(), 0600), 0);
    t.file("lib/.gif");  // no extension
  }
  std::multiset<std::string> expected() const {
    return {s("a.gif"), s("sub/b.GIF"), s("sub/deeper/c.webp"), s("empty.gif"), s("clip.gif/d.gif")};
  }
};

TEST_F(MixedTree, EveryCollectingWalkTakesOnlyRegularMediaFiles) {
  const auto f = folders({lib});
  EXPECT_EQ(full_paths(f), expected());
  EXPECT_EQ(fast_paths(f), expected());
  EXPECT_EQ(new_paths(f, {}), expected());
  // Marking one path as known must remove exactly that file and leave the other four.
  auto without_a = expected();
  without_a.erase(s("a.gif"));
  EXPECT_EQ(new_paths(f, {s("a.gif")}), without_a);
}

TEST_F(MixedTree, RecordsCarryNamesTypesSizesAndMetadata) {
  auto full = full_scan_blocking(folders({lib}), fresh_flag());
  ASSERT_TRUE(full.ok());
  for (const auto& r : *full) {
    EXPECT_EQ(r.file_name, fs::path(r.file_path).filename().string());
    EXPECT_EQ(r.file_size, fs::file_size(r.file_path));
    EXPECT_EQ(r.file_type, r.file_name == "c.webp" ? "webp" : "gif");
    if (r.file_name == "a.gif") {
      EXPECT_EQ(r.width, 1u);
      EXPECT_EQ(r.height, 1u);
    }
    // Unreadable metadata does not drop the record: the fields stay empty while name, type and
    // size are still filled in.
    if (r.file_name == "empty.gif") {
      EXPECT_FALSE(r.width || r.height || r.frame_count || r.duration_ms);
    }
  }
  auto fast = fast_scan_blocking(folders({lib}), fresh_flag());
  ASSERT_TRUE(fast.ok());
  for (const auto& g : fast->items) {
    EXPECT_FALSE(g.indexed);
    EXPECT_EQ(g.title, g.file_name);
    // The fast scan leaves everything that needs the file's content unset and uses the file name
    // as title.
    EXPECT_FALSE(g.width || g.height || g.frame_count || g.duration_ms || g.preview_path || g.has_transparency);
    EXPECT_EQ(g.file_type, g.file_name == "c.webp" ? "webp" : "gif");
  }
}

TEST_F(MixedTree, ProgressWalkCountsMediaNamesAndReportsEachFound) {
  Events ev;
  auto r = scan_with_progress_blocking(ev.emitter(), folders({lib}), fresh_flag());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(paths_of(*r, [](const ScannedFile& x) { return x.file_path; }), expected());
  // Counted: the five files, the folder clip.gif, the link and the FIFO.
  const std::uint32_t total = 8;
  // One opening event, one for each file found and one closing event: with five files, seven in
  // all.
  ASSERT_EQ(ev.list.size(), 2 + r->size());
  EXPECT_EQ(ev.list.front().first, "indexing_progress");
  EXPECT_EQ(ev.list.front().second, (IndexingProgress{0, total, "", std::nullopt}));
  for (std::size_t i = 0; i < r->size(); ++i) {
    EXPECT_EQ(ev.list[i + 1].first, "indexing_progress");
    // Event i + 1 must name result i, which ties the order of reporting to the order of the
    // returned list. The running count starts at 1, and the folder is the root being walked, not
    // the file's direct parent.
    EXPECT_EQ(ev.list[i + 1].second,
              (IndexingProgress{std::uint32_t(i + 1), total, lib.string(), (*r)[i].file_path}));
  }
  EXPECT_EQ(ev.list.back().first, "indexing_complete");
  // The closing count is the number of files really collected, so it ends at 5 of 8: the total
  // comes from names alone and is an upper estimate here.
  EXPECT_EQ(ev.list.back().second, (IndexingProgress{5, total, "", std::nullopt}));
}

TEST(Walks, RootsThatAreLinksFilesMissingRepeatedOrNested) {
  TempTree t;
  t.file("lib/a.gif");
  t.file("lib/sub/b.gif");
  const fs::path link = t.root() / "link-to-lib";
  fs::create_directory_symlink(t.root() / "lib", link);
  const std::string a = (t.root() / "lib/a.gif").string(), b = (t.root() / "lib/sub/b.gif").string();
  const std::string missing = (t.root() / "gone").string();

  // A linked root is followed; paths keep the root as given.
  EXPECT_EQ(full_paths(folders({link})),
            (std::multiset<std::string>{(link / "a.gif").string(), (link / "sub/b.gif").string()}));
  // A root that names a file yields that file.
  EXPECT_EQ(full_paths(folders({a})), (std::multiset<std::string>{a}));
  // Listed twice, and with a sub-folder: each file once, at its first finding.
  auto twice = full_scan_blocking(folders({t.root() / "lib/sub", t.root() / "lib", t.root() / "lib"}), fresh_flag());
  ASSERT_TRUE(twice.ok());
  ASSERT_EQ(twice->size(), 2u);
  // The sub-folder is listed first, so b is found before a. When lib is walked afterwards, b is
  // recognised as already seen and only a is added.
  EXPECT_EQ((*twice)[0].file_path, b);
  EXPECT_EQ(fast_paths(folders({t.root() / "lib", t.root() / "lib"})), (std::multiset<std::string>{a, b}));
  // The progress walk counts both listings, finds each file once.
  Events ev;
  auto p = scan_with_progress_blocking(ev.emitter(), folders({t.root() / "lib", t.root() / "lib"}), fresh_flag());
  ASSERT_TRUE(p.ok());
  // Two files under a root listed twice are counted as 4, while the second pass adds nothing to
  // the 2 found.
  EXPECT_EQ(ev.list.back().second, (IndexingProgress{2, 4, "", std::nullopt}));

  // A missing root among others: logged by the full and fast walks only.
  for (int walk = 0; walk < 3; ++walk) {
    // A new capture for each walk keeps a line logged by an earlier one from satisfying the check.
    LogCapture log;
    const auto f = folders({missing, t.root() / "lib"});
    std::multiset<std::string> got = walk == 0 ? full_paths(f) : walk == 1 ? fast_paths(f) : new_paths(f, {});
    EXPECT_EQ(got, (std::multiset<std::string>{a, b}));
    // True for walks 0 and 1, the full and fast ones; walk 2 must pass over the missing root
    // without this line.
    EXPECT_EQ(has_line(log, "[IndexerAgent] Path does not exist: " + missing), walk < 2) << walk;
  }
}

TEST(Walks, LogLinesOfTheFullAndFastWalks) {
  TempTree t;
  t.file("lib/a.gif");
  const std::string lib = (t.root() / "lib").string();
  {
    LogCapture log;
    full_paths(folders({lib}));
    EXPECT_TRUE(has_line(log, "[IndexerAgent] Scanning folder: " + lib));
    EXPECT_TRUE(has_line(log, "[IndexerAgent] Found 1 total GIF files"));
  }
  {
    LogCapture log;
    fast_paths(folders({lib}));
    EXPECT_TRUE(has_line(log, "[IndexerAgent] Fast scanning folder: " + lib));
    EXPECT_TRUE(has_line(log, "[IndexerAgent] Fast scan found 1 GIF files"));
  }
}

TEST(Walks, ApplicationFoldersAreSkippedButLookAlikeSiblingsAreNot) {
  TempTree t;
  // These three names are the application folders. The two entries created next only begin with
  // the same text, so comparing by string prefix instead of by whole name would wrongly drop them.
  for (const char* n : {"Loop Keep", "LoopKeep", "Loop Keep Dev"}) t.file(fs::path("data") / n / "sub" / "x.gif");
  const fs::path kept = t.file("data/Loop Keep Backup/y.gif");
  const fs::path kept2 = t.file("data/Loop Keeper.gif");
  const std::multiset<std::string> want{kept.string(), kept2.string()};
  EXPECT_EQ(full_paths(folders({t.data()})), want);
  EXPECT_EQ(fast_paths(folders({t.data()})), want);
  EXPECT_EQ(new_paths(folders({t.data()}), {}), want);
  // A library folder inside an application folder yields nothing, also
  // when reached through a link.
  const fs::path link = t.root() / "link-into-app";
  fs::create_directory_symlink(t.data() / "Loop Keep" / "sub", link);
  EXPECT_TRUE(full_paths(folders({t.data() / "Loop Keep" / "sub", link})).empty());
  EXPECT_FALSE(has_new_gifs_scan(folders({t.data() / "LoopKeep"}), {}));
  Events ev;
  auto p = scan_with_progress_blocking(ev.emitter(), folders({t.data()}), fresh_flag());
  ASSERT_TRUE(p.ok());
  // The counting pass skips application folders too: only the two kept files count, not the three
  // x.gif.
  EXPECT_EQ(ev.list.front().second.total_count, 2u);
}

TEST(Walks, NamesThatAreNotUtf8AreSkippedWithALogLine) {
  TempTree t;
  const fs::path good = t.file("lib/good.gif");
  t.file(std::string("lib/bad\xff.gif"));
  // Here the file's own name is valid and its folder's is not; the whole path decides, so the file
  // is skipped as well.
  t.file(std::string("lib/dir\xfe/inner.gif"));
  LogCapture log;
  EXPECT_EQ(full_paths(folders({t.root() / "lib"})), (std::multiset<std::string>{good.string()}));
  const std::string lib = (t.root() / "lib").string();
  // In the log, the invalid byte appears as the Unicode replacement character, encoded as EF BF
  // BD.
  EXPECT_TRUE(has_line(log, "[IndexerAgent] Skipping file whose path is not valid UTF-8: " + lib + "/bad\xEF\xBF\xBD.gif"));
  EXPECT_TRUE(has_line(log, "[IndexerAgent] Skipping file whose path is not valid UTF-8: " + lib +
                      "/dir\xEF\xBF\xBD/inner.gif"));
  // With the good file gone, only undecodable paths remain, and these must not count as new.
  // Otherwise the check would keep announcing files that no scan can ever collect.
  fs::remove(good);
  EXPECT_FALSE(has_new_gifs_scan(folders({t.root() / "lib"}), {}));
}

TEST(Walks, HasNewGifsComparesPathsExactly) {
  TempTree t;
  const fs::path a = t.file("lib/Clip.gif");
  const auto f = folders({t.root() / "lib"});
  struct Case {
    PathSet known;
    bool want;
  } cases[] = {
      {{}, true},
      {{a.string()}, false},
      {{(t.root() / "lib/clip.gif").string()}, true},
      {{(t.root() / "lib/CLIP.GIF").string()}, true},
  };
  // A known path that differs only in letter case does not match, so Clip.gif still counts as new
  // when clip.gif is known.
  for (const auto& c : cases) EXPECT_EQ(has_new_gifs_scan(f, c.known), c.want);
}

// Deeper than the handle limit: every file is still found, with at most ten
// folder handles open at any time.
TEST(Walks, DeepTreesKeepTheFolderHandleLimit) {
  TempTree t;
  fs::path rel = "lib";
  std::multiset<std::string> want;
  for (int depth = 0; depth < 25; ++depth) {
    rel /= "d" + std::to_string(depth);
    // Each level nests in the one before, giving a chain 25 folders deep with three files per
    // level, 75 in all.
    for (int k = 0; k < 3; ++k) want.insert(t.file(rel / ("f" + std::to_string(k) + ".gif")).string());
    t.dir(rel / "empty");
  }
  // Counts this process's open descriptors through Linux's /proc, including the one the iterator
  // itself holds while listing.
  auto open_fds = [] {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
    return n;
  };
  const std::size_t base = open_fds();
  std::size_t most = 0;
  // Samples the descriptor count whenever the walk calls the hook and keeps the peak, since the
  // handles are closed again by the time the scan returns.
  set_test_hook([&](const char*, const std::string&) { most = std::max(most, open_fds()); });
  auto got = full_paths(folders({t.root() / "lib"}));
  set_test_hook({});
  EXPECT_EQ(got, want);
  // One more for the iterator of /proc/self/fd itself.
  EXPECT_LE(most, base + 10 + 1);
  // Also guards the upper bound: had the hook never fired, the peak would be 0 and the check above
  // would pass without testing anything.
  EXPECT_GT(most, base + 5);  // the walk did hold several folders open
  // Files read while their folder is open and after its handle was given up
  // alike carry their metadata.
  auto full = full_scan_blocking(folders({t.root() / "lib"}), fresh_flag());
  ASSERT_TRUE(full.ok());
  ASSERT_EQ(full->size(), want.size());
  for (const auto& r : *full) {
    SCOPED_TRACE(r.file_path);
    EXPECT_EQ(r.width, 1u);
    EXPECT_EQ(r.frame_count, 1u);
    EXPECT_EQ(r.file_size, fs::file_size(r.file_path));
  }
}

TEST(Walks, CancelBeforeAndDuringEachWalk) {
  TempTree t;
  for (int i = 0; i < 5; ++i) t.file("lib/f" + std::to_string(i) + ".gif");
  const auto f = folders({t.root() / "lib"});
  // Runs the walk chosen by number and returns its error text. For the progress walk it also
  // checks that a cancelled run never announces completion.
  auto run = [&](int walk, const CancelFlag& flag) -> std::string {
    Events ev;
    switch (walk) {
      case 0: return full_scan_blocking(f, flag).error();
      case 1: return fast_scan_blocking(f, flag).error();
      case 2: return collect_new_files_blocking(f, flag, {}).error();
      default: {
        auto r = scan_with_progress_blocking(ev.emitter(), f, flag);
        for (auto& e : ev.list) EXPECT_NE(e.first, "indexing_complete");
        return r.error();
      }
    }
  };
  // Indexed by walk number; the fast scan (1) reports its own message, the other three share one.
  const char* want[] = {kIndexingCancelled, kScanningCancelled, kIndexingCancelled, kIndexingCancelled};
  for (int walk = 0; walk < 4; ++walk) {
    auto before = std::make_shared<std::atomic<bool>>(true);
    EXPECT_EQ(run(walk, before), want[walk]) << walk;
    // Set at the second collected file: the walk stops at its next entry.
    auto during = fresh_flag();
    int seen = 0;
    // Other stages are ignored, because the counter advances only when the stage is "walk".
    set_test_hook([&](const char* stage, const std::string&) {
      if (std::string(stage) == "walk" && ++seen == 2) during->store(true);
    });
    EXPECT_EQ(run(walk, during), want[walk]) << walk;
    set_test_hook({});
    // The folder holds five files, so a count still at 2 shows that no third one was collected
    // after the flag was set.
    EXPECT_EQ(seen, 2) << walk;
  }
  // The existence walk has no cancellation point.
  EXPECT_TRUE(has_new_gifs_scan(f, {}));
}

}  // namespace
