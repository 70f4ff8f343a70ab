// The editing commands run together on the worker pool with the lock-order
// check on: every nesting they do must be an allowed one, no command may
// wait forever on another, and the library stays consistent.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "commands/dispatch/dispatcher.hpp"
#include "commands/dispatch/host.hpp"
#include "commands/editing/editing_commands.hpp"
#include "commands/registry/registry.hpp"
#include "commands/state/app_state.hpp"
#include "agents/store/file_io.hpp"
#include "agents/store/records/snapshot.hpp"
#include "agents/store/store_agent.hpp"
#include "sync/lock_order.hpp"
#include "support/temp_dir.hpp"
#include "sync/worker_pool.hpp"

using namespace lk::commands;
namespace fs = std::filesystem;
namespace json = lk::json;
namespace store = lk::store;

namespace {

// Counts events and refuses to deliver them, as a host whose pages are gone.
struct RefusingHost : HeadlessHost {
  // Atomic because commands on several workers may emit at the same time.
  std::atomic<int> attempts{0};
  bool emit(std::string_view, std::string) override {
    ++attempts;
    return false;
  }
};

// Runs the real commands on a real application state inside a temporary data home. The home comes
// first so that it is in place before the state is created, and the pool comes before the
// dispatcher that uses it.
struct Editing : ::testing::Test {
  lk::test::ScopedDataHome home{"lk-editing"};
  const fs::path& root = home.root();
  std::shared_ptr<AppState> state;
  std::shared_ptr<RefusingHost> host = std::make_shared<RefusingHost>();
  std::unique_ptr<lk::sync::WorkerPool> pool = std::make_unique<lk::sync::WorkerPool>(4);
  std::unique_ptr<Dispatcher> d;

  void SetUp() override {
    // Check and handler are set before the state exists, so the locks taken while it is created
    // are covered too. A forbidden nesting becomes a test failure with its description.
    lk::sync::set_lock_order_check_enabled(true);
    lk::sync::set_lock_order_handler([](const std::string& what) { ADD_FAILURE() << what; });
    fs::create_directories(root / "files");
    state = create_app_state();
    d = std::make_unique<Dispatcher>(state, host, *pool);
    register_all_commands(*d);
  }
  void TearDown() override {
    // Commands still running could report a bad nesting, so the pool is drained while the handler
    // is in place and before the temporary home goes away.
    pool->wait_idle();
    lk::sync::set_lock_order_handler({});
  }

  // Starts a command and returns without waiting, which lets a test have many in flight. If the
  // name were unknown, the expectation fails and the dropped promise makes get throw instead of
  // blocking.
  std::future<Reply> send(std::string name, std::string args) {
    auto done = std::make_shared<std::promise<Reply>>();
    auto fut = done->get_future();
    Request req{std::move(name), "main", json::parse(args), false};
    EXPECT_TRUE(d->invoke(std::move(req), [done](const Reply& r) { done->set_value(r); }));
    return fut;
  }

  // Pads the number to twelve digits, so 7 gives abcdef00-0000-4000-8000-000000000007. That is 36
  // characters and a NUL, which fits the buffer.
  static std::string id_text(int n) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "abcdef00-0000-4000-8000-%012d", n);
    return buf;
  }

  // Fills the library in memory and writes a matching small file for each item, so that deletions
  // have something to move. Nothing is saved to disk here.
  void add_items(int count) {
    auto library = state->library.lock();
    for (int n = 0; n < count; ++n) {
      store::GifItem item;
      item.id = json::Uuid::parse(id_text(n));
      item.file_path = (root / "files" / ("f" + std::to_string(n) + ".gif")).string();
      item.file_name = "f" + std::to_string(n) + ".gif";
      // Items with even numbers are transparent, which is what the bulk sticker command is
      // expected to pick: of four items, 0 and 2.
      item.has_transparency = n % 2 == 0;
      // The temporary stream closes at the end of the statement, so the file is complete before
      // any command sees it.
      std::ofstream(item.file_path) << "GIF89a";
      library->gifs.push_back(std::move(item));
    }
    store::IndexedFolder folder;
    // Number 1000 lies above the item counts used here, so the folder never shares an id with an
    // item.
    folder.id = json::Uuid::parse(id_text(1000));
    folder.path = (root / "files").string();
    library->indexed_folders.push_back(folder);
  }
};

