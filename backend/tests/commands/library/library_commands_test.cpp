#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <thread>

#include "agents/external_api/giphy/giphy_provider.hpp"
#include "agents/store/preview_repair.hpp"
#include "agents/store/store_agent.hpp"
#include "commands/dispatch/dispatcher.hpp"
#include "commands/dispatch/host.hpp"
#include "commands/library/library_commands.hpp"
#include "commands/registry/registry.hpp"
#include "commands/state/app_state.hpp"
#include "record/parallel_list.hpp"
#include "sync/lock_order.hpp"
#include "support/temp_dir.hpp"
#include "sync/worker_pool.hpp"

using namespace lk::commands;
namespace fs = std::filesystem;
namespace json = lk::json;
namespace store = lk::store;

namespace {

std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

void write_file(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary);
  f << text;
}

struct TitleHost : HeadlessHost {
  std::vector<std::pair<std::string, std::string>> titles;
  void set_window_title(std::string_view label, std::string title) override {
    titles.emplace_back(std::string(label), std::move(title));
  }
};

// A fresh data folder, state and dispatcher per test.
struct Library : ::testing::Test {
  lk::test::ScopedDataHome home{"lk-libcmd"};
  const fs::path& root = home.root();
  const fs::path& data = home.data();
  std::shared_ptr<AppState> state;
  std::shared_ptr<TitleHost> host = std::make_shared<TitleHost>();
  std::unique_ptr<lk::sync::WorkerPool> pool = std::make_unique<lk::sync::WorkerPool>(4);
  std::unique_ptr<Dispatcher> d;

  void SetUp() override {
    lk::sync::set_lock_order_check_enabled(true);
    for (const char* v : {"GIPHY_API_KEY", "GIPHY_TEST_KEY", "LC_ALL", "LC_MESSAGES", "LANG"}) ::unsetenv(v);
    state = create_app_state();
    d = std::make_unique<Dispatcher>(state, host, *pool);
    register_all_commands(*d);
  }
  void TearDown() override { pool->wait_idle(); }

  fs::path snapshot_file() const { return data / "Loop Keep" / "gif-library-snapshot.json"; }

  Reply call(std::string name, std::string args = "{}") {
    auto done = std::make_shared<std::promise<Reply>>();
    auto fut = done->get_future();
    Request req{std::move(name), "main", std::move(args), false};
    const std::string n = req.command;
    if (!d->invoke(std::move(req), [done](const Reply& r) { done->set_value(r); })) {
      return Reply::error(unknown_command_error(n));
    }
    return fut.get();
  }

  // The reply and what the command printed on standard output.
  std::pair<Reply, std::string> call_printing(std::string name, std::string args = "{}") {
    ::testing::internal::CaptureStdout();
    Reply r = call(std::move(name), std::move(args));
    return {r, ::testing::internal::GetCapturedStdout()};
  }

  std::string giphy_key() {
    auto providers = state->providers.lock();
    auto* g = static_cast<lk::external::GiphyProvider*>(providers->front().get());
    return g->api_key().value_or("<none>");
  }
};

std::string snapshot_json(std::string_view version, std::string_view gifs = "[]",
                          std::string_view folders = "[]", std::string_view settings_extra = "") {
  std::string s = R"({"version":")" + std::string(version) + R"(","indexed_folders":)" + std::string(folders) +
                  R"(,"gifs":)" + std::string(gifs) +
                  R"(,"sort_preference":"NameAscending","autoplay_enabled":true,"query":"","filter_mode":"All")";
  if (!settings_extra.empty()) s += R"(,"settings":{)" + std::string(settings_extra) + "}";
  return s + "}";
}

std::string item_json(std::string_view id, std::string_view path, std::string_view extra = "") {
  return R"({"id":")" + std::string(id) + R"(","file_path":")" + std::string(path) +
         R"(","file_name":"x.gif","file_size":1,"date_added":"2024-01-02T03:04:05Z","title":"t","tags":[])" +
         (extra.find("usage_count") == std::string_view::npos ? R"(,"usage_count":0)" : "") + std::string(extra) + "}";
}

constexpr const char* kId1 = "11111111-1111-4111-8111-111111111111";
constexpr const char* kId2 = "22222222-2222-4222-8222-222222222222";

}  // namespace

TEST_F(Library, LoadWithoutAnyFileRepliesTheDefaultAndWritesNothing) {
  auto [r, out] = call_printing("load_snapshot", R"({"unused":1})");
  ASSERT_TRUE(r.ok) << r.body;
  EXPECT_EQ(r.body, store::snapshot_reply_json(store::default_library_snapshot()));
  const std::string f = snapshot_file().string();
  EXPECT_EQ(out, "[StoreAgent] Loading snapshot from: " + f + "\n[StoreAgent] Snapshot missing at: " + f +
                     "\n[StoreAgent] Checking legacy snapshot path: " + (data / "LoopKeep" / "gif-library-snapshot.json").string() +
                     "\n[StoreAgent] Checking legacy snapshot path: " +
                     (data / "Loop Keep Dev" / "gif-library-snapshot.json").string() +
                     "\n[StoreAgent] No legacy snapshot found; using default.\n");
  EXPECT_FALSE(fs::exists(snapshot_file()));
}

