// The indexing commands driven in-process through the real dispatcher, with
// cancellation at exact points through the indexer's test hook.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>

#include "agents/indexer/core/devices.hpp"
#include "agents/indexer/core/sync.hpp"
#include "agents/store/file_io.hpp"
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
    lk::indexer::testing::set_device_probe({});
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

// Something other than a folder where the previews belong is put aside as
// "previews.corrupt-<time>", as it stood, and the folder made anew.
TEST_F(Commands, APreviewsEntryThatIsNoFolderIsPutAside) {
  const fs::path previews = t.previews();
  const std::vector<std::pair<const char*, std::function<void()>>> cases = {
      {"file", [&] { lk::test::write_file(previews, "old bytes"); }},
      {"pipe", [&] { ASSERT_EQ(::mkfifo(previews.c_str(), 0600), 0); }},
      {"dangling link", [&] { fs::create_symlink(t.root() / "nowhere", previews); }},
  };
  for (const auto& [name, make] : cases) {
    SCOPED_TRACE(name);
    fs::remove_all(t.data() / "Loop Keep");
    fs::create_directories(t.data() / "Loop Keep");
    make();
    const fs::file_type kind = fs::symlink_status(previews).type();
    const GifItem item = unindexed(t.file(std::string("lib/") + name + ".gif"));
    const auto reply =
        items_of(ok("index_unindexed_files", R"({"items":)" + json::to_compact(std::vector{item}) + "}"));
    ASSERT_EQ(reply.size(), 1u);
    EXPECT_TRUE(reply[0].indexed);
    ASSERT_TRUE(reply[0].preview_path);
    EXPECT_TRUE(fs::is_regular_file(*reply[0].preview_path));
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(previews)));
    std::vector<fs::path> aside;
    for (const auto& e : fs::directory_iterator(previews.parent_path()))
      if (e.path().filename().string().rfind("previews.corrupt-", 0) == 0) aside.push_back(e.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(fs::symlink_status(aside[0]).type(), kind);
    if (kind == fs::file_type::regular) {
      EXPECT_EQ(lk::test::read_file(aside[0]), "old bytes");
    }
    event_lines();
  }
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

  // No folders: no library folder was walked, so none keeps its items:
  // every item is removed; the progress sync still reports 0 of 0.
  const auto empty = ok("sync_index_with_progress",
                        R"({"folders":[],"existingItems":)" + json::to_compact(std::vector{gone}) + "}");
  EXPECT_EQ(json::to_compact(*empty.find("items")), "[]");
  EXPECT_EQ(items_of(*empty.find("changes")->find("removed")), std::vector{gone});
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
  // It is named as not read, with why.
  const auto missing = folders({t.root() / "missing"});
  const Reply none = call("scan_new_folders", R"({"newFolders":)" + json::to_compact(missing) +
                                                  R"(,"existingItems":)" + existing + "}");
  EXPECT_EQ(none.body, R"({"items":)" + existing + R"(,"changes":{"added":[],"removed":[],"moved":[],"updated":[]},)" +
                           R"("unread_folders":[{"id":")" + missing[0].id.to_string() + R"(","path":)" +
                           json::to_compact(missing[0].path) + R"(,"error":)" +
                           json::to_compact(std::string(lk::indexer::kFolderNotFound)) + "}]}");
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

