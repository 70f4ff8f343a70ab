// The desktop commands through the dispatcher, with the real clipboard of a
// private X server, a fake file manager on a private bus and the snapshot
// in a temporary data folder.
#include "commands/desktop/desktop_commands.hpp"

#include <gtest/gtest.h>

#include <future>

#include "agents/store/paths.hpp"
#include "agents/store/records/gif_item.hpp"
#include "agents/store/records/snapshot.hpp"
#include "agents/store/store_agent.hpp"
#include "commands/dispatch/dispatcher.hpp"
#include "commands/dispatch/host.hpp"
#include "commands/state/app_state.hpp"
#include "platform/glib/main_thread.hpp"
#include "support/desktop_display.hpp"
#include "support/desktop_support.hpp"
#include "support/fake_file_manager.hpp"
#include "sync/lock_order.hpp"
#include "sync/worker_pool.hpp"

namespace lk::commands {
namespace {

namespace fs = std::filesystem;
namespace test = desktop::test;
using store::GifItem;

// Filled in once the private bus is up; the tests start their fake file managers on this address.
std::string g_bus_address;

class CommandsEnvironment : public test::DisplayEnvironment {
 public:
  void SetUp() override {
    DisplayEnvironment::SetUp();
    bus_dir_ = std::make_unique<test::TempDir>();
    bus_ = test::start_private_bus(*bus_dir_);
    // The address also goes into the environment, so that code which looks for the session bus
    // finds this private one and not that of the desktop the tests run on.
    g_bus_address = bus_->line();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", g_bus_address.c_str(), 1);
    test::install_fake_opener(*bus_dir_, *bus_dir_ / "opener.log");
  }
  // Undoes SetUp backwards: the bus goes before the folder it was started with, and the display
  // goes last.
  void TearDown() override {
    bus_.reset();
    bus_dir_.reset();
    DisplayEnvironment::TearDown();
  }

 private:
  std::unique_ptr<test::TempDir> bus_dir_;
  std::unique_ptr<test::Daemon> bus_;
};
// GoogleTest owns the environment once it is added, so nothing here deletes it. The constant
// exists to make the registration run during static initialisation, before the tests start.
[[maybe_unused]] const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new CommandsEnvironment);

constexpr const char* kId1 = "11111111-1111-4111-8111-111111111111";
constexpr const char* kId2 = "22222222-2222-4222-8222-222222222222";
constexpr const char* kId3 = "33333333-3333-4333-8333-333333333333";

// The id and path are pasted in unescaped, so they must not contain quotes or backslashes. The
// file_size is 6 for every item, whatever the file holds, so an error that names another size got
// it from the file itself.
std::string item_json(const std::string& id, const std::string& path, std::int64_t usage_count) {
  return R"({"id":")" + id + R"(","file_path":")" + path +
         R"(","file_name":"x.gif","file_size":6,"date_added":"2024-01-02T03:04:05Z","title":"t","tags":["cat"],"usage_count":)" +
         std::to_string(usage_count) + "}";
}

GifItem item(const std::string& id, const std::string& path, std::int64_t usage_count) {
  return json::from_value<GifItem>(json::parse(item_json(id, path, usage_count)));
}

// Stretching an empty file gives it a length without writing data, so files of 50 MiB cost almost
// nothing. A failed ASSERT returns only from this helper, and the calling test goes on.
void sparse_file(const std::string& path, off_t size) {
  int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, size), 0);
  ::close(fd);
}