TEST_F(Library, MigratesALegacySnapshotAndLeavesTheLegacyFile) {
  const fs::path legacy = data / "Loop Keep Dev" / "gif-library-snapshot.json";
  const std::string inside = (data / "LoopKeep" / "clips").string();
  const std::string folders = R"([{"id":")" + std::string(kId1) + R"(","path":")" + inside +
                              R"(","date_added":"2024-01-01T00:00:00Z","last_scan":null,"error":null},)" +
                              R"({"id":")" + kId2 + R"(","path":"/home/u/gifs","date_added":"2024-01-01T00:00:00Z","last_scan":null,"error":null}])";
  write_file(legacy, snapshot_json("V1", "[]", folders));
  auto [r, out] = call_printing("load_snapshot");
  ASSERT_TRUE(r.ok) << r.body;
  EXPECT_NE(out.find("[StoreAgent] Found legacy snapshot at: " + legacy.string() + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("[StoreAgent] Read legacy snapshot bytes: "), std::string::npos);
  EXPECT_NE(out.find("[StoreAgent] Migrated legacy snapshot to: " + snapshot_file().string() + "\n"), std::string::npos);
  auto replied = json::parse(r.body);
  EXPECT_EQ(replied.find("version")->as_string(), "V2");
  ASSERT_EQ(replied.find("indexed_folders")->as_array().size(), 1u);  // the app-data folder is gone
  auto migrated = store::parse_snapshot_json(read_file(snapshot_file()));
  EXPECT_EQ(migrated.version, store::Version::V2);
  EXPECT_EQ(migrated.indexed_folders.size(), 1u);
  EXPECT_TRUE(fs::exists(legacy));
}

TEST_F(Library, AFailedMigrationWriteSaysSo) {
  write_file(data / "LoopKeep" / "gif-library-snapshot.json", snapshot_json("V2"));
  write_file(data / "Loop Keep", "a file where the folder should be");
  auto [r, out] = call_printing("load_snapshot");
  ASSERT_TRUE(r.ok) << r.body;
  EXPECT_NE(out.find("[StoreAgent] Failed to migrate legacy snapshot to: " + snapshot_file().string() + ": "),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("Migrated legacy snapshot"), std::string::npos);
}

TEST_F(Library, LoadOfAPresentFileSetsV2InMemoryOnly) {
  write_file(snapshot_file(), snapshot_json("V1"));
  auto [r, out] = call_printing("load_snapshot");
  ASSERT_TRUE(r.ok) << r.body;
  EXPECT_EQ(json::parse(r.body).find("version")->as_string(), "V2");
  EXPECT_NE(out.find("[StoreAgent] Reading snapshot bytes from: " + snapshot_file().string() + "\n"),
            std::string::npos);
  EXPECT_NE(out.find("[StoreAgent] Read snapshot bytes: " + std::to_string(fs::file_size(snapshot_file())) + "\n"),
            std::string::npos);
  EXPECT_NE(read_file(snapshot_file()).find("\"V1\""), std::string::npos);
}

// The library read at start-up (and its previews repaired) serves the first
// load only while the file is still the one read and the preview folders
// hold what they held; whatever happened to them since, the load answers
// (and prints) as it would have without the read.
TEST_F(Library, AReadAheadServesTheFirstLoadOnlyWhileTheFileIsTheOneRead) {
  const std::string one =
      snapshot_json("V1", "[" + item_json(kId1, "/g/a.gif", R"(,"preview_path":"/old/a.png")") + "]");
  // Found by the repair in an old version's folder; the current one comes first.
  const std::string preview = store::repaired_preview_file_name("/g/a.gif");
  const fs::path old_preview = data / "Loop Keep Dev" / "previews" / preview;
  const std::string two = snapshot_json("V2", "[" + item_json(kId2, "/g/bb.gif") + "]");
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> after_read;
  } cases[] = {
      {"unchanged", [](const fs::path&) {}},
      {"replaced", [&](const fs::path& f) {
         write_file(f.string() + ".new", two);
         fs::rename(f.string() + ".new", f);
       }},
      {"rewritten in place", [&](const fs::path& f) {
         std::ofstream(f, std::ios::binary | std::ios::trunc) << two;
       }},
      {"removed", [](const fs::path& f) { fs::remove(f); }},
      {"made unreadable", [](const fs::path& f) { std::ofstream(f, std::ios::binary | std::ios::trunc) << "{"; }},
      {"a preview made since", [&](const fs::path&) { write_file(data / "Loop Keep" / "previews" / preview, "png"); }},
      {"a preview removed since", [&](const fs::path&) { fs::remove(old_preview); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data / "Loop Keep");
    write_file(old_preview, "png");
    write_file(snapshot_file(), one);
    // Without a read ahead, on a state of its own: what the load should say.
    auto plain = create_app_state();
    Dispatcher plain_d(plain, host, *pool);
    register_all_commands(plain_d);
    c.after_read(snapshot_file());
    std::promise<Reply> plain_reply;
    ::testing::internal::CaptureStdout();
    plain_d.invoke({"load_snapshot", "main", "{}", false}, [&](const Reply& r) { plain_reply.set_value(r); });
    const Reply expected = plain_reply.get_future().get();
    const std::string expected_out = ::testing::internal::GetCapturedStdout();

    fs::remove_all(data / "Loop Keep");
    write_file(old_preview, "png");
    write_file(snapshot_file(), one);
    state = create_app_state();
    d = std::make_unique<Dispatcher>(state, host, *pool);
    register_all_commands(*d);
    read_library_ahead(*state);
    ASSERT_TRUE(state->store_agent.lock()->read_ahead.has_value());
    c.after_read(snapshot_file());
    auto [r, out] = call_printing("load_snapshot");
    EXPECT_EQ(r.ok, expected.ok);
    EXPECT_EQ(r.body, expected.body);
    EXPECT_EQ(out, expected_out);
    EXPECT_EQ(state->store_agent.lock()->load_failed, !expected.ok);
    // Read once: later loads read the file, and a read ahead after a load reads nothing.
    EXPECT_FALSE(state->store_agent.lock()->read_ahead.has_value());
    write_file(snapshot_file(), two);
    read_library_ahead(*state);
    EXPECT_FALSE(state->store_agent.lock()->read_ahead.has_value());
    Reply again = call("load_snapshot");
    ASSERT_TRUE(again.ok) << again.body;
    EXPECT_NE(again.body.find(kId2), std::string::npos);
  }
}

// A file that cannot be read is not read ahead; the load says why, as always.
TEST_F(Library, NothingIsReadAheadOfAnUnreadableOrMissingFile) {
  read_library_ahead(*state);
  EXPECT_FALSE(state->store_agent.lock()->read_ahead.has_value());
  write_file(snapshot_file(), "{\"version\":");
  state = create_app_state();
  d = std::make_unique<Dispatcher>(state, host, *pool);
  register_all_commands(*d);
  read_library_ahead(*state);
  EXPECT_FALSE(state->store_agent.lock()->read_ahead.has_value());
  EXPECT_FALSE(call("load_snapshot").ok);
  EXPECT_TRUE(state->store_agent.lock()->load_failed);
}

// Every entry below `dir` (links not followed) with its size and a digest
// of its bytes, or its target for a link: what a command may not change after a failed load.
std::vector<std::string> tree(const fs::path& dir) {
  std::vector<std::string> out;
  if (!fs::exists(fs::symlink_status(dir))) return out;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& p = it->path();
    std::string line = fs::relative(p, dir).string();
    if (fs::is_symlink(fs::symlink_status(p))) line += " -> " + fs::read_symlink(p).string();
    else if (fs::is_regular_file(fs::symlink_status(p))) {
      const std::string bytes = read_file(p);
      line += " " + std::to_string(bytes.size()) + " bytes #" + std::to_string(std::hash<std::string>{}(bytes));
    }
    out.push_back(line);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// After a failed load (a truncated file, a library file that links to a
// drive not mounted, a broken legacy file where there is no file yet) the
// library in memory is not the file's: every command that would save it,
// and the export, is refused with one text, changes nothing in the data
// folder and writes no file; once the file is repaired and a load succeeds,
// each works again.
TEST_F(Library, AfterAFailedLoadNoCommandWritesUntilALoadSucceeds) {
  const fs::path gifs = root / "gifs";
  const fs::path a = gifs / "a.gif", b = gifs / "b.gif";
  write_file(a, "GIF89a");
  write_file(b, "GIF89a");
  constexpr const char* kFolderId = "33333333-3333-4333-8333-333333333333";
  const std::string folders = R"([{"id":")" + std::string(kFolderId) + R"(","path":")" + gifs.string() +
                              R"(","date_added":"2024-01-01T00:00:00Z","last_scan":null,"error":null}])";
  const std::string items = "[" + item_json(kId1, a.string(), R"(,"has_transparency":true)") + "," + item_json(kId2, b.string()) + "]";
  const std::string good = snapshot_json("V2", items, folders, R"("gif_hover_delay_ms":321)");
  const fs::path import_file = root / "import.json";
  write_file(import_file, snapshot_json("V2", "[" + item_json("44444444-4444-4444-8444-444444444444", "/elsewhere/c.gif") + "]"));
  const fs::path exported = root / "backup.json";
  const std::string external = R"({"external_id":"e1","provider":"giphy","title":"t","gif_url":"http://127.0.0.1:9/e1.gif","tags":[]})";

  struct Command {
    std::string name, args;
    bool works_here;  // false: needs a display or the network, which this test has not
  };
  const std::vector<Command> commands = {
      {"save_snapshot", R"({"snapshot":)" + good + "}", true},
      {"update_app_settings", R"({"settings":{"autostart_enabled":true}})", true},
      {"import_library", R"({"filePath":")" + import_file.string() + R"(","replace":false})", true},
      {"export_library", R"({"filePath":")" + exported.string() + R"("})", true},
      {"update_folder_scan_timestamps", R"({"folderIds":[")" + std::string(kFolderId) + R"("]})", true},
      {"rename_folder_display_name", R"({"folderId":")" + std::string(kFolderId) + R"(","newName":"Clips"})", true},
      {"mark_as_sticker", R"({"itemId":")" + std::string(kId1) + R"("})", true},
      {"unmark_as_sticker", R"({"itemId":")" + std::string(kId1) + R"("})", true},
      {"add_all_indexed_stickers", "{}", true},
      {"reindex_gif_derived_data", R"({"options":{"preview_images":true,"sticker_suggestions":true}})", true},
      {"reindex_all_folders", "{}", true},
      {"copy_to_clipboard", R"({"item":)" + item_json(kId1, a.string()) + "}", false},
      {"copy_multiple_to_clipboard", R"({"items":[)" + item_json(kId1, a.string()) + "]}", false},
      {"import_external_gif", R"({"item":)" + external + R"(,"copyAfterImport":false})", false},
      {"download_external_gif", R"({"item":)" + external + "}", false},
      {"delete_duplicate_gifs", R"({"ids":[")" + std::string(kId1) + R"("]})", true},
      {"delete_gif", R"({"item":)" + item_json(kId2, b.string()) + "}", true},
  };

  const fs::path drive = root / "drive", unmounted = root / "drive-unmounted";
  const fs::path legacy = data / "LoopKeep" / "gif-library-snapshot.json";
  struct Case {
    const char* what;
    std::function<void()> place;   // the library, readable
    std::function<void()> break_;  // then made unreadable
    std::function<void()> repair;
  } cases[] = {
      {"a truncated file", [&] { write_file(snapshot_file(), good); },
       [&] { write_file(snapshot_file(), good.substr(0, good.size() / 2)); }, [&] { write_file(snapshot_file(), good); }},
      {"a link to a drive not mounted",
       [&] {
         write_file(drive / "library.json", good);
         fs::create_directories(snapshot_file().parent_path());
         fs::create_symlink(drive / "library.json", snapshot_file());
       },
       [&] { fs::rename(drive, unmounted); }, [&] { fs::rename(unmounted, drive); }},
      {"a broken legacy file and none yet", [&] { write_file(snapshot_file(), good); },
       [&] {
         fs::remove(snapshot_file());
         write_file(legacy, good.substr(0, good.size() - 1));
       },
       [&] { write_file(legacy, good); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(data);
    fs::remove_all(drive);
    fs::remove(exported);
    write_file(a, "GIF89a");
    write_file(b, "GIF89a");
    state = create_app_state();
    d = std::make_unique<Dispatcher>(state, host, *pool);
    register_all_commands(*d);
    c.place();
    ASSERT_TRUE(call("load_snapshot").ok);  // the library in memory holds the items and the folder
    c.break_();
    ASSERT_FALSE(call("load_snapshot").ok);
    const auto before = tree(data);
    const auto drive_before = tree(unmounted);
    for (const auto& cmd : commands) {
      SCOPED_TRACE(cmd.name);
      Reply r = call(cmd.name, cmd.args);
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.body, store::kLibraryNotLoadedError);
      EXPECT_EQ(tree(data), before);
      EXPECT_EQ(tree(unmounted), drive_before);
      EXPECT_FALSE(fs::exists(exported));
      EXPECT_TRUE(fs::exists(a) && fs::exists(b));
    }
    // A later load that fails again keeps the refusal.
    ASSERT_FALSE(call("load_snapshot").ok);
    EXPECT_EQ(call("update_app_settings", R"({"settings":{}})").body, store::kLibraryNotLoadedError);

    c.repair();
    ASSERT_TRUE(call("load_snapshot").ok);
    for (const auto& cmd : commands) {
      SCOPED_TRACE(cmd.name);
      Reply r = call(cmd.name, cmd.args);
      if (cmd.works_here) EXPECT_TRUE(r.ok) << r.body;
      else EXPECT_NE(r.body, store::kLibraryNotLoadedError);
    }
    EXPECT_TRUE(fs::exists(exported));
    EXPECT_FALSE(fs::exists(a) || fs::exists(b));  // both deleted, to the Trash
    // The library file is the user's, where it was: behind the link when there is one.
    const auto saved = store::parse_snapshot_json(read_file(snapshot_file()));
    EXPECT_EQ(saved.indexed_folders.at(0).display_name, std::optional<std::string>("Clips"));
    EXPECT_EQ(fs::is_symlink(snapshot_file()), std::string(c.what) == "a link to a drive not mounted");
  }
}