// A folder that can be no library folder is refused where it enters, with
// the reason, before anything is walked: check_new_folder (the page asks
// before it saves) and scan_new_folders give the one judgement.
TEST_F(Commands, FoldersThatCanBeNoLibraryFolderAreRefusedBeforeAnyScan) {
  const fs::path ok_folder = t.dir("gifs");
  t.file("gifs/a.gif");
  const fs::path data = t.data() / "Loop Keep";
  fs::create_directories(data / "previews");
  fs::create_directory_symlink("/", t.root() / "to-root");
  constexpr const char* kRoot = "the folder is the file-system root";
  constexpr const char* kData = "the folder is in Loop Keep's own data folder";
  std::vector<std::pair<std::string, std::string>> refused = {
      {"/", kRoot},
      {"//", kRoot},
      {(t.root() / "to-root").string(), kRoot},
      {"/proc", "the folder is on the proc file system"},
      {"/sys/kernel", "the folder is on the sysfs file system"},
      {data.string(), kData},
      {(data / "previews").string(), kData},
      {ok_folder.string() + std::string("\0/..", 4), "the path holds a NUL byte"},
  };
  // A second mount of the data folder is the data folder too.
  const fs::path bound = t.dir("bound");
  struct Unmount {
    fs::path at;
    bool mounted = false;
    ~Unmount() {
      if (mounted) ::umount2(at.c_str(), MNT_DETACH);
    }
  } unmount{bound};
  if (::geteuid() == 0 && ::mount(data.c_str(), bound.c_str(), nullptr, MS_BIND, nullptr) == 0) {
    unmount.mounted = true;
    refused.emplace_back(bound.string(), kData);
  }
  bool walked = false;
  lk::indexer::set_test_hook([&](const char*, const std::string&) { walked = true; });
  for (const auto& [path, why] : refused) {
    SCOPED_TRACE(path);
    const std::string quoted = json::to_compact(json::Value(path));
    EXPECT_EQ(json::to_compact(ok("check_new_folder", R"({"folderPath":)" + quoted + "}")),
              json::to_compact(json::Value(why)));
    // With a folder of the user's own beside it: nothing of either is walked.
    const std::string both = json::to_compact(std::vector{folder(fs::path(path)), folder(ok_folder)});
    const Reply scan = call("scan_new_folders", R"({"newFolders":)" + both + R"(,"existingItems":[]})");
    EXPECT_FALSE(scan.ok);
    EXPECT_EQ(scan.body, "Not a library folder: " + lk::json::escape_text(path) + ": " + why);
  }
  EXPECT_FALSE(walked);
  EXPECT_TRUE(event_lines().empty());
  // A folder of the user's own passes, and is scanned.
  const std::string mine = json::to_compact(json::Value(ok_folder.string()));
  EXPECT_EQ(json::to_compact(ok("check_new_folder", R"({"folderPath":)" + mine + "}")), "null");
  lk::indexer::set_test_hook({});
  const auto added = ok("scan_new_folders", R"({"newFolders":)" + folders_json({ok_folder}) + R"(,"existingItems":[]})");
  EXPECT_EQ(items_of(*added.find("changes")->find("added")).size(), 1u);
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
  EXPECT_EQ(*saved.indexed_folders[1].error, lk::indexer::kFolderNotFound);
  EXPECT_EQ(state->library.lock()->gifs, reply);

  // Cancelled during the walk: library and file as they were.
  cancel_at("walk", 1);
  EXPECT_EQ(call("reindex_all_folders").body, "Scanning cancelled");
  EXPECT_EQ(state->library.lock()->gifs, reply);
}

// What each walk that decides items are gone does when it cannot read a
// folder whole: the library folder "lib" holds a.gif, sub/b.gif, sub/c.gif
// and other/d.gif, each an item with its tags (two of them stickers); each
// case changes the tree before or during the walk, and every removing
// command runs it on a tree of its own. Only what the walk read to the end
// and did not find may go; everything else keeps its item, tags and sticker
// mark, and reindexing names the trouble in the folder's error.
//
// Drives: a case may stand "lib" or "sub" on a drive of its own (a device
// number the walks are given for it and everything below it). The command
// runs once on the whole tree first, which records the drives; then the
// tree and the drives change as a user's do when a drive is unplugged (its
// mount point left empty, removed by the automounter, or something saved
// into it), plugged in again under another device number, or merely has a
// file deleted.
struct WalkCase {
  const char* name;
  std::set<std::string> gone;  // file names whose items must go
  std::string error;           // the folder's error after reindexing ("" none), with <lib> for its path
  std::map<std::string, std::uint64_t> drives_before = {};  // "" for lib, "sub"
  std::map<std::string, std::uint64_t> drives_after = {};
};

// Every path at or below a key of `drives` (the longest) on its device.
lk::indexer::testing::DeviceProbe probe_of(const fs::path& lib, const std::map<std::string, std::uint64_t>& drives) {
  std::vector<std::pair<std::string, std::uint64_t>> at;
  for (const auto& [rel, dev] : drives) {
    for (const fs::path& p : {rel.empty() ? lib : lib / rel, fs::weakly_canonical(rel.empty() ? lib : lib / rel)})
      at.emplace_back(p.string(), dev);
  }
  return [at](const std::string& path, dev_t real) {
    std::size_t best = 0;
    std::uint64_t dev = real;
    for (const auto& [p, d] : at)
      if ((path == p || path.rfind(p + "/", 0) == 0) && p.size() > best) {
        best = p.size();
        dev = d;
      }
    return dev;
  };
}

