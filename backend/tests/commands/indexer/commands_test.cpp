// The indexing commands driven in-process through the real dispatcher, with
// cancellation at exact points through the indexer's test hook.
#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "agents/indexer/core/sync.hpp"
#include "agents/store/records/snapshot.hpp"
#include "commands/dispatch/dispatcher.hpp"
#include "commands/dispatch/host.hpp"
#include "commands/registry/registry.hpp"
#include "commands/state/app_state.hpp"
#include "support/indexer_support.hpp"
#include "sync/lock_order.hpp"
#include "sync/worker_pool.hpp"

using namespace lk::commands;
using namespace lk::indexer::testing;
namespace json = lk::json;
using lk::store::GifItem;
using lk::store::IndexedFolder;

namespace {

struct Commands : ::testing::Test {
  TempTree t;
  std::mutex m;
  std::vector<std::pair<std::string, std::string>> events;
  std::shared_ptr<AppState> state;
  std::shared_ptr<HeadlessHost> host = std::make_shared<HeadlessHost>([this](std::string_view e, const std::string& p) {
    std::lock_guard l(m);
    events.emplace_back(std::string(e), p);
  });
  std::unique_ptr<lk::sync::WorkerPool> pool = std::make_unique<lk::sync::WorkerPool>(4);
  std::unique_ptr<Dispatcher> d;

  void SetUp() override {
    lk::sync::set_lock_order_check_enabled(true);
    state = create_app_state();
    d = std::make_unique<Dispatcher>(state, host, *pool);
    register_all_commands(*d);
  }
  void TearDown() override {
    lk::indexer::set_test_hook({});
    pool->wait_idle();
  }

  Reply call(std::string name, std::string args = "{}") {
    auto done = std::make_shared<std::promise<Reply>>();
    auto fut = done->get_future();
    Request req{std::move(name), "main", json::parse(args), false};
    EXPECT_TRUE(d->invoke(std::move(req), [done](const Reply& r) { done->set_value(r); }));
    return fut.get();
  }
  json::Value ok(std::string name, std::string args = "{}") {
    Reply r = call(std::move(name), std::move(args));
    EXPECT_TRUE(r.ok) << r.body;
    return r.ok ? json::parse(r.body) : json::Value();
  }
  // "event current/total file" lines, file shown by name only.
  std::vector<std::string> event_lines() {
    std::lock_guard l(m);
    std::vector<std::string> out;
    for (const auto& [e, p] : events) {
      const json::Value v = json::parse(p);
      std::string line = e + " " + json::to_compact(*v.find("current_count")) + "/" +
                         json::to_compact(*v.find("total_count"));
      const json::Value* f = v.find("current_file");
      line += " " + (f->is_null() ? std::string("-") : fs::path(f->as_string()).filename().string());
      out.push_back(line);
    }
    events.clear();
    return out;
  }
  bool cancel_flag() { return state->indexer_agent.lock()->cancel_flag()->load(); }
  // Cancels through the command itself when the hook reaches `stage` for
  // the `nth` time.
  void cancel_at(const char* stage, int nth) {
    auto count = std::make_shared<int>(0);
    lk::indexer::set_test_hook([this, stage, nth, count](const char* s, const std::string&) {
      if (std::string(s) == stage && ++*count == nth) {
        ASSERT_TRUE(call("cancel_indexing").ok);
      }
    });
  }
};

std::string folders_json(std::initializer_list<fs::path> paths) { return json::to_compact(folders(paths)); }

std::vector<GifItem> items_of(const json::Value& v) { return json::from_value<std::vector<GifItem>>(v); }

GifItem unindexed(const fs::path& p) {
  return lk::indexer::new_unindexed_gif_item(p.string(), p.filename().string(), 43, p.filename().string());
}

TEST_F(Commands, IndexNewGifsOnlyIndexesNewFilesThenTheUnindexedOnes) {
  t.file("a/new1.gif");
  t.file("b/new2.gif");
  std::vector<GifItem> existing;
  for (const char* n : {"u1.gif", "u2.gif", "u3.gif"}) existing.push_back(unindexed(t.file(fs::path("old") / n)));
  const auto reply = ok("index_new_gifs_only", R"({"folders":)" + folders_json({t.root() / "a", t.root() / "b"}) +
                                                   R"(,"existingItems":)" + json::to_compact(existing) + "}");
  EXPECT_EQ(event_lines(), (std::vector<std::string>{
                               "indexing_progress 0/2 -", "indexing_progress 1/2 new1.gif",
                               "indexing_progress 2/2 new2.gif", "indexing_complete 2/2 -", "indexing_progress 0/3 -",
                               "indexing_progress 1/3 u1.gif", "indexing_progress 2/3 u2.gif",
                               "indexing_progress 3/3 u3.gif", "indexing_complete 3/3 -"}));
  const auto items = items_of(*reply.find("items"));
  const auto added = items_of(*reply.find("changes")->find("added"));
  ASSERT_EQ(items.size(), 5u);
  ASSERT_EQ(added.size(), 2u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(items[i].id, existing[i].id);
  for (const auto& g : items) EXPECT_TRUE(g.indexed);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(items[3 + i], added[i]);
    EXPECT_EQ(added[i].title, added[i].file_name);
    EXPECT_EQ(added[i].usage_count, 0);
    EXPECT_TRUE(added[i].preview_path);
  }
  for (const char* k : {"removed", "moved", "updated"}) EXPECT_EQ(json::to_compact(*reply.find("changes")->find(k)), "[]");
}

TEST_F(Commands, IndexNewGifsOnlyWithNothingNewAndWithACancel) {
  const fs::path known = t.file("a/known.gif");
  GifItem item = unindexed(known);
  const std::string args =
      R"({"folders":)" + folders_json({t.root() / "a"}) + R"(,"existingItems":)" + json::to_compact(std::vector{item}) + "}";
  // A cancel before the command has no effect; nothing new: 0 of 0 twice,
  // the list unchanged (its unindexed item too).
  ASSERT_TRUE(call("cancel_indexing").ok);
  const auto reply = ok("index_new_gifs_only", args);
  EXPECT_EQ(event_lines(), (std::vector<std::string>{"indexing_progress 0/0 -", "indexing_complete 0/0 -"}));
  EXPECT_EQ(items_of(*reply.find("items")), std::vector{item});

  // A cancel while the first of two new files is being indexed.
  t.file("a/n1.gif");
  t.file("a/n2.gif");
  cancel_at("new_file", 1);
  const Reply r = call("index_new_gifs_only", args);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.body, "Indexing cancelled");
  const auto lines = event_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "indexing_progress 0/2 -");
  EXPECT_TRUE(cancel_flag());
}