// A first start, with no library file anywhere, is a load that succeeded:
// the first save writes the file.
TEST_F(Library, AFirstStartSavesAsAlways) {
  ASSERT_TRUE(call("load_snapshot").ok);
  ASSERT_TRUE(call("update_app_settings", R"({"settings":{"gif_hover_delay_ms":400}})").ok);
  EXPECT_EQ(store::parse_snapshot_json(read_file(snapshot_file())).settings.gif_hover_delay_ms, 400u);
}

// The one way out of a failed load: an import that replaces the library.
// The file that could not be read is kept beside and the reply says where;
// the library is then the file's, so saves and exports work again. A link
// to a drive not mounted is never moved: that import is refused.
TEST_F(Library, AReplacingImportAfterAFailedLoadKeepsTheUnreadableFileBesideAndSaysWhere) {
  const std::string truncated = snapshot_json("V2", "[" + item_json(kId1, "/g/a.gif") + "]").substr(0, 60);
  write_file(snapshot_file(), truncated);
  ASSERT_FALSE(call("load_snapshot").ok);
  const fs::path backup = root / "backup.json";
  write_file(backup, snapshot_json("V2", "[" + item_json(kId2, "/g/b.gif") + "]"));
  Reply r = call("import_library", R"({"filePath":")" + backup.string() + R"(","replace":true})");
  ASSERT_TRUE(r.ok) << r.body;
  const auto reply = json::parse(r.body);
  ASSERT_NE(reply.find("kept_unreadable_file"), nullptr) << r.body;
  const fs::path kept = reply.find("kept_unreadable_file")->as_string();
  EXPECT_EQ(kept.parent_path(), snapshot_file().parent_path());
  EXPECT_EQ(kept.filename().string().rfind("gif-library-snapshot.json.corrupt-", 0), 0u);
  EXPECT_EQ(read_file(kept), truncated);
  EXPECT_EQ(store::parse_snapshot_json(read_file(snapshot_file())).gifs.at(0).file_path, "/g/b.gif");
  ASSERT_TRUE(call("update_app_settings", R"({"settings":{}})").ok);
  ASSERT_TRUE(call("export_library", R"({"filePath":")" + (root / "out.json").string() + R"("})").ok);
  EXPECT_NE(read_file(root / "out.json").find("/g/b.gif"), std::string::npos);
  // The next replacing import, with nothing unreadable left, keeps nothing.
  r = call("import_library", R"({"filePath":")" + backup.string() + R"(","replace":true})");
  ASSERT_TRUE(r.ok) << r.body;
  EXPECT_EQ(json::parse(r.body).find("kept_unreadable_file"), nullptr);

  fs::remove(snapshot_file());
  const fs::path target = root / "unmounted" / "library.json";
  fs::create_symlink(target, snapshot_file());
  ASSERT_FALSE(call("load_snapshot").ok);
  r = call("import_library", R"({"filePath":")" + backup.string() + R"(","replace":true})");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.body, "Failed to save imported library: the library file is a link to " + target.string() +
                        ", which cannot be reached (a drive that is not mounted?); the link is left as it is");
  EXPECT_EQ(fs::read_symlink(snapshot_file()), target);
  EXPECT_EQ(call("save_snapshot", R"({"snapshot":)" + snapshot_json("V2") + "}").body, store::kLibraryNotLoadedError);
}