TEST_F(Commands, ItemsGoOnlyWhereTheWalkReadTheirFolderToTheEnd) {
  constexpr std::uint64_t kDrive = 1'000'001, kOtherDrive = 1'000'002;
  const std::string mount_gone = lk::indexer::mount_gone_error("<lib>/sub");
  const std::vector<WalkCase> cases = {
      {"one file deleted", {"a.gif"}, ""},
      {"a sub-folder really deleted", {"b.gif", "c.gif"}, ""},
      {"empty root", {}, lk::indexer::kFolderFoundNothing},
      {"root on an unmounted drive", {}, lk::indexer::kFolderFoundNothing},
      {"a sub-folder fails mid-walk", {}, "Failed to read folder <lib>/sub: Input/output error (os error 5)"},
      {"a sub-folder swapped for a link", {}, "Failed to read folder <lib>/sub: it changed during the scan"},
      {"the root swapped for a link mid-walk", {}, "Failed to read folder <lib>: it changed during the scan"},
      {"the root gone", {}, lk::indexer::kFolderNotFound},
      {"the root a link that leads nowhere", {}, lk::indexer::kFolderNotFound},
      {"the root replaced by a file", {}, lk::indexer::kFolderNotAFolder},
      {"the drive at sub unplugged, its mount point kept", {}, mount_gone, {{"sub", kDrive}}},
      {"the drive at sub unplugged, its mount point removed", {}, mount_gone, {{"sub", kDrive}}},
      {"the drive at sub unplugged, a file saved into its mount point", {}, mount_gone, {{"sub", kDrive}}},
      {"the drive at sub unplugged as the walk reaches it", {}, mount_gone, {{"sub", kDrive}}},
      {"the drive at sub, one of its files deleted", {"b.gif"}, "", {{"sub", kDrive}}, {{"sub", kDrive}}},
      {"the drive at sub back as another device, one file deleted", {"b.gif"}, "", {{"sub", kDrive}},
       {{"sub", kOtherDrive}}},
      {"lib's drive unplugged, a file saved into its mount point", {}, lk::indexer::kFolderDriveChanged,
       {{"", kDrive}}},
      {"lib's drive back as another device, one file deleted", {"a.gif"}, "", {{"", kDrive}}, {{"", kOtherDrive}}},
  };
  const std::map<std::string, std::pair<std::vector<std::string>, bool>> made = {
      {"a.gif", {{"a"}, true}}, {"b.gif", {{"b"}, false}}, {"c.gif", {{"c", "fun"}, true}}, {"d.gif", {{"d"}, false}}};
  int run = 0;
  for (const auto& c : cases) {
    for (const char* command : {"reindex_all_folders", "sync_index", "sync_index_with_progress"}) {
      SCOPED_TRACE(std::string(c.name) + " / " + command);
      const fs::path base = t.dir("run" + std::to_string(run++));
      const fs::path lib = base / "lib";
      std::vector<GifItem> before;
      for (const char* rel : {"a.gif", "sub/b.gif", "sub/c.gif", "other/d.gif"}) {
        GifItem g = unindexed(t.file(fs::relative(lib / rel, t.root())));
        g.indexed = true;
        std::tie(g.tags, g.is_sticker) = made.at(g.file_name);
        before.push_back(g);
      }
      const std::vector<IndexedFolder> lib_folder = folders({lib});
      const std::string sync_args =
          R"({"folders":)" + json::to_compact(lib_folder) + R"(,"existingItems":)" + json::to_compact(before) + "}";
      const bool reindex = std::string(command) == "reindex_all_folders";
      if (reindex) {
        auto l = state->library.lock();
        l->indexed_folders = lib_folder;
        l->gifs = before;
      }
      // The walk that records the drives, on the whole tree.
      lk::indexer::testing::set_device_probe(probe_of(lib, c.drives_before));
      ASSERT_TRUE(call(command, reindex ? "{}" : sync_args).ok);
      if (reindex) state->library.lock()->gifs = before;
      lk::indexer::testing::set_device_probe(probe_of(lib, c.drives_after));

      const std::string name = c.name;
      if (name == "one file deleted") fs::remove(lib / "a.gif");
      if (name == "a sub-folder really deleted") fs::remove_all(lib / "sub");
      if (name == "empty root" || name == "root on an unmounted drive") {
        fs::remove_all(lib);
        fs::create_directories(lib);
        // A drive's mount point may hold an empty folder of the drive below.
        if (name == "root on an unmounted drive") fs::create_directories(lib / "lost+found");
      }
      if (name == "the root gone" || name == "the root a link that leads nowhere" ||
          name == "the root replaced by a file") {
        fs::rename(lib, base / "lib-away");
        if (name == "the root a link that leads nowhere") fs::create_directory_symlink(base / "nowhere", lib);
        if (name == "the root replaced by a file") std::ofstream(lib) << "not a folder";
      }
      if (name == "a sub-folder fails mid-walk") {
        const std::string sub = (lib / "sub").string();
        lk::indexer::testing::set_listing_fault(
            [sub](const std::string& folder, std::size_t read) { return folder == sub && read == 1 ? EIO : 0; });
      }
      if (name == "a sub-folder swapped for a link") {
        fs::create_directories(base / "elsewhere");
        lk::indexer::set_test_hook([lib, base](const char* stage, const std::string& path) {
          if (std::string(stage) != "folder" || path != (lib / "sub").string()) return;
          fs::rename(lib / "sub", base / "sub-away");
          fs::create_directory_symlink(base / "elsewhere", lib / "sub");
        });
      }
      if (name == "the root swapped for a link mid-walk") {
        t.file(fs::relative(base / "elsewhere/z.gif", t.root()));
        // At the first file collected (the progress walk's counting pass
        // collects none), so the walk goes on from inside the old folder.
        lk::indexer::set_test_hook([lib, base](const char* stage, const std::string&) {
          if (std::string(stage) != "walk" || fs::exists(base / "lib-away")) return;
          fs::rename(lib, base / "lib-away");
          fs::create_directory_symlink(base / "elsewhere", lib);
        });
      }
      if (name.find("unplugged, its mount point kept") != std::string::npos) {
        fs::remove_all(lib / "sub");
        fs::create_directories(lib / "sub");
      }
      if (name.find("unplugged, its mount point removed") != std::string::npos) fs::remove_all(lib / "sub");
      if (name == "the drive at sub unplugged, a file saved into its mount point") {
        fs::remove_all(lib / "sub");
        t.file(fs::relative(lib / "sub/stray.gif", t.root()));
      }
      if (name == "the drive at sub unplugged as the walk reaches it") {
        // Still on its drive until the walk is about to open it.
        lk::indexer::testing::set_device_probe(probe_of(lib, c.drives_before));
        lk::indexer::set_test_hook([lib](const char* stage, const std::string& path) {
          if (std::string(stage) != "folder" || path != (lib / "sub").string()) return;
          lk::indexer::testing::set_device_probe({});
          fs::remove_all(lib / "sub");
          fs::create_directories(lib / "sub");
        });
      }
      if (name.find("one of its files deleted") != std::string::npos ||
          name == "the drive at sub back as another device, one file deleted")
        fs::remove(lib / "sub/b.gif");
      if (name == "lib's drive unplugged, a file saved into its mount point") {
        fs::remove_all(lib);
        t.file(fs::relative(lib / "stray.gif", t.root()));
      }
      if (name == "lib's drive back as another device, one file deleted") fs::remove(lib / "a.gif");

      std::vector<GifItem> after;
      std::set<std::string> removed;
      if (reindex) {
        after = items_of(ok(command));
        const auto stored = state->library.lock()->indexed_folders.at(0).error;
        std::string want = c.error;
        if (auto at = want.find("<lib>"); at != std::string::npos) want.replace(at, 5, lib.string());
        EXPECT_EQ(stored.value_or(""), want);
        // What was saved is what was replied.
        std::ifstream f(t.data() / "Loop Keep" / "gif-library-snapshot.json");
        EXPECT_EQ(lk::store::parse_snapshot_json(std::string(std::istreambuf_iterator<char>(f), {})).gifs, after);
      } else {
        const auto reply = ok(command, sync_args);
        after = items_of(*reply.find("items"));
        for (const auto& g : items_of(*reply.find("changes")->find("removed"))) removed.insert(g.file_name);
        EXPECT_EQ(removed, c.gone);
      }
      lk::indexer::set_test_hook({});
      lk::indexer::testing::set_listing_fault({});
      lk::indexer::testing::set_device_probe({});
      event_lines();

      std::set<std::string> kept;
      for (const auto& g : after) {
        // What was saved into an unplugged drive's mount point is not read.
        EXPECT_NE(g.file_name, "stray.gif");
        if (!made.count(g.file_name)) continue;  // a file the walk found anew
        EXPECT_TRUE(kept.insert(g.file_name).second) << g.file_name << " twice";
        EXPECT_EQ(g.tags, made.at(g.file_name).first) << g.file_name;
        EXPECT_EQ(g.is_sticker, made.at(g.file_name).second) << g.file_name;
        const auto old = std::find_if(before.begin(), before.end(), [&](const GifItem& b) { return b.id == g.id; });
        EXPECT_NE(old, before.end()) << g.file_name << " lost its id";
      }
      for (const auto& [file, _] : made) EXPECT_EQ(kept.count(file), c.gone.count(file) ? 0u : 1u) << file;
    }
  }
}