// Gives each test its own data folder, a library with one item (kId1, used 7 times) and a
// dispatcher that works on a pool of four threads. Tests send commands with call() and then
// compare the reply, the clipboard, the library in memory and the snapshot on disk.
class DesktopCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    sync::set_lock_order_check_enabled(true);
    fs::create_directories(dir.path() / "data");
    // Must come before create_app_state, so that the state works in the temporary data folder.
    data_home.emplace("XDG_DATA_HOME", (dir.path() / "data").c_str());
    fs::create_directory(dir.path() / "clips é");
    // The space and the accented letters in these names have to be percent-encoded in every
    // address made from them.
    folder = (dir.path() / "clips é").string();
    file = folder + "/party cat ü.gif";
    test::write_file(file, "GIF89a");
    start(create_app_state());
    state->library.lock()->gifs.push_back(item(kId1, file, 7));
  }
  // A command may still be at work on the pool; it has to end before the members it uses are
  // destroyed.
  void TearDown() override { pool->wait_idle(); }

  // Also swaps in another state in mid-test. The pool is drained first, since a running command
  // may still use the old dispatcher.
  void start(std::shared_ptr<AppState> s) {
    if (pool) pool->wait_idle();
    state = std::move(s);
    d = std::make_unique<Dispatcher>(state, std::make_shared<HeadlessHost>(), *pool);
    register_desktop_commands(*d);
  }

  // Sends one command and blocks until its reply. The promise is shared because the callback may
  // be copied and may run on another thread. It can be set only once, so a second reply would
  // throw.
  Reply call(std::string name, const std::string& args) {
    auto done = std::make_shared<std::promise<Reply>>();
    auto fut = done->get_future();
    EXPECT_TRUE(d->invoke(Request{std::move(name), "main", json::parse(args), false},
                          [done](const Reply& r) { done->set_value(r); }));
    return fut.get();
  }

  fs::path snapshot_file() const { return dir.path() / "data" / "Loop Keep" / "gif-library-snapshot.json"; }
  // Reads the snapshot back from disk, so a test sees what was really saved and not what the
  // library in memory holds.
  store::GifLibrarySnapshot saved() const {
    return store::parse_snapshot_json(test::read_file(snapshot_file().string()));
  }
  // The lock is a temporary that lasts until the end of the statement, so the count is copied out
  // while it is held.
  std::int32_t stored_count() { return state->library.lock()->gifs.at(0).usage_count; }
  // Expects resolved paths, and a line end after every address, the last one included.
  static std::string uri_list_of(const std::vector<std::string>& paths) {
    std::string s;
    for (const auto& p : paths) s += test::uri_of(fs::canonical(p).string()) + "\r\n";
    return s;
  }

  // Members are destroyed from the last to the first: the dispatcher goes before the pool it was
  // given, and the folder goes after everything that uses it.
  test::TempDir dir;
  std::optional<lk::test::ScopedEnv> data_home;
  std::string folder, file;
  std::unique_ptr<sync::WorkerPool> pool = std::make_unique<sync::WorkerPool>(4);
  std::shared_ptr<AppState> state;
  std::unique_ptr<Dispatcher> d;
};

TEST_F(DesktopCommands, CopyPutsTheFileOnTheClipboardAndSavesTheSentCountPlusOne) {
  // The page sends 3 while the library holds 7: the stored count becomes 4.
  Reply r = call("copy_to_clipboard", R"({"item":)" + item_json(kId1, file, 3) + "}");
  ASSERT_TRUE(r.ok) << r.body;
  EXPECT_EQ(r.body, store::gif_item_reply_json(item(kId1, file, 4)));

  const std::string uri = test::uri_of(fs::canonical(file).string());
  // In UTF-8 é is C3 A9 and ü is C3 BC; a space becomes %20.
  EXPECT_NE(uri.find("clips%20%C3%A9/party%20cat%20%C3%BC.gif"), std::string::npos) << uri;
  // The two formats end differently: the address list closes with CRLF, while the other starts
  // with a "copy" line and has no line end after the address.
  EXPECT_EQ(test::paste("text/uri-list"), uri + "\r\n");
  EXPECT_EQ(test::paste("x-special/gnome-copied-files"), "copy\n" + uri);

  EXPECT_EQ(stored_count(), 4);
  EXPECT_EQ(saved().gifs.at(0).usage_count, 4);
  EXPECT_EQ(saved().gifs.at(0).tags, std::vector<std::string>{"cat"});
}

TEST_F(DesktopCommands, ACopyThatFailsChangesNothing) {
  const std::string over = dir / "over.gif", at = dir / "at.gif", missing = dir / "missing.gif";
  // The limit is 50 * 1024 * 1024 = 52428800 bytes; one file is a byte over it and the other
  // exactly at it.
  sparse_file(over, 52'428'801);
  sparse_file(at, 52'428'800);
  struct Case {
    std::string path, error;
  } cases[] = {
      {missing, "File missing: " + missing},
      {over, "GIF is too large (52428801 bytes); limit is 52428800 bytes"},
      {folder, "Read failed: Is a directory (os error 21)"},
  };
  for (const auto& c : cases) {
    Reply r = call("copy_to_clipboard", R"({"item":)" + item_json(kId1, c.path, 3) + "}");
    EXPECT_FALSE(r.ok) << c.path;
    EXPECT_EQ(r.body, c.error);
  }
  // The count is still the 7 from SetUp. The snapshot would exist had anything been saved, as
  // creating the state does not write one.
  EXPECT_EQ(stored_count(), 7);
  EXPECT_FALSE(fs::exists(snapshot_file()));

  // Exactly the limit is fine.
  Reply r = call("copy_to_clipboard", R"({"item":)" + item_json(kId1, at, 3) + "}");
  ASSERT_TRUE(r.ok) << r.body;
  EXPECT_EQ(test::paste("text/uri-list"), uri_list_of({at}));
}