// A library file that is no regular file within the limit fails the load
// at once, neither blocking on it nor reading it whole, so the next command
// is answered; the library stays as loaded before, and what stands at the
// path is kept as it is. A link that leads nowhere is such a file, not a
// missing one: the library behind it may be on a drive not mounted.
TEST_F(Library, LoadRefusesWhatIsNoRegularLibraryFileAtOnceAndKeepsIt) {
  ASSERT_TRUE(call("save_snapshot", R"({"snapshot":)" + snapshot_json("V2", "[]", "[]", R"("gif_hover_delay_ms":321)") + "}").ok);
  const fs::path file = snapshot_file();
  struct Case {
    std::string what;
    std::function<void()> make;
    std::string error;
  } cases[] = {
      {"named pipe", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "the path names a named pipe, not a regular file"},
      {"link to /dev/zero", [&] { fs::create_symlink("/dev/zero", file); }, "the path names a device, not a regular file"},
      {"folder", [&] { fs::create_directory(file); }, "the path names a folder, not a regular file"},
      {"dangling link", [&] { fs::create_symlink(root / "unmounted" / "library.json", file); },
       "No such file or directory (os error 2)"},
      {"sparse file over the limit",
       [&] {
         std::ofstream(file).put('{');
         fs::resize_file(file, (std::size_t{512} << 20) + 1);  // no blocks written
       },
       "the file is larger than 512 MiB"},
  };
  for (const auto& c : cases) {
    fs::remove_all(file);
    c.make();
    const auto kind = fs::symlink_status(file).type();
    const fs::path target = fs::is_symlink(file) ? fs::read_symlink(file) : fs::path();
    Reply r = call("load_snapshot");
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_EQ(r.body, c.error) << c.what;
    Reply settings = call("get_app_settings");
    ASSERT_TRUE(settings.ok) << c.what;
    EXPECT_EQ(json::from_value<store::AppSettings>(json::parse(settings.body)).gif_hover_delay_ms, 321u) << c.what;
    EXPECT_EQ(fs::symlink_status(file).type(), kind) << c.what;
    if (!target.empty()) {
      EXPECT_EQ(fs::read_symlink(file), target) << c.what;
    }
  }
  // A legacy file is read the same way when there is none at the default place.
  fs::remove_all(file);
  const fs::path legacy = data / "LoopKeep" / "gif-library-snapshot.json";
  fs::create_directories(legacy.parent_path());
  ASSERT_EQ(::mkfifo(legacy.c_str(), 0600), 0);
  Reply r = call("load_snapshot");
  EXPECT_EQ(r.body, "the path names a named pipe, not a regular file");
  EXPECT_TRUE(fs::is_fifo(legacy));
  EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
  EXPECT_TRUE(call("get_app_settings").ok);
}

// The load re-points preview paths (the repair's cases are the store's).
TEST_F(Library, LoadRepairsPreviewPaths) {
  const std::string name = store::repaired_preview_file_name("/g/party.gif");
  write_file(data / "Loop Keep Dev" / "previews" / name, "png");
  write_file(snapshot_file(), snapshot_json("V2", "[" + item_json(kId1, "/g/party.gif", R"(,"preview_path":"old")") + "]"));
  Reply r = call("load_snapshot");
  ASSERT_TRUE(r.ok) << r.body;
  EXPECT_EQ(store::snapshot_from_value(json::parse(r.body)).gifs[0].preview_path,
            (data / "Loop Keep Dev" / "previews" / name).string());
}

TEST_F(Library, ALargeLibrarysReplyIsInItsAsciiFormAndReadsTheSame) {
  const std::string path = "/g/caf\xc3\xa9 \xf0\x9f\x98\x82.gif";
  for (std::size_t n : {std::size_t{1}, store::kAsciiReplyItems}) {
    std::string gifs = "[";
    for (std::size_t i = 0; i < n; ++i) {
      // Sixteen hex digits of room: the count is a size_t.
      char id[48];
      std::snprintf(id, sizeof id, "%08zx-0000-4000-8000-000000000000", i + 1);
      if (i) gifs += ",";
      gifs += item_json(id, i == 0 ? path : "/g/" + std::to_string(i) + ".gif");
    }
    write_file(snapshot_file(), snapshot_json("V2", gifs + "]"));
    Reply r = call("load_snapshot");
    ASSERT_TRUE(r.ok) << r.body.substr(0, 200);
    const bool ascii = std::all_of(r.body.begin(), r.body.end(), [](char c) { return (unsigned char)c < 0x80; });
    EXPECT_EQ(ascii, n >= store::kAsciiReplyItems) << n;
    auto s = store::snapshot_from_value(json::parse(r.body));
    ASSERT_EQ(s.gifs.size(), n);
    EXPECT_EQ(s.gifs[0].file_path, path);
  }
}

TEST_F(Library, SaveFailureKeepsTheLibraryInMemory) {
  write_file(data / "Loop Keep", "not a folder");
  Reply r = call("save_snapshot", R"({"snapshot":)" + snapshot_json("V1", "[" + item_json(kId1, "/g/a.gif") + "]") + "}");
  ASSERT_FALSE(r.ok);
  EXPECT_NE(r.body.find("(os error 17)"), std::string::npos) << r.body;
  EXPECT_EQ(json::parse(call("get_app_settings").body), json::parse(json::to_compact(store::default_app_settings())));
  Reply exp = call("export_library", R"({"filePath":")" + (root / "e.json").string() + "\"}");
  ASSERT_TRUE(exp.ok);
  EXPECT_EQ(read_file(root / "e.json").find("/g/a.gif"), std::string::npos);
}

TEST_F(Library, ASaveReadAndWrittenInPartsRepliesAndWritesAsInOnePiece) {
  // Items whose texts look like the cuts between items.
  auto items = [](int n, int bad_at, std::string_view bad) {
    std::string list = "[";
    for (int i = 0; i < n; ++i) {
      char id[40];
      std::snprintf(id, sizeof id, "11111111-1111-4111-8111-%012d", i);
      list += (i ? "," : "") + item_json(id, "/g/" + std::to_string(i) + (i % 3 ? "},{.gif" : "\\\"},{\\\".gif"),
                                         i == bad_at ? bad : R"(,"title":"] [ }, {")");
    }
    return list + "]";
  };
  const std::string cases[] = {
      items(300, -1, ""),
      items(300, 150, R"(,"width":-1)"),
      items(300, 299, R"(,"file_size":"big")"),
      items(300, 120, R"(,"tags":[1])"),
      items(300, 200, R"(,"date_added" "x")"),
      items(300, 100, R"(,"x":)" + std::string(130, '[')),
  };
  for (const std::string& gifs : cases) {
    const std::string args = R"({"snapshot":)" + snapshot_json("V2", gifs) + "}";
    fs::remove(snapshot_file());
    const Reply whole = call("save_snapshot", args);
    const std::string whole_file = read_file(snapshot_file());
    json::testing::set_parallel_list_sizes(0, 500);
    store::testing::set_snapshot_parts(0, 7);
    fs::remove(snapshot_file());
    const Reply in_parts = call("save_snapshot", args);
    json::testing::set_parallel_list_sizes(0, 0);
    store::testing::set_snapshot_parts(0, 0);
    EXPECT_EQ(in_parts.ok, whole.ok);
    EXPECT_EQ(in_parts.body, whole.body) << gifs.substr(0, 300);
    EXPECT_EQ(read_file(snapshot_file()), whole_file);
  }
  ASSERT_TRUE(call("save_snapshot", R"({"snapshot":)" + snapshot_json("V2", cases[0]) + "}").ok);
  EXPECT_EQ(json::parse(call("load_snapshot").body).find("gifs")->as_array().size(), 300u);
}