// The refresh and the scan of added folders name each folder they could not
// read, in the words of its stored error, and none they read whole.
TEST_F(Commands, RefreshAndAddedFolderScansNameTheFoldersTheyCouldNotRead) {
  const fs::path fine = t.dir("fine");
  t.file("fine/new.gif");
  const fs::path gone = t.root() / "gone";
  const fs::path dangling = t.root() / "dangling";
  fs::create_directory_symlink(t.root() / "nowhere", dangling);
  const fs::path file = t.root() / "file";
  std::ofstream(file) << "not a folder";
  const fs::path emptied = t.dir("emptied");
  const fs::path empty = t.dir("empty");
  const auto walked = folders({fine, gone, dangling, file, emptied, empty});
  // Items inside the emptied folder: a drive not connected, unlike the empty one that held none.
  const std::vector<GifItem> existing = {unindexed(emptied / "was.gif")};
  const std::map<std::string, std::string> want = {{gone.string(), lk::indexer::kFolderNotFound},
                                                   {dangling.string(), lk::indexer::kFolderNotFound},
                                                   {file.string(), lk::indexer::kFolderNotAFolder},
                                                   {emptied.string(), lk::indexer::kFolderFoundNothing}};
  for (const auto& [command, key] : {std::pair{"index_new_gifs_only", "folders"}, {"scan_new_folders", "newFolders"}}) {
    SCOPED_TRACE(command);
    const auto reply = ok(command, std::string(R"({")") + key + R"(":)" + json::to_compact(walked) +
                                       R"(,"existingItems":)" + json::to_compact(existing) + "}");
    std::map<std::string, std::string> got;
    for (const auto& u : json::from_value<std::vector<lk::indexer::UnreadFolder>>(*reply.find("unread_folders"))) {
      const auto f = std::find_if(walked.begin(), walked.end(), [&](const IndexedFolder& w) { return w.id == u.id; });
      ASSERT_NE(f, walked.end());
      EXPECT_EQ(f->path, u.path);
      got[u.path] = u.error;
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(items_of(*reply.find("changes")->find("added")).size(), 1u);
    event_lines();
  }
  // The other sync replies keep their shape.
  const auto synced = ok("sync_index", R"({"folders":)" + json::to_compact(walked) + R"(,"existingItems":[]})");
  EXPECT_EQ(synced.find("unread_folders"), nullptr);
}

// Every GIF of library folder A moved into library folder B: A now holds
// nothing, and is kept as a folder whose drive may be gone, yet a file
// found elsewhere with an item's name and size is that item moved, with its
// id and tags (a.gif). Only a file found once that way is a move: a.gif's
// twin name turns up twice in B, so "twin.gif" stays kept in A. An item in
// no walked folder at all is not kept by the syncs (nor by reindexing).
TEST_F(Commands, AMoveThatEmptiesItsFolderIsStillAMove) {
  for (const char* command : {"sync_index", "sync_index_with_progress", "reindex_all_folders"}) {
    SCOPED_TRACE(command);
    const fs::path base = t.dir(std::string("move-") + command);
    const fs::path a = base / "A", b = base / "B";
    std::vector<GifItem> before;
    for (const char* rel : {"A/a.gif", "A/twin.gif", "B/b.gif"}) {
      GifItem g = unindexed(t.file(fs::relative(base / rel, t.root())));
      g.indexed = true;
      g.tags = {std::string("tag of ") + rel};
      before.push_back(g);
    }
    GifItem outside = unindexed(base / "elsewhere/o.gif");
    outside.tags = {"outside"};
    before.push_back(outside);
    fs::rename(a / "a.gif", b / "a.gif");
    fs::create_directories(b / "x");
    fs::create_directories(b / "y");
    fs::copy_file(a / "twin.gif", b / "x/twin.gif");
    fs::rename(a / "twin.gif", b / "y/twin.gif");
    const std::vector<IndexedFolder> lib = folders({a, b});

    std::vector<GifItem> after;
    if (std::string(command) == "reindex_all_folders") {
      {
        auto l = state->library.lock();
        l->indexed_folders = lib;
        l->gifs = before;
      }
      after = items_of(ok(command));
      EXPECT_EQ(state->library.lock()->indexed_folders[0].error, std::string(lk::indexer::kFolderFoundNothing));
    } else {
      const auto reply = ok(command, R"({"folders":)" + json::to_compact(lib) + R"(,"existingItems":)" +
                                         json::to_compact(before) + "}");
      after = items_of(*reply.find("items"));
      const auto moved = json::from_value<std::vector<lk::indexer::MovedGif>>(*reply.find("changes")->find("moved"));
      ASSERT_EQ(moved.size(), 1u);
      EXPECT_EQ(moved[0], (lk::indexer::MovedGif{before[0].id, (a / "a.gif").string(), (b / "a.gif").string()}));
      std::set<std::string> removed;
      for (const auto& g : items_of(*reply.find("changes")->find("removed"))) removed.insert(g.file_path);
      EXPECT_EQ(removed, std::set<std::string>{outside.file_path});
      EXPECT_EQ(items_of(*reply.find("changes")->find("added")).size(), 2u);  // the twins
    }
    event_lines();
    std::map<std::string, GifItem> by_path;
    for (const auto& g : after) EXPECT_TRUE(by_path.emplace(g.file_path, g).second) << g.file_path << " twice";
    ASSERT_EQ(by_path.size(), 5u);
    EXPECT_EQ(by_path.at((b / "a.gif").string()).id, before[0].id);
    EXPECT_EQ(by_path.at((b / "a.gif").string()).tags, before[0].tags);
    EXPECT_EQ(by_path.count((a / "a.gif").string()), 0u);
    EXPECT_EQ(by_path.at((a / "twin.gif").string()), before[1]);
    EXPECT_TRUE(by_path.at((b / "x/twin.gif").string()).tags.empty());
    EXPECT_TRUE(by_path.at((b / "y/twin.gif").string()).tags.empty());
    EXPECT_EQ(by_path.at((b / "b.gif").string()).tags, before[2].tags);
    EXPECT_EQ(by_path.count(outside.file_path), 0u);
  }
}

// A folder that held nothing keeps its items only until it holds a file
// again: an emptied folder is not kept on to for ever.
TEST_F(Commands, AnEmptiedFolderLosesItsItemsOnceItHoldsAFileAgain) {
  const fs::path lib = t.dir("lib");
  GifItem old = unindexed(t.root() / "lib/old.gif");
  old.tags = {"kept"};
  {
    auto l = state->library.lock();
    l->indexed_folders = folders({lib});
    l->gifs = {old};
  }
  EXPECT_EQ(items_of(ok("reindex_all_folders")), std::vector{old});
  EXPECT_EQ(state->library.lock()->indexed_folders[0].error, std::string(lk::indexer::kFolderFoundNothing));
  // The page reads the folders back after the pass, error and all.
  const auto stored = json::from_value<std::vector<IndexedFolder>>(ok("get_indexed_folders"));
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].error, std::string(lk::indexer::kFolderFoundNothing));
  EXPECT_TRUE(stored[0].last_scan);

  t.file("lib/new.gif");
  const auto after = items_of(ok("reindex_all_folders"));
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].file_name, "new.gif");
  EXPECT_FALSE(state->library.lock()->indexed_folders[0].error);
  // A folder that holds nothing and no items has no error either.
  const fs::path none = t.dir("none");
  {
    auto l = state->library.lock();
    l->indexed_folders = folders({none});
    l->gifs = {};
  }
  EXPECT_EQ(items_of(ok("reindex_all_folders")).size(), 0u);
  EXPECT_FALSE(state->library.lock()->indexed_folders[0].error);
}