// Numbers with remainder 0 or 1 by four are deleted, the others are only marked or unmarked, so no
// command targets an item that another one removes. Every tenth number adds five commands on the
// whole library or its folder: 40 + 4 × 5 = 60 replies in all.
TEST_F(Editing, CommandsRunningTogetherKeepTheLockOrderAndTheLibraryWhole) {
  constexpr int kItems = 40;
  add_items(kItems);
  std::vector<std::future<Reply>> replies;
  for (int n = 0; n < kItems; ++n) {
    const std::string id = "\"" + id_text(n) + "\"";
    if (n % 4 == 0) {
      // The item is picked by its id; the path and name sent along differ from those in the
      // library.
      replies.push_back(send("delete_gif", R"({"item":{"id":)" + id +
                                               R"(,"file_path":"/x","file_name":"x","file_size":0,"date_added":"2020-01-01T00:00:00Z","title":"","tags":[],"usage_count":0}})"));
    } else if (n % 4 == 1) {
      replies.push_back(send("delete_duplicate_gifs", "{\"ids\":[" + id + "]}"));
    } else {
      replies.push_back(send(n % 4 == 2 ? "mark_as_sticker" : "unmark_as_sticker", "{\"itemId\":" + id + "}"));
    }
    if (n % 10 == 0) {
      replies.push_back(send("add_all_indexed_stickers", "{}"));
      replies.push_back(send("update_folder_scan_timestamps", "{\"folderIds\":[\"" + id_text(1000) + "\"]}"));
      replies.push_back(send("rename_folder_display_name", "{\"folderId\":\"" + id_text(1000) + "\",\"newName\":\"n\"}"));
      replies.push_back(send("reindex_gif_derived_data", R"({"options":{"preview_images":true,"sticker_suggestions":true}})"));
      replies.push_back(send("set_duplicate_management_enabled", R"({"enabled":false})"));
    }
  }
  // Commands that blocked one another would show as a hang in this loop.
  for (auto& r : replies) {
    Reply reply = r.get();
    EXPECT_TRUE(reply.ok) << reply.body;
  }
  pool->wait_idle();

  auto library = state->library.lock();
  // Half of the remainders were deleted, so 20 of 40 items stay, and their files must not have
  // been moved.
  ASSERT_EQ(library->gifs.size(), static_cast<std::size_t>(kItems / 2));
  for (const auto& item : library->gifs) {
    EXPECT_TRUE(fs::exists(item.file_path)) << item.file_path;
  }
  EXPECT_FALSE(state->duplicate_management_enabled->load());
  // The renames all set the same name, so the result does not depend on which ran last.
  EXPECT_EQ(library->indexed_folders.at(0).display_name, std::optional<std::string>("n"));
  EXPECT_TRUE(library->indexed_folders.at(0).last_scan.has_value());
}

// The host refuses each event, yet the replies must be those of a success. The bulk command makes
// one attempt and the reindexing four, which gives the five counted at the end.
TEST_F(Editing, AnEventThatCannotBeSentChangesNoReply) {
  add_items(4);
  Reply bulk = send("add_all_indexed_stickers", "{}").get();
  ASSERT_TRUE(bulk.ok) << bulk.body;
  EXPECT_EQ(bulk.body, "2");
  Reply derived = send("reindex_gif_derived_data", R"({"options":{"preview_images":false,"sticker_suggestions":true}})").get();
  ASSERT_TRUE(derived.ok) << derived.body;
  EXPECT_EQ(derived.body.rfind("[{", 0), 0u);
  // snapshot_updated; then progress 0 and 4, snapshot_updated, completion.
  EXPECT_EQ(host->attempts.load(), 5);
}

// A batch of deletions moves every file and then writes the library once.
// Stopped before that write (the disk full, or the program killed there),
// nothing is lost: the file on disk is the library as it was, whole, and
// every file moved is in the trash, under a record of where it came from.
TEST_F(Editing, ABatchDeletionThatCannotSaveLosesNothing) {
  add_items(6);
  {
    // Library first, then the store agent, and both are let go at the end of the block so that the
    // deletion sent below can take them.
    auto library = state->library.lock();
    auto agent = state->store_agent.lock();
    ASSERT_TRUE(store::save_snapshot_file(*agent, *library));
  }
  const fs::path file = *store::snapshot_path();
  // Read after the good save and before the fault, so it is the state that must survive byte for
  // byte.
  const std::string before = lk::test::read_file(file);
  // Set only now, because the save above has to succeed. It is cleared straight after the reply so
  // that it cannot reach later writes.
  store::testing::inject_file_fault(store::testing::FileStep::Write, ENOSPC);
  Reply r = send("delete_duplicate_gifs", "{\"ids\":[\"" + id_text(1) + "\",\"" + id_text(2) + "\",\"" + id_text(4) + "\"]}").get();
  store::testing::inject_file_fault(std::nullopt);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.body, "No space left on device (os error 28)");
  EXPECT_EQ(lk::test::read_file(file), before);
  // Parsing shows that the file is a whole library of six items, including the three whose files
  // were moved.
  EXPECT_EQ(store::parse_snapshot_json(before).gifs.size(), 6u);
  const fs::path trash = home.data() / "Trash";
  for (int n : {1, 2, 4}) {
    const std::string name = "f" + std::to_string(n) + ".gif";
    EXPECT_FALSE(fs::exists(root / "files" / name));
    EXPECT_TRUE(fs::exists(trash / "files" / name)) << name;
    EXPECT_NE(lk::test::read_file(trash / "info" / (name + ".trashinfo")).find("Path=" + (root / "files" / name).string()),
              std::string::npos);
  }
}

}  // namespace