TEST_F(Library, SaveKeepsTheVersionAsGiven) {
  ASSERT_TRUE(call("save_snapshot", R"({"snapshot":)" + snapshot_json("V1") + "}").ok);
  EXPECT_NE(read_file(snapshot_file()).find("\"version\": \"V1\""), std::string::npos);
  EXPECT_EQ(json::parse(call("load_snapshot").body).find("version")->as_string(), "V2");
}

TEST_F(Library, ExportAndReplaceImportRoundTripWithoutTheKey) {
  ASSERT_TRUE(call("update_app_settings", R"({"settings":{"giphy_api_key":"  secret  ","language":"sv"}})").ok);
  EXPECT_EQ(giphy_key(), "secret");
  const std::string gifs = "[" + item_json(kId1, "/g/a.gif") + "]";
  ASSERT_TRUE(call("save_snapshot", R"({"snapshot":)" + snapshot_json("V2", gifs, "[]", R"("giphy_api_key":"secret","language":"sv")") + "}").ok);
  const fs::path file = root / "export.json";
  ASSERT_TRUE(call("export_library", R"({"filePath":")" + file.string() + "\"}").ok);
  const std::string text = read_file(file);
  EXPECT_EQ(text.find("secret"), std::string::npos);
  EXPECT_NE(text.find("\"giphy_api_key\": null"), std::string::npos);

  Reply r = call("import_library", R"({"filePath":")" + file.string() + R"(","replace":true})");
  ASSERT_TRUE(r.ok) << r.body;
  auto s = store::snapshot_from_value(json::parse(r.body));
  EXPECT_EQ(s.gifs.size(), 1u);
  EXPECT_EQ(s.settings.language, "sv");
  EXPECT_FALSE(s.settings.giphy_api_key.has_value());  // the reply never carries it
  EXPECT_EQ(giphy_key(), "secret");                    // kept, not wiped by the export's null
  auto settings = json::from_value<store::AppSettings>(json::parse(call("get_app_settings").body));
  EXPECT_EQ(settings.giphy_api_key, "secret");
}

TEST_F(Library, LibraryRepliesLeaveTheKeyOutAndASaveWithoutOneKeepsIt) {
  ASSERT_TRUE(call("update_app_settings", R"({"settings":{"giphy_api_key":"secret-key-1"}})").ok);
  Reply loaded = call("load_snapshot");
  ASSERT_TRUE(loaded.ok) << loaded.body;
  EXPECT_EQ(loaded.body.find("secret-key-1"), std::string::npos);
  // What the page loaded goes back without a key: the key stays, on disk too.
  ASSERT_TRUE(call("save_snapshot", R"({"snapshot":)" + loaded.body + "}").ok);
  EXPECT_NE(read_file(snapshot_file()).find("secret-key-1"), std::string::npos);
  EXPECT_EQ(giphy_key(), "secret-key-1");
  // A key that is sent is the key saved.
  ASSERT_TRUE(call("save_snapshot", R"({"snapshot":)" + snapshot_json("V2", "[]", "[]", R"("giphy_api_key":"other-key-2")") + "}").ok);
  auto settings = json::from_value<store::AppSettings>(json::parse(call("get_app_settings").body));
  EXPECT_EQ(settings.giphy_api_key, "other-key-2");
  // Settings changes are the way to remove it.
  ASSERT_TRUE(call("update_app_settings", R"({"settings":{}})").ok);
  settings = json::from_value<store::AppSettings>(json::parse(call("get_app_settings").body));
  EXPECT_FALSE(settings.giphy_api_key.has_value());
}

TEST_F(Library, MergeImportAppendsNewPathsWithUniqueIds) {
  const std::string current = "[" + item_json(kId1, "/g/a.gif", R"(,"usage_count":7)") + "]";
  ASSERT_TRUE(call("save_snapshot", R"({"snapshot":)" + snapshot_json("V2", current) + "}").ok);
  // a.gif again (dropped), b.gif twice, both with the id already in use.
  const std::string imported = "[" + item_json(kId2, "/g/a.gif") + "," + item_json(kId1, "/g/b.gif") + "," +
                               item_json(kId1, "/g/b.gif") + "]";
  const fs::path file = root / "import.json";
  write_file(file, snapshot_json("V1", imported, "[]", R"("language":"de")"));
  Reply r = call("import_library", R"({"filePath":")" + file.string() + R"(","replace":false})");
  ASSERT_TRUE(r.ok) << r.body;
  auto s = store::snapshot_from_value(json::parse(r.body));
  ASSERT_EQ(s.gifs.size(), 3u);
  EXPECT_EQ(s.gifs[0].usage_count, 7);
  EXPECT_EQ(s.gifs[1].file_path, "/g/b.gif");
  EXPECT_EQ(s.gifs[2].file_path, "/g/b.gif");
  EXPECT_EQ(s.gifs[0].id.to_string(), kId1);
  EXPECT_NE(s.gifs[1].id, s.gifs[0].id);
  EXPECT_NE(s.gifs[2].id, s.gifs[1].id);
  EXPECT_EQ(s.version, store::Version::V2);
  EXPECT_FALSE(s.settings.language.has_value());
}