// The device record is knowledge, never a risk: one that cannot be read is
// as none (the walk goes on as without it, and writes a new one), and a
// disk that is full when it is to be written leaves the one before, which
// still keeps the items of the drive that went.
TEST_F(Commands, TheDeviceRecordIsOnlyKnowledge) {
  const fs::path lib = t.dir("lib");
  std::vector<GifItem> items;
  for (const char* rel : {"lib/a.gif", "lib/cam/b.gif"}) {
    GifItem g = unindexed(t.file(rel));
    g.tags = {"kept"};
    items.push_back(g);
  }
  {
    auto l = state->library.lock();
    l->indexed_folders = folders({lib});
    l->gifs = items;
  }
  const fs::path record = *lk::indexer::device_record_file();
  lk::test::write_file(record, "{\"folders\":[{\"folder\":");
  lk::indexer::testing::set_device_probe(probe_of(lib, {{"cam", 1'000'001}}));
  EXPECT_EQ(items_of(ok("reindex_all_folders")).size(), 2u);
  const auto written = json::from_text<lk::indexer::DeviceRecord>(lk::test::read_file(record));
  ASSERT_EQ(written.folders.size(), 1u);
  EXPECT_EQ(written.folders[0].mounts, (std::vector<lk::indexer::RecordedMount>{{"cam", 1'000'001}}));

  // The drive goes while the disk is full, and another comes (something
  // for the record to learn): nothing is saved, the record stays as it was.
  lk::indexer::testing::set_device_probe(probe_of(lib, {{"phone", 1'000'002}}));
  fs::remove_all(lib / "cam");
  fs::create_directories(lib / "cam");
  t.file("lib/phone/other.gif");
  const std::string record_before = lk::test::read_file(record);
  const fs::path library_file = t.data() / "Loop Keep" / "gif-library-snapshot.json";
  const std::string library_before = lk::test::read_file(library_file);
  lk::store::testing::inject_file_fault(lk::store::testing::FileStep::Write, ENOSPC);
  EXPECT_FALSE(call("reindex_all_folders").ok);
  // A sync, which saves nothing else, still replies: its items kept.
  const auto synced = ok("sync_index", R"({"folders":)" + json::to_compact(folders({lib})) + R"(,"existingItems":)" +
                                           json::to_compact(items) + "}");
  EXPECT_EQ(items_of(*synced.find("items")).size(), 3u);
  lk::store::testing::inject_file_fault(std::nullopt);
  EXPECT_EQ(lk::test::read_file(record), record_before);
  EXPECT_EQ(lk::test::read_file(library_file), library_before);

  // With room again: still known, still kept, and the new drive learnt.
  const auto after = items_of(ok("reindex_all_folders"));
  EXPECT_EQ(after.size(), 3u);
  for (const auto& g : after) EXPECT_EQ(g.tags.empty(), g.file_name == "other.gif") << g.file_name;
  EXPECT_EQ(state->library.lock()->indexed_folders[0].error, lk::indexer::mount_gone_error((lib / "cam").string()));
  EXPECT_EQ(json::from_text<lk::indexer::DeviceRecord>(lk::test::read_file(record)).folders.at(0).mounts,
            (std::vector<lk::indexer::RecordedMount>{{"cam", 1'000'001}, {"phone", 1'000'002}}));
  lk::indexer::testing::set_device_probe({});
}