TEST_F(Commands, IndexUnindexedFiles) {
  EXPECT_EQ(json::to_compact(ok("index_unindexed_files", R"({"items":[]})")), "[]");
  EXPECT_TRUE(event_lines().empty());
  std::vector<GifItem> items;
  for (int i = 0; i < 5; ++i) items.push_back(unindexed(t.file("a/f" + std::to_string(i) + ".gif")));
  cancel_at("index", 2);
  const auto reply = items_of(ok("index_unindexed_files", R"({"items":)" + json::to_compact(items) + "}"));
  ASSERT_EQ(reply.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(reply[i].indexed, i < 2);
  EXPECT_EQ(event_lines().back(), "indexing_complete 2/5 -");
}

TEST_F(Commands, SyncCommands) {
  t.file("a/one.gif");
  t.file("b/two.gif");
  const fs::path still = t.file("b/still-unindexed.gif");
  GifItem gone = unindexed(t.root() / "a/gone.gif");
  gone.indexed = true;
  const std::string args = R"({"folders":)" + folders_json({t.root() / "a", t.root() / "b"}) +
                           R"(,"existingItems":)" + json::to_compact(std::vector{unindexed(still), gone}) + "}";

  // Cancelled in the walk, then run to the end by the next sync.
  cancel_at("walk", 1);
  const Reply cancelled = call("sync_index", args);
  EXPECT_EQ(cancelled.body, "Indexing cancelled");
  lk::indexer::set_test_hook({});
  event_lines();

  const auto quiet = ok("sync_index", args);
  EXPECT_TRUE(event_lines().empty());
  const auto loud = ok("sync_index_with_progress", args);
  for (const auto* reply : {&quiet, &loud}) {
    const auto items = items_of(*reply->find("items"));
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items_of(*reply->find("changes")->find("removed")).at(0).id, gone.id);
    EXPECT_EQ(items_of(*reply->find("changes")->find("added")).size(), 2u);
    for (const auto& g : items) {
      EXPECT_TRUE(g.preview_path) << g.file_path;
      // Only the progress sync indexes the caller's unindexed item.
      EXPECT_EQ(g.indexed, reply == &loud || g.file_path != still.string()) << g.file_path;
    }
  }
  const auto lines = event_lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "indexing_progress 0/3 -");
  EXPECT_EQ(lines.back(), "indexing_complete 1/1 -");

  // No folders: everything removed; the progress sync still reports 0 of 0.
  const auto empty = ok("sync_index_with_progress",
                        R"({"folders":[],"existingItems":)" + json::to_compact(std::vector{gone}) + "}");
  EXPECT_EQ(json::to_compact(*empty.find("items")), "[]");
  EXPECT_EQ(items_of(*empty.find("changes")->find("removed")).size(), 1u);
  EXPECT_EQ(event_lines(), (std::vector<std::string>{"indexing_progress 0/0 -", "indexing_complete 0/0 -"}));
}