TEST_F(DesktopCommands, TheCountStopsAtItsLargestValueAndUnknownItemsAreStillCopied) {
  // 2147483647 is the largest signed 32-bit value, so one more would overflow; the count stays
  // where it is.
  Reply r = call("copy_to_clipboard", R"({"item":)" + item_json(kId2, file, 2147483647) + "}");
  ASSERT_TRUE(r.ok) << r.body;
  EXPECT_EQ(json::from_value<GifItem>(json::parse(r.body)).usage_count, 2147483647);
  // Not in the library: nothing changed there, yet the library was saved.
  EXPECT_EQ(stored_count(), 7);
  EXPECT_EQ(saved().gifs.at(0).usage_count, 7);

  r = call("copy_to_clipboard", R"({"item":)" + item_json(kId1, file, 2147483647) + "}");
  ASSERT_TRUE(r.ok) << r.body;
  EXPECT_EQ(stored_count(), 2147483647);
  // A negative count is raised by one like any other and is not lifted to zero.
  EXPECT_EQ(lk::store::raised_usage_count(-5), -4);
}

TEST_F(DesktopCommands, CopyMultiplePutsEveryValidFileAndCountsByIdentity) {
  const std::string second = folder + "/second.webp", missing = dir / "missing.gif", over = dir / "over.gif";
  test::write_file(second, "RIFF");
  sparse_file(over, 52'428'801);
  const std::string items = "[" + item_json(kId1, file, 0) + "," + item_json(kId2, missing, 0) + "," +
                            item_json(kId3, over, 0) + "," + item_json(kId2, second, 5) + "," +
                            item_json(kId1, missing, 10) + "]";
  Reply r = call("copy_multiple_to_clipboard", R"({"items":)" + items + "}");
  ASSERT_TRUE(r.ok) << r.body;
  // id 2 and id 1 each had one file that qualified, so every item with those
  // ids counts, even the ones whose own file was skipped.
  auto replied = json::from_value<std::vector<GifItem>>(json::parse(r.body));
  std::vector<std::pair<std::string, std::int32_t>> got;
  for (const auto& g : replied) got.emplace_back(g.id.to_string(), g.usage_count);
  // kId3 had only the oversized file and drops out of the reply. The others keep their order, and
  // each raises the count it was sent with: 0, 0, 5 and 10 become 1, 1, 6 and 11.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::int32_t>>{
                     {kId1, 1}, {kId2, 1}, {kId2, 6}, {kId1, 11}}));
  // Five items give two addresses, since only the files that qualified are put on the clipboard.
  EXPECT_EQ(test::paste("text/uri-list"), uri_list_of({file, second}));
  // The stored item ends with the later of its two counts.
  EXPECT_EQ(stored_count(), 11);
  EXPECT_EQ(saved().gifs.at(0).usage_count, 11);
}

TEST_F(DesktopCommands, CopyMultipleWithNothingToCopy) {
  Reply r = call("copy_multiple_to_clipboard", R"({"items":[]})");
  // An empty list succeeds with nothing to do, whereas the list below, whose only file is missing,
  // is an error.
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.body, "[]");

  r = call("copy_multiple_to_clipboard", R"({"items":[)" + item_json(kId1, dir / "missing.gif", 0) + "]}");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.body, "File missing: No valid files to copy");
  EXPECT_EQ(stored_count(), 7);
  EXPECT_FALSE(fs::exists(snapshot_file()));  // neither call saved
}