// Refresh (index_new_gifs_only) after the drive is back: the folder it read
// whole loses the "is its drive connected?" error, in the library and in the
// file; one it still could not read keeps its own.
TEST_F(Commands, ARefreshThatReadsAFolderWholeClearsItsError) {
  const fs::path back = t.dir("back"), gone = t.dir("gone");
  GifItem old = unindexed(t.root() / "back/old.gif"), away = unindexed(t.root() / "gone/away.gif");
  {
    auto l = state->library.lock();
    l->indexed_folders = folders({back, gone});
    l->gifs = {old, away};
  }
  ASSERT_EQ(items_of(ok("reindex_all_folders")).size(), 2u);
  const auto stored_errors = [&] {
    std::vector<std::string> out;
    for (const auto& f : state->library.lock()->indexed_folders) out.push_back(f.error.value_or(""));
    return out;
  };
  const std::vector<std::string> both(2, lk::indexer::kFolderFoundNothing);
  ASSERT_EQ(stored_errors(), both);

  t.file("back/old.gif");
  t.file("back/new.gif");
  const std::string args = R"({"folders":)" + json::to_compact(state->library.lock()->indexed_folders) +
                           R"(,"existingItems":)" + json::to_compact(std::vector{old, away}) + "}";
  const auto reply = ok("index_new_gifs_only", args);
  EXPECT_EQ(items_of(*reply.find("changes")->find("added")).size(), 1u);
  EXPECT_EQ(stored_errors(), (std::vector<std::string>{"", lk::indexer::kFolderFoundNothing}));
  const auto saved = lk::store::parse_snapshot_json(lk::test::read_file(t.data() / "Loop Keep" / "gif-library-snapshot.json"));
  EXPECT_FALSE(saved.indexed_folders.at(0).error);
  EXPECT_EQ(saved.indexed_folders.at(1).error, std::string(lk::indexer::kFolderFoundNothing));
  event_lines();
}