// An import file is outside input: its folders become local files the
// pages may read, so relative folders, the root (however written, or behind
// a link), the kernel's own file systems and texts the system would cut
// short stay out, named in the reply, in both modes; remote preview
// addresses are dropped too.
TEST_F(Library, ImportKeepsTheRootAndRelativeFoldersOutAndDropsRemotePreviews) {
  const fs::path ok_folder = root / "gifs";
  fs::create_directories(ok_folder);
  fs::create_directory_symlink("/", root / "to-root");
  auto folder = [](std::string_view id, const std::string& path) {
    std::string quoted;
    json::append_quoted(quoted, path);
    return R"({"id":")" + std::string(id) + R"(","path":)" + quoted + R"(,"date_added":"2024-01-02T03:04:05Z"})";
  };
  fs::create_directory_symlink("/proc/self", root / "to-proc");
  const std::vector<std::string> refused = {"/", "//", "/./", "/usr/..", (root / "to-root").string(), "relative/gifs", "",
                                            "/proc", "/sys/kernel", (root / "to-proc").string(),
                                            "/proc/self/cwd", "/proc/1/root", "/sys/fs/cgroup",
                                            ok_folder.string() + std::string("\0/..", 4)};
  std::string folders = "[" + folder(kId1, ok_folder.string());
  int n = 0;
  for (const auto& p : refused) {
    char id[40];
    std::snprintf(id, sizeof id, "aaaaaaaa-aaaa-4aaa-8aaa-%012d", ++n);
    folders += "," + folder(id, p);
  }
  folders += "]";
  const std::string gifs = "[" + item_json(kId1, "/g/a.gif", R"(,"preview_url":"https://tracker.example/p.png")") + "," +
                           item_json(kId2, "/g/b.gif", R"(,"preview_url":"asset://localhost/%2Fg%2Fb.png")") + "]";
  const fs::path file = root / "hostile.json";
  write_file(file, snapshot_json("V2", gifs, folders));
  for (const bool replace : {true, false}) {
    if (!replace) {
      ASSERT_TRUE(call("save_snapshot", R"({"snapshot":)" + snapshot_json("V2") + "}").ok);
    }
    auto [r, out] = call_printing("import_library", R"({"filePath":")" + file.string() + R"(","replace":)" + (replace ? "true" : "false") + "}");
    ASSERT_TRUE(r.ok) << r.body;
    json::Value v = json::parse(r.body);
    std::vector<std::string> named;
    for (const auto& d : v.find("dropped_folders")->as_array()) named.push_back(d.as_string());
    EXPECT_EQ(named, refused);
    auto s = store::snapshot_from_value(v);
    ASSERT_EQ(s.indexed_folders.size(), 1u);
    EXPECT_EQ(s.indexed_folders[0].path, ok_folder.string());
    ASSERT_EQ(s.gifs.size(), 2u);
    EXPECT_FALSE(s.gifs[0].preview_url.has_value());
    EXPECT_EQ(s.gifs[1].preview_url, "asset://localhost/%2Fg%2Fb.png");
    EXPECT_NE(out.find("[StoreAgent] Import skipped a folder"), std::string::npos);
    // What was saved is what was replied.
    auto saved = store::snapshot_from_value(json::parse(read_file(snapshot_file())));
    EXPECT_EQ(saved.indexed_folders.size(), 1u);
  }
  // A clean file's reply carries no extra member.
  write_file(file, snapshot_json("V2", "[]", "[" + folder(kId1, ok_folder.string()) + "]"));
  Reply clean = call("import_library", R"({"filePath":")" + file.string() + R"(","replace":true})");
  ASSERT_TRUE(clean.ok);
  EXPECT_EQ(json::parse(clean.body).find("dropped_folders"), nullptr);
}

TEST_F(Library, ImportAndExportErrors) {
  struct Case {
    std::string args;
    std::string prefix;
  } cases[] = {
      {R"({"filePath":"/nonexistent/x.json","replace":true})", "Failed to read file: No such file or directory (os error 2)"},
      {R"({"filePath":")" + (root / "empty.json").string() + R"(","replace":true})",
       "Invalid library file format: EOF while parsing a value at line 1 column 1"},
      {R"({"filePath":")" + (root / "noquery.json").string() + R"(","replace":false})",
       "Invalid library file format: missing field `query`"},
      {R"({"filePath":"x"})", "invalid args `replace` for command `import_library`: command import_library missing required key replace"},
  };
  write_file(root / "empty.json", "");
  write_file(root / "noquery.json", R"({"version":"V2","indexed_folders":[],"gifs":[],"sort_preference":"NameAscending","autoplay_enabled":true,"filter_mode":"All"})");
  for (const auto& c : cases) {
    Reply r = call("import_library", c.args);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.body.substr(0, c.prefix.size()), c.prefix) << r.body;
  }
  Reply e = call("export_library", R"({"filePath":"/nonexistent/dir/x.json"})");
  EXPECT_EQ(e.body, "Failed to write file: No such file or directory (os error 2)");
  e = call("export_library", "{}");
  EXPECT_EQ(e.body, "invalid args `filePath` for command `export_library`: command export_library missing required key filePath");
}

// Paths from a file dialog can name anything: each is refused at once,
// without blocking, reading it whole or holding the library.
TEST_F(Library, ImportAndExportRefuseWhatIsNoRegularFile) {
  const fs::path fifo = root / "pipe.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path folder = root / "folder.json";
  fs::create_directories(folder);
  const fs::path sparse = root / "huge.json";
  { std::ofstream(sparse).put('{'); }
  fs::resize_file(sparse, (std::size_t{512} << 20) + 1);  // no blocks written
  const fs::path link = root / "link-to-pipe.json";
  fs::create_symlink(fifo, link);
  struct Case {
    fs::path path;
    std::string read, write;
  } cases[] = {
      {fifo, "the path names a named pipe, not a regular file", "the path names a named pipe, not a regular file"},
      {link, "the path names a named pipe, not a regular file", "the path names a named pipe, not a regular file"},
      {"/dev/zero", "the path names a device, not a regular file", "the path names a device, not a regular file"},
      {folder, "the path names a folder, not a regular file", "the path names a folder, not a regular file"},
      {"relative.json", "the path is not absolute", "the path is not absolute"},
      {"", "the path is not absolute", "the path is not absolute"},
      {sparse, "the file is larger than 512 MiB", ""},
  };
  for (const auto& c : cases) {
    const std::string path = json::to_compact(c.path.string());
    Reply r = call("import_library", R"({"filePath":)" + path + R"(,"replace":true})");
    EXPECT_EQ(r.body, "Failed to read file: " + c.read) << c.path;
    if (c.write.empty()) continue;
    r = call("export_library", R"({"filePath":)" + path + "}");
    EXPECT_EQ(r.body, "Failed to write file: " + c.write) << c.path;
  }
  EXPECT_FALSE(fs::exists("relative.json"));
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_TRUE(call("get_app_settings").ok);
}

// An export replaces a file through a temporary one beside it; what is
// left of a save cut off before its rename goes at the next load, and
// nothing else in the folder does.
TEST_F(Library, ExportReplacesWholeAndALoadRemovesStaleTemporaryFiles) {
  const fs::path out = root / "out.json";
  write_file(out, "previous content");
  ASSERT_TRUE(call("export_library", R"({"filePath":)" + json::to_compact(out.string()) + "}").ok);
  EXPECT_EQ(read_file(out).rfind("{\n  \"version\"", 0), 0u) << read_file(out);
  EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 2);  // data/ and out.json

  const fs::path folder = snapshot_file().parent_path();
  fs::create_directories(folder);
  const std::vector<std::string> stale = {".gif-library-snapshot.json.tmp-0123456789ab",
                                          ".gif-library-snapshot.json.tmp-ffffffffffff"};
  const std::vector<std::string> kept = {".gif-library-snapshot.json.tmp-0123456789a",    // too short
                                         ".gif-library-snapshot.json.tmp-0123456789abc",  // too long
                                         ".gif-library-snapshot.json.tmp-0123456789AB",   // not ours
                                         ".other.json.tmp-0123456789ab", "notes.txt"};
  for (const auto& n : stale) write_file(folder / n, "partial");
  for (const auto& n : kept) write_file(folder / n, "keep");
  fs::create_directories(folder / ".gif-library-snapshot.json.tmp-aaaaaaaaaaaa");  // a folder stays
  ASSERT_TRUE(call("load_snapshot").ok);
  for (const auto& n : stale) EXPECT_FALSE(fs::exists(folder / n)) << n;
  for (const auto& n : kept) EXPECT_TRUE(fs::exists(folder / n)) << n;
  EXPECT_TRUE(fs::is_directory(folder / ".gif-library-snapshot.json.tmp-aaaaaaaaaaaa"));
}