TEST_F(Commands, ScanCommands) {
  t.file("a/a.gif");
  t.file("a/b.webp", kAnimatedWebpTags);
  const auto scanned = items_of(ok("scan_folders", R"({"folders":)" + folders_json({t.root() / "a"}) + "}"));
  ASSERT_EQ(scanned.size(), 2u);
  for (const auto& g : scanned) {
    EXPECT_FALSE(g.indexed);
    EXPECT_EQ(g.file_type, g.file_name == "b.webp" ? "webp" : "gif");
  }
  // A missing new folder: the caller's items unchanged, no changes.
  const std::string existing = json::to_compact(std::vector{scanned[0]});
  const Reply none = call("scan_new_folders", R"({"newFolders":)" + folders_json({t.root() / "missing"}) +
                                                  R"(,"existingItems":)" + existing + "}");
  EXPECT_EQ(none.body, R"({"items":)" + existing + R"(,"changes":{"added":[],"removed":[],"moved":[],"updated":[]}})");
  // A new folder inside a known one: its files again, with new ids.
  const auto again = ok("scan_new_folders", R"({"newFolders":)" + folders_json({t.root() / "a"}) +
                                                R"(,"existingItems":)" + existing + "}");
  EXPECT_EQ(items_of(*again.find("items")).size(), 3u);
  EXPECT_EQ(items_of(*again.find("changes")->find("added")).size(), 2u);

  cancel_at("walk", 1);
  EXPECT_EQ(call("scan_folders", R"({"folders":)" + folders_json({t.root() / "a"}) + "}").body, "Scanning cancelled");
  lk::indexer::set_test_hook({});
  // has_new_gifs does not clear a pending cancel and is not stopped by it.
  EXPECT_EQ(json::to_compact(ok("has_new_gifs", R"({"folders":)" + folders_json({t.root() / "a"}) +
                                                    R"(,"existingItems":[]})")),
            "true");
  EXPECT_TRUE(cancel_flag());
  // A bad argument leaves the flag alone too.
  EXPECT_FALSE(call("scan_folders", R"({"folders":3})").ok);
  EXPECT_TRUE(cancel_flag());
}

TEST_F(Commands, ReindexAllFoldersKeepsWhatTheUserMade) {
  EXPECT_EQ(call("reindex_all_folders").body, "No folders to reindex");

  const fs::path x = t.file("lib/x.gif");
  t.file("lib/y.gif");
  const fs::path imported = t.file("data/Loop Keep/imports/giphy-1.gif");
  GifItem refound = unindexed(x);
  refound.indexed = true;
  refound.title = "My title";
  refound.tags = {"cats"};
  refound.usage_count = 4;
  refound.is_sticker = true;
  refound.date_added = json::DateTime::parse("2020-01-02T03:04:05Z");
  GifItem in_gone_file = unindexed(t.root() / "lib/deleted.gif");
  GifItem on_unplugged = unindexed(t.root() / "usb/drive/clip.gif");
  on_unplugged.tags = {"usb"};
  GifItem from_giphy = unindexed(imported);
  from_giphy.tags = {"giphy"};
  {
    auto lib = state->library.lock();
    lib->indexed_folders = folders({t.root() / "lib", t.root() / "usb/drive"});
    lib->indexed_folders[0].error = "old trouble";
    lib->gifs = {from_giphy, refound, in_gone_file, on_unplugged};
  }
  ASSERT_TRUE(call("cancel_indexing").ok);  // cleared by the command
  const auto reply = items_of(ok("reindex_all_folders"));

  std::map<std::string, GifItem> by_name;
  for (const auto& g : reply) by_name[g.file_name] = g;
  ASSERT_EQ(reply.size(), 4u);
  EXPECT_EQ(by_name.count("deleted.gif"), 0u);
  const GifItem& r = by_name.at("x.gif");
  EXPECT_EQ(r.id, refound.id);
  EXPECT_EQ(r.title, "My title");
  EXPECT_EQ(r.tags, refound.tags);
  EXPECT_EQ(r.usage_count, 4);
  EXPECT_TRUE(r.is_sticker);
  EXPECT_EQ(r.date_added, refound.date_added);
  EXPECT_FALSE(r.indexed);
  EXPECT_FALSE(by_name.at("y.gif").indexed);
  EXPECT_EQ(by_name.at("clip.gif"), on_unplugged);
  EXPECT_EQ(by_name.at("giphy-1.gif"), from_giphy);

  const auto saved = lk::store::parse_snapshot_json(
      [&] {
        std::ifstream f(t.data() / "Loop Keep" / "gif-library-snapshot.json");
        return std::string(std::istreambuf_iterator<char>(f), {});
      }());
  EXPECT_EQ(saved.gifs, reply);
  ASSERT_EQ(saved.indexed_folders.size(), 2u);
  EXPECT_TRUE(saved.indexed_folders[0].last_scan);
  EXPECT_EQ(saved.indexed_folders[0].last_scan, saved.indexed_folders[1].last_scan);
  EXPECT_FALSE(saved.indexed_folders[0].error);
  ASSERT_TRUE(saved.indexed_folders[1].error);
  EXPECT_NE(saved.indexed_folders[1].error->find("No such file or directory"), std::string::npos);
  EXPECT_EQ(state->library.lock()->gifs, reply);

  // Cancelled during the walk: library and file as they were.
  cancel_at("walk", 1);
  EXPECT_EQ(call("reindex_all_folders").body, "Scanning cancelled");
  EXPECT_EQ(state->library.lock()->gifs, reply);
}

}  // namespace