TEST_F(DesktopCommands, AFailedSaveIsRepliedAfterTheCopy) {
  // This store has no data folder, so each save fails while copying still works. The new state
  // starts with an empty library, so the item is added again.
  start(std::make_shared<AppState>(store::StoreAgent{std::nullopt}, store::default_library_snapshot(),
                                   ProviderList{}));
  state->library.lock()->gifs.push_back(item(kId1, file, 7));
  for (const char* cmd : {"copy_to_clipboard", "copy_multiple_to_clipboard"}) {
    const std::string arg = std::string(cmd) == "copy_to_clipboard" ? R"({"item":)" + item_json(kId1, file, 1) + "}"
                                                                   : R"({"items":[)" + item_json(kId1, file, 1) + "]}";
    Reply r = call(cmd, arg);
    EXPECT_FALSE(r.ok) << cmd;
    EXPECT_EQ(r.body, store::kNoDataDirError) << cmd;
  }
  // The copy and the raised count stay.
  EXPECT_EQ(test::paste("text/uri-list"), uri_list_of({file}));
  // The stored count is taken from the item sent, not added to: both calls send 1, so it ends at 2
  // and not at 9.
  EXPECT_EQ(stored_count(), 2);
}

TEST_F(DesktopCommands, FolderAndFileCommandsReachTheFileManager) {
  test::FakeFileManager fm(g_bus_address);
  EXPECT_EQ(call("open_folder", R"({"folderPath":")" + folder + R"("})").body, "null");
  EXPECT_EQ(call("show_in_finder", R"({"filePath":")" + file + R"("})").body, "null");
  EXPECT_EQ(call("reveal_in_folder", R"({"filePath":")" + file + R"("})").body, "null");

  using Call = test::FakeFileManager::Call;
  // A folder is shown itself, while a file is shown as an item in its folder; both file commands
  // make the same call.
  EXPECT_EQ(fm.calls(), (std::vector<Call>{{"ShowFolders", {test::uri_of(folder)}, ""},
                                           {"ShowItems", {test::uri_of(file)}, ""},
                                           {"ShowItems", {test::uri_of(file)}, ""}}));

  struct Case {
    std::string command, args, error;
  } failures[] = {
      {"reveal_in_folder", R"({"filePath":")" + folder + R"("})", "File does not exist: " + folder},
      {"show_in_finder", R"({"filePath":"x.gif"})", "Failed to open folder: Path is not absolute: x.gif"},
      {"open_folder", R"({"path":"/"})",
       "invalid args `folderPath` for command `open_folder`: command open_folder missing required key folderPath"},
  };
  for (const auto& c : failures) EXPECT_EQ(call(c.command, c.args).body, c.error) << c.command;
  // Still the three calls from above: none of the failing commands got as far as the file manager.
  EXPECT_EQ(fm.calls().size(), 3u);
}

// The main thread delivers the page's calls and never waits: a path that is
// no file is answered there at once, the file manager is waited for on the
// pool, and its answer, an error too, is the reply.
TEST_F(DesktopCommands, RevealOnTheMainThreadRepliesWhenTheFileManagerHasAnswered) {
  // Whether the reply came before invoke returned, and the reply.
  const auto reveal_on_main_thread = [&](const std::string& path) {
    // The promise is shared with the callback because the reply may come after this function has
    // returned.
    auto done = std::make_shared<std::promise<Reply>>();
    std::future<Reply> reply = done->get_future();
    bool replied_at_once = false;
    EXPECT_TRUE(glib::run_on_main_thread([&] {
      d->invoke(Request{"reveal_in_folder", "main", json::parse(R"({"filePath":")" + path + R"("})"), false},
                [done](const Reply& r) { done->set_value(r); });
      // A wait of zero only asks whether the reply is there, without blocking the main thread.
      replied_at_once = reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }));
    return std::make_pair(replied_at_once, std::move(reply));
  };

  auto [folder_at_once, folder_reply] = reveal_on_main_thread(folder);
  EXPECT_TRUE(folder_at_once);
  EXPECT_EQ(folder_reply.get().body, "File does not exist: " + folder);

  {
    test::FakeFileManager fm(g_bus_address);
    // Keeps the fake's answer back, so that the time between the call and its reply can be
    // examined.
    fm.hold();
    auto [at_once, answer] = reveal_on_main_thread(file);
    EXPECT_FALSE(at_once);
    // The call must have arrived first; otherwise the reply could be pending merely because
    // nothing had been sent yet.
    ASSERT_TRUE(test::eventually([&] { return fm.calls().size() == 1; }));
    EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    fm.release();
    EXPECT_EQ(answer.get().body, "null");
  }
  {
    // Built with true, the fake answers with an error. The earlier fake is gone by now, as its
    // block has ended, so the two never share the bus.
    test::FakeFileManager fm(g_bus_address, true);
    auto [at_once, answer] = reveal_on_main_thread(file);
    EXPECT_EQ(answer.get().body, "Failed to open in the file manager: refused by the test");
  }
}

}  // namespace
}  // namespace lk::commands