// Only the store writes the library's files, under its lock, and only the
// program the other folders of its own (the web view's storage and cache,
// the clipboard copies, the update cache): an export whose target lies in
// one of them, however the path reaches it (links, "..", /proc/self/root,
// a descriptor's link), is refused and changes nothing there.
TEST_F(Library, ExportNeverReplacesTheApplicationsOwnFiles) {
  lk::test::ScopedEnv cache("XDG_CACHE_HOME", (root / "cache").string());
  lk::test::ScopedEnv runtime("XDG_RUNTIME_DIR", (root / "run").string());
  ASSERT_TRUE(call("update_app_settings", R"({"settings":{"giphy_api_key":"secret"}})").ok);
  const fs::path folder = snapshot_file().parent_path();
  write_file(folder / "previews" / "p.png", "png");
  fs::create_directories(folder / "imports");
  write_file(data / "LoopKeep" / "gif-library-snapshot.json", "legacy");
  fs::create_directory_symlink(folder, root / "to-data");
  fs::create_symlink(snapshot_file(), root / "to-library.json");
  fs::create_directories(root / "elsewhere");
  const fs::path own[] = {data / "com.loopkeep.loopkeep" / "storage", root / "cache" / "com.loopkeep.loopkeep",
                          root / "run" / "Loop Keep" / "clipboard", root / "cache" / "Loop Keep" / "updates" / "1.27.0"};
  for (const auto& f : own) fs::create_directories(f);
  const int held = ::open((folder / "previews").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  const std::string library = read_file(snapshot_file());
  const auto names = lk::test::names_in(folder);
  const fs::path targets[] = {
      "/proc/self/root" / snapshot_file().lexically_relative("/"),
      "/proc/self/fd/" + std::to_string(held) + "/../gif-library-snapshot.json",
      own[0] / "localstorage.json",
      own[1] / "x.json",
      own[2] / "loop-keep-external-copy-giphy-1.gif",
      own[3] / "loop-keep-1.27.0.deb",
      snapshot_file(),
      folder / ".gif-library-snapshot.json.tmp-0123456789ab",
      folder / "previews" / "p.png",
      folder / "imports" / "new.gif",
      folder / "previews" / ".." / "gif-library-snapshot.json",
      root / "to-data" / "gif-library-snapshot.json",
      root / "elsewhere" / ".." / "to-data" / "new.json",
      root / "to-library.json",
      data / "LoopKeep" / "gif-library-snapshot.json",
  };
  for (const auto& t : targets) {
    Reply r = call("export_library", R"({"filePath":)" + json::to_compact(t.string()) + "}");
    EXPECT_EQ(r.body, "Failed to write file: the path lies inside the application's data folder") << t;
  }
  EXPECT_EQ(read_file(snapshot_file()), library);
  EXPECT_EQ(lk::test::names_in(folder), names);
  EXPECT_TRUE(lk::test::names_in(folder / "imports").empty());
  EXPECT_EQ(read_file(folder / "previews" / "p.png"), "png");
  EXPECT_EQ(read_file(data / "LoopKeep" / "gif-library-snapshot.json"), "legacy");
  EXPECT_TRUE(fs::is_symlink(root / "to-library.json"));
  for (const auto& f : own) EXPECT_TRUE(lk::test::names_in(f).empty()) << f;
  ::close(held);
  // Beside them all is fine.
  EXPECT_TRUE(call("export_library", R"({"filePath":)" + json::to_compact((root / "elsewhere" / "out.json").string()) + "}").ok);
}

// The folder an export writes in is opened once, judged, and written into
// by its descriptor: a folder of the path swapped for a link to the data
// folder while exports run (by another process, say) never lets one replace
// the library file.
TEST_F(Library, AnExportCannotBeRacedIntoTheDataFolder) {
  ASSERT_TRUE(call("update_app_settings", R"({"settings":{"giphy_api_key":"secret"}})").ok);
  const std::string library = read_file(snapshot_file());
  const fs::path folder = snapshot_file().parent_path();
  const fs::path swap = root / "swap";
  const fs::path away = root / "swap-folder";
  fs::create_directory(swap);
  std::atomic<bool> done{false};
  std::thread swapper([&] {
    // The path stands as a folder, then as a link to the data folder, and
    // so on, each put in place at once by a rename.
    for (bool link = true; !done.load(); link = !link) {
      if (link) {
        ::rename(swap.c_str(), away.c_str());
        (void)::symlink(folder.c_str(), (root / "swap-link").c_str());
        ::rename((root / "swap-link").c_str(), swap.c_str());
      } else {
        ::rename(swap.c_str(), (root / "swap-link").c_str());
        ::unlink((root / "swap-link").c_str());
        ::rename(away.c_str(), swap.c_str());
      }
    }
  });
  int written = 0, refused = 0;
  // At least 300 exports, and on until both outcomes were met: on a busy
  // machine the swapper may not get to run for a while.
  for (int i = 0; i < 300 || ((written == 0 || refused == 0) && i < 200000); ++i) {
    Reply r = call("export_library", R"({"filePath":)" + json::to_compact((swap / "gif-library-snapshot.json").string()) + "}");
    if (r.ok) ++written;
    else if (r.body == "Failed to write file: the path lies inside the application's data folder") ++refused;
  }
  done = true;
  swapper.join();
  EXPECT_EQ(read_file(snapshot_file()), library) << written << " written, " << refused << " refused";
  EXPECT_EQ(lk::test::names_in(folder), std::set<std::string>{"gif-library-snapshot.json"});
  // Both happened: the race was run.
  EXPECT_GT(written, 0);
  EXPECT_GT(refused, 0);
}

// Folders reach the library with saves too: the disk's root, the kernel's
// own file systems and texts the system would cut short stay out of what
// is stored, named in a log line. A folder the library already holds is
// not looked at again.
TEST_F(Library, SavesLeaveOutNewFoldersThatCanBeNoLibraryFolders) {
  const fs::path ok = root / "gifs";
  fs::create_directories(ok);
  fs::create_directory_symlink("/proc/self", root / "to-proc");
  auto folder = [](int n, const std::string& path) {
    std::string quoted;
    json::append_quoted(quoted, path);
    char id[40];
    std::snprintf(id, sizeof id, "aaaaaaaa-aaaa-4aaa-8aaa-%012d", n);
    return R"({"id":")" + std::string(id) + R"(","path":)" + quoted + R"(,"date_added":"2024-01-02T03:04:05Z"})";
  };
  const std::vector<std::string> refused = {"/", "/usr/..", "/proc", "/sys/kernel", (root / "to-proc").string(),
                                            "/proc/self/cwd", "/sys/fs/cgroup", ok.string() + std::string("\0/..", 4),
                                            (data / "Loop Keep" / "previews").string()};
  std::string folders = "[" + folder(0, ok.string());
  for (std::size_t i = 0; i < refused.size(); ++i) folders += "," + folder(static_cast<int>(i) + 1, refused[i]);
  folders += "]";
  auto [r, out] = call_printing("save_snapshot", R"({"snapshot":)" + snapshot_json("V2", "[]", folders) + "}");
  ASSERT_TRUE(r.ok) << r.body;
  auto saved = store::parse_snapshot_json(read_file(snapshot_file()));
  ASSERT_EQ(saved.indexed_folders.size(), 1u);
  EXPECT_EQ(saved.indexed_folders[0].path, ok.string());
  EXPECT_NE(out.find("[StoreAgent] Save left out a folder that can be no library folder: /proc: the folder is on the proc file system"),
            std::string::npos) << out;
  EXPECT_NE(out.find("/sys/kernel: the folder is on the sysfs file system"), std::string::npos) << out;
  EXPECT_NE(out.find("/proc/self/cwd: the folder is on the proc file system"), std::string::npos) << out;
  EXPECT_NE(out.find("/sys/fs/cgroup: the folder is on the sysfs file system"), std::string::npos) << out;
  EXPECT_NE(out.find("/: the folder is the file-system root"), std::string::npos) << out;
  EXPECT_NE(out.find(ok.string() + "\\0/..: the path holds a NUL byte"), std::string::npos) << out;
  EXPECT_NE(out.find("previews: the folder is in Loop Keep's own data folder"), std::string::npos) << out;
  // The library in memory is what was stored.
  const fs::path exported = root / "out.json";
  ASSERT_TRUE(call("export_library", R"({"filePath":)" + json::to_compact(exported.string()) + "}").ok);
  EXPECT_EQ(store::parse_snapshot_json(read_file(exported)).indexed_folders.size(), 1u);

  // One the loaded file already held is kept by later saves as it stands.
  write_file(snapshot_file(), snapshot_json("V2", "[]", "[" + folder(9, "/proc") + "]"));
  Reply held = call("load_snapshot");
  ASSERT_TRUE(held.ok) << held.body;
  ASSERT_TRUE(call("save_snapshot", R"({"snapshot":)" + held.body + "}").ok);
  EXPECT_EQ(store::parse_snapshot_json(read_file(snapshot_file())).indexed_folders.size(), 1u);
}

TEST_F(Library, UpdateSettingsReplacesTheWholeRecordAndRetitlesHelp) {
  ::setenv("GIPHY_API_KEY", " envkey ", 1);
  ASSERT_TRUE(call("update_app_settings", R"({"settings":{"giphy_api_key":"mine","gif_hover_delay_ms":300}})").ok);
  EXPECT_EQ(giphy_key(), "mine");
  ASSERT_TRUE(call("update_app_settings", R"({"settings":{"language":"sv"}})").ok);
  auto settings = json::from_value<store::AppSettings>(json::parse(call("get_app_settings").body));
  store::AppSettings expected = store::default_app_settings();
  expected.language = "sv";
  EXPECT_EQ(settings, expected);
  EXPECT_EQ(giphy_key(), "envkey");
  ASSERT_FALSE(host->titles.empty());
  EXPECT_EQ(host->titles.back(), (std::pair<std::string, std::string>{"help", "Hjalp"}));

  // A blank settings key switches GIPHY off even with the environment set.
  ASSERT_TRUE(call("update_app_settings", R"({"settings":{"giphy_api_key":"   "}})").ok);
  EXPECT_EQ(giphy_key(), "<none>");
  ::unsetenv("GIPHY_API_KEY");

  // A failed save keeps the new settings in memory and the old key.
  write_file(data / "Loop Keep.tmp", "");
  fs::remove_all(data / "Loop Keep");
  write_file(data / "Loop Keep", "blocker");
  Reply r = call("update_app_settings", R"({"settings":{"giphy_api_key":"later"}})");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(giphy_key(), "<none>");
  EXPECT_EQ(json::from_value<store::AppSettings>(json::parse(call("get_app_settings").body)).giphy_api_key, "later");
}

TEST(GiphyKey, ResolutionOrderAndProviderKey) {
  for (const char* v : {"GIPHY_API_KEY", "GIPHY_TEST_KEY", "LOOPKEEP_DEFAULT_GIPHY_API_KEY"}) ::unsetenv(v);
  using lk::external::resolve_giphy_api_key;
  EXPECT_EQ(resolve_giphy_api_key(std::string("  abc  ")), "abc");
  EXPECT_EQ(resolve_giphy_api_key(std::string("   ")), "");
  EXPECT_EQ(resolve_giphy_api_key(std::nullopt), std::nullopt);
  ::setenv("GIPHY_TEST_KEY", "t", 1);
  EXPECT_EQ(resolve_giphy_api_key(std::nullopt), "t");
  ::setenv("LOOPKEEP_DEFAULT_GIPHY_API_KEY", " dflt ", 1);
  EXPECT_EQ(resolve_giphy_api_key(std::nullopt), "dflt");
  ::setenv("GIPHY_API_KEY", " xyz ", 1);
  EXPECT_EQ(resolve_giphy_api_key(std::nullopt), "xyz");
  ::setenv("GIPHY_API_KEY", "  ", 1);
  EXPECT_EQ(resolve_giphy_api_key(std::nullopt), "dflt");
  for (const char* v : {"GIPHY_API_KEY", "GIPHY_TEST_KEY", "LOOPKEEP_DEFAULT_GIPHY_API_KEY"}) ::unsetenv(v);

  lk::external::GiphyProvider p(std::nullopt);
  EXPECT_FALSE(p.is_configured());
  EXPECT_TRUE(p.requires_auth());
  EXPECT_EQ(p.name(), "giphy");
  p.set_api_key(" k ");
  EXPECT_EQ(p.api_key(), " k ");
  EXPECT_TRUE(p.is_configured());
  p.set_api_key("  ");
  EXPECT_FALSE(p.api_key().has_value());
}

TEST_F(Library, RecordArgumentsInArrayFormAndNullForDefaultedFields) {
  // AppSettings as an array of its fields in order.
  Reply r = call("update_app_settings",
                 R"({"settings":[true,false,"Ctrl+K","Automatic","sv","Dark",true,5,null,)"
                 R"({"similar_file_name":true}]})");
  ASSERT_TRUE(r.ok) << r.body;
  auto s = json::from_value<store::AppSettings>(json::parse(call("get_app_settings").body));
  EXPECT_TRUE(s.autostart_enabled);
  EXPECT_EQ(s.search_shortcut, "Ctrl+K");
  r = call("update_app_settings", R"({"settings":{"search_shortcut":null}})");
  EXPECT_EQ(r.body, "invalid args `settings` for command `update_app_settings`: invalid type: null, expected a string");
  r = call("save_snapshot", R"({"snapshot":5})");
  EXPECT_EQ(r.body, "invalid args `snapshot` for command `save_snapshot`: invalid type: integer `5`, expected struct GifLibrarySnapshot");
}

// Saves, imports and settings updates racing each other: all finish, no lock
// is nested out of order, and the file always parses.
TEST_F(Library, ConcurrentSavesImportsAndUpdatesKeepTheFileWhole) {
  std::atomic<int> violations{0};
  lk::sync::set_lock_order_handler([&](const std::string&) { ++violations; });
  const fs::path file = root / "import.json";
  write_file(file, snapshot_json("V2", "[" + item_json(kId2, "/g/z.gif") + "]"));
  std::vector<std::future<Reply>> pending;
  for (int round = 0; round < 60; ++round) {
    for (int kind = 0; kind < 3; ++kind) {
      auto done = std::make_shared<std::promise<Reply>>();
      pending.push_back(done->get_future());
      std::string name, args;
      if (kind == 0) {
        name = "save_snapshot";
        args = R"({"snapshot":)" + snapshot_json("V2", "[" + item_json(kId1, "/g/a" + std::to_string(round) + ".gif") + "]") + "}";
      } else if (kind == 1) {
        name = "import_library";
        args = R"({"filePath":")" + file.string() + R"(","replace":)" + (round % 2 ? "true" : "false") + "}";
      } else {
        name = "update_app_settings";
        args = R"({"settings":{"gif_hover_delay_ms":)" + std::to_string(round) + "}}";
      }
      d->invoke(Request{name, "main", json::parse(args), false}, [done](const Reply& r) { done->set_value(r); });
    }
  }
  for (auto& f : pending) EXPECT_TRUE(f.get().ok);
  lk::sync::set_lock_order_handler(nullptr);
  EXPECT_EQ(violations.load(), 0);
  EXPECT_NO_THROW(store::parse_snapshot_json(read_file(snapshot_file())));
}