// The same on a real drive: an ext4 image on a loop device, unmounted
// lazily while a reindex walks it, then left unmounted, then mounted again.
// Needs the rights to mount; skipped where there are none.
TEST_F(Commands, ALoopDriveThatGoesAwayKeepsEveryItemAndItsTags) {
  const fs::path image = t.root() / "drive.img";
  const fs::path lib = t.dir("mnt");
  const auto sh = [](const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; };
  const std::string mount = "mount -o loop '" + image.string() + "' '" + lib.string() + "'";
  if (::geteuid() != 0 || !sh("truncate -s 16M '" + image.string() + "' && mkfs.ext4 -q -F '" + image.string() + "'") ||
      !sh(mount))
    GTEST_SKIP() << "cannot make and mount a loop drive here";
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{lib};
  constexpr int kFolders = 20, kEach = 5;
  for (int d = 0; d < kFolders; ++d)
    for (int f = 0; f < kEach; ++f)
      t.file(fs::path("mnt") / ("d" + std::to_string(d)) / ("f" + std::to_string(f) + ".gif"));
  {
    auto l = state->library.lock();
    l->indexed_folders = folders({lib});
  }
  // The first reindex finds them; each item then gets a tag of its own.
  const auto first = items_of(ok("reindex_all_folders"));
  ASSERT_EQ(first.size(), std::size_t{kFolders * kEach});
  std::map<std::string, std::vector<std::string>> tags;
  {
    auto l = state->library.lock();
    for (auto& g : l->gifs) {
      g.tags = {"tag of " + g.file_path};
      g.is_sticker = true;
      tags[g.file_path] = g.tags;
    }
  }
  const auto all_kept = [&](const std::vector<GifItem>& items) {
    ASSERT_EQ(items.size(), tags.size());
    for (const auto& g : items) {
      EXPECT_EQ(g.tags, tags.at(g.file_path)) << g.file_path;
      EXPECT_TRUE(g.is_sticker) << g.file_path;
    }
  };
  const auto error = [&] { return state->library.lock()->indexed_folders[0].error.value_or(""); };

  // Unmounted lazily after the 30th file the walk collects.
  auto seen = std::make_shared<int>(0);
  lk::indexer::set_test_hook([lib, seen](const char* stage, const std::string&) {
    if (std::string(stage) == "walk" && ++*seen == 30) ::umount2(lib.c_str(), MNT_DETACH);
  });
  all_kept(items_of(ok("reindex_all_folders")));
  lk::indexer::set_test_hook({});
  EXPECT_EQ(error(), "Failed to read folder " + lib.string() + ": it changed during the scan");

  // Left unmounted: the mount point is an empty folder, on the drive
  // above it now.
  all_kept(items_of(ok("reindex_all_folders")));
  EXPECT_EQ(error(), lk::indexer::kFolderDriveChanged);

  // Back again: every file found, with its tags, and no error.
  ASSERT_TRUE(sh(mount));
  all_kept(items_of(ok("reindex_all_folders")));
  EXPECT_EQ(error(), "");
}

}  // namespace
