// copy_external_to_clipboard and import_external_gif through the
// dispatcher, against the scripted HTTPS server, with the real clipboard of
// a private X server and HOME, XDG_DATA_HOME and XDG_RUNTIME_DIR in a
// temporary folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <set>

#include "agents/store/records/gif_item.hpp"
#include "agents/store/records/snapshot.hpp"
#include "agents/store/store_agent.hpp"
#include "base/os_error.hpp"
#include "commands/dispatch/dispatcher.hpp"
#include "commands/dispatch/host.hpp"
#include "commands/registry/registry.hpp"
#include "commands/state/app_state.hpp"
#include "fake_https_server.hpp"
#include "support/desktop_display.hpp"
#include "support/desktop_support.hpp"
#include "support/gif_writer.hpp"
#include "support/log_capture.hpp"
#include "sync/lock_order.hpp"
#include "sync/worker_pool.hpp"

namespace lk::commands {
namespace {

namespace fs = std::filesystem;
namespace dtest = desktop::test;
using lk::test::FakeHttpsServer;
using lk::test::ScopedEnv;
using lk::test::ScriptedReply;
using store::GifItem;

// Runs during static initialisation, since an environment must be registered before the tests
// start. GoogleTest takes ownership of the object, so nothing here deletes it.
[[maybe_unused]] const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new dtest::DisplayEnvironment);

// 50 × 1,048,576 bytes, that is 50 MiB. The tests try this size and one byte more.
constexpr std::uint64_t kLimit = 52'428'800;

// A 3×2 GIF of two frames, 10 ms each.
std::string small_gif() {
  using namespace media::testing;  // NOLINT: fixture builders
  // A GIF frame keeps its delay in the graphic control extension, hence the flag beside it. One
  // hundredth of a second per frame gives the total of 20 ms that the import test expects.
  GifFrame a = solid_frame(3, 2, 0), b = solid_frame(3, 2, 1);
  a.gce = b.gce = true;
  a.delay_cs = b.delay_cs = 1;
  const Bytes bytes = write_gif(screen(3, 2, {a, b}));
  return std::string(bytes.begin(), bytes.end());
}

// "GIF89a" and padding to `size` bytes.
std::string gif_of_size(std::uint64_t size) {
  // Only the signature is real, so this passes a check of the leading bytes but is no picture that
  // can be decoded. A size below six would cut the signature itself.
  std::string s("GIF89a");
  s.resize(size, '\0');
  return s;
}

// The defaulted comparison lets a test compare whole event lists, order included.
struct Event {
  std::string name, payload;
  bool operator==(const Event&) const = default;
};

// Payloads are compared as text, so the key order and the null for a missing file have to match
// exactly.
std::string progress(std::uint32_t n, std::uint32_t total, const std::string& file = "") {
  return R"({"current_count":)" + std::to_string(n) + R"(,"total_count":)" + std::to_string(total) +
         R"(,"current_folder":"","current_file":)" + (file.empty() ? "null" : "\"" + file + "\"") + "}";
}

// Runs the registered commands against a local HTTPS server, with the folders they write to inside
// a temporary one. A test starts a request with begin or waits for it with call, then looks at
// four places: the reply, the library in memory, the snapshot file and the recorded events.
class ExternalGifCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    sync::set_lock_order_check_enabled(true);
    // The environment is set before the state is created, so paths worked out from it land in the
    // temporary folder.
    envs.emplace_back("HOME", dir.path().c_str());
    envs.emplace_back("XDG_DATA_HOME", (dir.path() / "data").c_str());
    envs.emplace_back("XDG_RUNTIME_DIR", (dir.path() / "run").c_str());
    envs.emplace_back("LOOPKEEP_EXTRA_CA_FILE", server.ca_file().c_str());
    fs::create_directories(dir.path() / "run");
    // Answers requests that neither a queued reply nor a handler deals with; tests queue or
    // install others for single cases.
    server.set_default(ScriptedReply::text(200, small_gif()));
    start(create_app_state());
  }
  void TearDown() override {
    // Held replies are let go first. A test that stopped early could leave a download waiting on
    // the server, and the pool would then never become idle.
    server.release_all();
    pool->wait_idle();
  }

  // Also called by a test to swap in another state. The pool is drained first so that no command
  // is still running on the dispatcher and state being replaced.
  void start(std::shared_ptr<AppState> s) {
    pool->wait_idle();
    state = std::move(s);
    d = std::make_unique<Dispatcher>(state, host, *pool);
    register_all_commands(*d);
  }

  // Returns as soon as the request is handed over, which lets a test hold several downloads open
  // and act on them in between.
  std::future<Reply> begin(std::string name, const std::string& args) {
    auto done = std::make_shared<std::promise<Reply>>();
    auto fut = done->get_future();
    EXPECT_TRUE(d->invoke(Request{std::move(name), "main", json::parse(args), false},
                          [done](const Reply& r) { done->set_value(r); }));
    return fut;
  }
  Reply call(std::string name, const std::string& args) { return begin(std::move(name), args).get(); }

  // Builds the provider's item as JSON text. The id, provider and address are encoded here, while
  // tags must already be a JSON array. The width 999 differs from the real width of 3, so a test
  // can tell which of the two was used.
  std::string item(const std::string& id, const std::string& target = "/gifs/a.gif", const std::string& provider = "giphy",
                   const std::string& tags = "[]") {
    return R"({"external_id":)" + json::to_compact(id) + R"(,"provider":)" + json::to_compact(provider) +
           R"(,"title":"A title ","gif_url":)" + json::to_compact(server.url(target)) + R"(,"tags":)" + tags +
           R"(,"width":999})";
  }
  std::string copy_args(const std::string& id, const std::string& target = "/gifs/a.gif") {
    return R"({"item":)" + item(id, target) + "}";
  }
  // The extra text is placed just before the closing brace, so it has to begin with a comma.
  std::string import_args(const std::string& item_json, bool copy = false, const std::string& extra = "") {
    return R"({"item":)" + item_json + R"(,"copyAfterImport":)" + (copy ? "true" : "false") + extra + "}";
  }

  fs::path imports() const { return dir.path() / "data" / "Loop Keep" / "imports"; }
  fs::path previews() const { return dir.path() / "data" / "Loop Keep" / "previews"; }
  fs::path copies() const { return dir.path() / "run" / "Loop Keep" / "clipboard"; }
  fs::path snapshot_file() const { return dir.path() / "data" / "Loop Keep" / "gif-library-snapshot.json"; }
  static std::set<std::string> names_in(const fs::path& folder) { return lk::test::names_in(folder); }
  // The copy is made while the lock is still held, and the lock goes at the end of the statement.
  std::vector<GifItem> library_items() { return state->library.lock()->gifs; }
  // Reads the file rather than the memory, so comparing it with library_items shows whether the
  // two agree.
  std::vector<GifItem> saved_items() const {
    return store::parse_snapshot_json(dtest::read_file(snapshot_file())).gifs;
  }
  static std::string pasted_uris() { return dtest::paste("text/uri-list"); }
  // A URI list ends its lines with CR LF. The path is made canonical first, which throws when the
  // file does not exist.
  static std::string uri_line(const fs::path& p) { return dtest::uri_of(fs::canonical(p).string()) + "\r\n"; }
  // Events arrive on worker threads, so callers get a copy taken under the mutex.
  std::vector<Event> events() {
    std::lock_guard l(events_mutex);
    return seen_events;
  }
  std::vector<Event> events_named(std::string_view name) {
    std::vector<Event> out;
    for (auto& e : events())
      if (e.name == name) out.push_back(e);
    return out;
  }
  // Waits until an event of that name has come.
  bool wait_for_event(std::string_view name) {
    std::unique_lock l(events_mutex);
    // The condition is tested before the first wait, so an event that came earlier is not missed.
    // After 20 seconds without it the result is false and the test fails rather than hangs.
    return events_changed.wait_for(l, std::chrono::seconds(20), [&] {
      return std::any_of(seen_events.begin(), seen_events.end(), [&](const Event& e) { return e.name == name; });
    });
  }

  // The order of the members matters: the dispatcher, state and pool at the end are destroyed
  // first, while the event list, the server and the temporary folder they use still exist.
  dtest::TempDir dir;
  // A deque adds elements at the end without moving those it holds, so the guards inside need not
  // be movable.
  std::deque<ScopedEnv> envs;
  FakeHttpsServer server;
  std::mutex events_mutex;
  std::condition_variable events_changed;
  std::vector<Event> seen_events;
  std::shared_ptr<HeadlessHost> host = std::make_shared<HeadlessHost>([this](std::string_view e, const std::string& p) {
    {
      std::lock_guard l(events_mutex);
      seen_events.push_back({std::string(e), p});
    }
    // Notified after the mutex is released, so the woken test can take it at once.
    events_changed.notify_all();
  });
  // Tests hold up to three downloads open and still send further commands, which could be left
  // waiting on a smaller pool.
  std::unique_ptr<sync::WorkerPool> pool = std::make_unique<sync::WorkerPool>(4);
  std::shared_ptr<AppState> state;
  std::unique_ptr<Dispatcher> d;
};

// ---- copy_external_to_clipboard -----------------------------------------

TEST_F(ExternalGifCommands, ACopyPutsTheDownloadedFileOnTheClipboardAndLeavesTheLibraryAlone) {
  state->library.lock()->gifs.push_back(json::from_value<GifItem>(json::parse(
      R"({"id":"11111111-1111-4111-8111-111111111111","file_path":"/x.gif","file_name":"x.gif","file_size":1,"date_added":"2024-01-02T03:04:05Z","title":"t","tags":[],"usage_count":3})")));
  ASSERT_TRUE(store::save_snapshot_file(*state->store_agent.lock(), *state->library.lock()));
  // The library and its file are given one item and recorded, so that a copy which touched either
  // would show.
  const std::string snapshot_before = dtest::read_file(snapshot_file());
  const auto library_before = library_items();

  // Characters outside the plain ones become underscores in the file name. After the c come a
  // space, ñ, two dots and a slash, five characters and so five underscores: the two bytes of ñ
  // count as one, and no path separator is left.
  Reply r = call("copy_external_to_clipboard", copy_args("a/b:c \xc3\xb1../"));
  ASSERT_TRUE(r.ok) << r.body;
  EXPECT_EQ(r.body, "null");
  const fs::path file = copies() / "loop-keep-external-copy-giphy-a_b_c_____.gif";
  // Comparing the whole folder also shows that no partial or temporary file stays behind.
  EXPECT_EQ(names_in(copies()), std::set<std::string>{file.filename().string()});
  EXPECT_EQ(dtest::read_file(file), small_gif());
  EXPECT_EQ(pasted_uris(), uri_line(file));
  // This format starts with the word copy on its own line and, unlike the URI list, has no line
  // end after the address.
  EXPECT_EQ(dtest::paste("x-special/gnome-copied-files"), "copy\n" + dtest::uri_of(fs::canonical(file).string()));

  EXPECT_EQ(dtest::read_file(snapshot_file()), snapshot_before);
  EXPECT_EQ(library_items(), library_before);
  EXPECT_TRUE(events().empty());
}

TEST_F(ExternalGifCommands, ACopyOverTheLimitIsRefusedAndLeavesNoFile) {
  // Exactly the limit is still accepted; the refusal begins at one byte more, 52428801.
  server.enqueue(ScriptedReply::text(200, gif_of_size(kLimit)));
  Reply r = call("copy_external_to_clipboard", copy_args("at"));
  ASSERT_TRUE(r.ok) << r.body;
  const fs::path at = copies() / "loop-keep-external-copy-giphy-at.gif";
  EXPECT_EQ(fs::file_size(at), kLimit);
  EXPECT_EQ(pasted_uris(), uri_line(at));

  server.enqueue(ScriptedReply::text(200, gif_of_size(kLimit + 1)));
  r = call("copy_external_to_clipboard", copy_args("over"));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.body, "GIF is too large (52428801 bytes); limit is 52428800 bytes");
  // The refused copy leaves no file of its own, and the earlier one stays because the clipboard
  // still points to it.
  EXPECT_EQ(names_in(copies()), std::set<std::string>{at.filename().string()});
  EXPECT_EQ(pasted_uris(), uri_line(at));

  // The same item again, now too large: the copy the clipboard offers is
  // neither replaced nor removed.
  server.enqueue(ScriptedReply::text(200, gif_of_size(kLimit + 1)));
  EXPECT_EQ(call("copy_external_to_clipboard", copy_args("at")).body,
            "GIF is too large (52428801 bytes); limit is 52428800 bytes");
  EXPECT_EQ(names_in(copies()), std::set<std::string>{at.filename().string()});
  EXPECT_EQ(fs::file_size(at), kLimit);
  EXPECT_EQ(pasted_uris(), uri_line(at));

  // A download that fails writes nothing and leaves the clipboard alone.
  server.enqueue(ScriptedReply::text(404, "no"));
  EXPECT_EQ(call("copy_external_to_clipboard", copy_args("gone")).body,
            "Failed to download external GIF: HTTP 404 Not Found");
  // Status 200 is not enough: the content must begin like a GIF or WebP, so a sign-in page is
  // refused.
  server.enqueue(ScriptedReply::text(200, "<html>portal</html>"));
  EXPECT_EQ(call("copy_external_to_clipboard", copy_args("portal")).body,
            "Failed to download external GIF: not a GIF or WebP image");
  EXPECT_EQ(names_in(copies()), std::set<std::string>{at.filename().string()});
  EXPECT_EQ(pasted_uris(), uri_line(at));
}

TEST_F(ExternalGifCommands, CopiesRunningAtOnceEachPasteTheirOwnFile) {
  // Both downloads of one item are held until both have asked, so the two
  // copies write, name and hand over their files at the same time; a third
  // copy, of another item, joins them.
  const std::string other = "GIF87a-other-bytes";
  // The handler picks the content by path, so a file with the wrong bytes would reveal that two
  // copies were mixed up.
  server.set_handler([&](const lk::test::RecordedRequest& req) -> std::optional<ScriptedReply> {
    ScriptedReply r = ScriptedReply::text(200, req.path == "/gifs/b.gif" ? other : small_gif());
    r.hold = true;
    return r;
  });
  auto first = begin("copy_external_to_clipboard", copy_args("same"));
  auto second = begin("copy_external_to_clipboard", copy_args("same"));
  auto third = begin("copy_external_to_clipboard", copy_args("b", "/gifs/b.gif"));
  // Released only when the three requests have arrived; otherwise one copy could be finished
  // before the next begins and nothing would overlap.
  ASSERT_TRUE(server.wait_for_requests(3));
  server.release_all();
  for (auto* f : {&first, &second, &third}) {
    Reply r = f->get();
    EXPECT_TRUE(r.ok) << r.body;
  }
  const fs::path same = copies() / "loop-keep-external-copy-giphy-same.gif";
  const fs::path b = copies() / "loop-keep-external-copy-giphy-b.gif";
  // Three copies give two files, because the two copies of one item end up under the same name.
  EXPECT_EQ(names_in(copies()), (std::set<std::string>{same.filename().string(), b.filename().string()}));
  EXPECT_EQ(dtest::read_file(same), small_gif());
  EXPECT_EQ(dtest::read_file(b), other);
  // The clipboard holds one offer, and which copy came last is open, so either file is right. What
  // counts is that the paste is a whole, valid line.
  const std::string pasted = pasted_uris();
  EXPECT_TRUE(pasted == uri_line(same) || pasted == uri_line(b)) << pasted;

  // Copied again one after the other, each paste is the file just copied.
  server.set_handler({});
  server.set_default(ScriptedReply::text(200, small_gif()));
  ASSERT_TRUE(call("copy_external_to_clipboard", copy_args("same")).ok);
  EXPECT_EQ(pasted_uris(), uri_line(same));
  server.set_default(ScriptedReply::text(200, other));
  ASSERT_TRUE(call("copy_external_to_clipboard", copy_args("b", "/gifs/b.gif")).ok);
  EXPECT_EQ(pasted_uris(), uri_line(b));
  EXPECT_EQ(dtest::read_file(same), small_gif());
}

// ---- import_external_gif ------------------------------------------------

TEST_F(ExternalGifCommands, AnImportStoresIndexesAddsSavesAndRepliesTheItem) {
  // Created before the command so that the lines written while indexing are caught.
  lk::test::LogCapture log;
  // The tags come back trimmed, in lower case and without repeats, after the added "downloaded":
  // "Funny" and " funny " become one. The content type marks a sticker in spite of its capital and
  // the blanks around it.
  Reply r = call("import_external_gif",
                 import_args(item("abc-123", "/gifs/a.gif", "giphy", R"(["Funny"," funny ","CATS"])"), false,
                             R"(,"contentType":" Stickers ")"));
  ASSERT_TRUE(r.ok) << r.body;
  const GifItem got = json::from_value<GifItem>(json::parse(r.body));
  const fs::path file = imports() / "giphy_abc_123.gif";
  EXPECT_EQ(got.file_path, file.native());
  EXPECT_EQ(got.file_name, "giphy_abc_123.gif");
  EXPECT_EQ(got.file_size, static_cast<std::int64_t>(small_gif().size()));
  EXPECT_EQ(dtest::read_file(file), small_gif());
  EXPECT_EQ(got.title, "A title ");
  EXPECT_EQ(got.tags, (std::vector<std::string>{"downloaded", "funny", "cats"}));
  EXPECT_TRUE(got.is_sticker);
  EXPECT_TRUE(got.indexed);
  EXPECT_EQ(got.width, 3u);  // the file's own, not the provider's 999
  EXPECT_EQ(got.height, 2u);
  EXPECT_EQ(got.frame_count, 2u);
  // Two frames of 10 ms each, read from the file as the width, height and frame count are.
  EXPECT_EQ(got.duration_ms, 20u);
  EXPECT_EQ(got.has_transparency, false);
  EXPECT_EQ(got.usage_count, 0);
  EXPECT_EQ(got.file_type, "gif");
  ASSERT_TRUE(got.preview_path);
  EXPECT_TRUE(fs::exists(*got.preview_path));
  EXPECT_EQ(fs::path(*got.preview_path).parent_path(), previews());

  // The reply is the item in memory and in the file.
  ASSERT_EQ(library_items().size(), 1u);
  // Comparing whole items proves that the reply already includes what indexing filled in, not the
  // item as first stored.
  EXPECT_EQ(library_items().back(), got);
  ASSERT_EQ(saved_items().size(), 1u);
  EXPECT_EQ(saved_items().back(), got);

  // One file gives three events: a start at 0 of 1 without a file, a step at 1 of 1 naming the
  // file, and the completion, which names none.
  EXPECT_EQ(events(), (std::vector<Event>{{"indexing_progress", progress(0, 1)},
                                          {"indexing_progress", progress(1, 1, file.native())},
                                          {"indexing_complete", progress(1, 1)}}));
  EXPECT_TRUE(log.contains("[IndexerAgent] Indexing 1 unindexed files"));
  EXPECT_TRUE(log.contains("[IndexerAgent] Generated preview for giphy_abc_123.gif: " + *got.preview_path));
}

TEST_F(ExternalGifCommands, ImportNamesCountUpAndStayInsideTheImportsFolder) {
  // The rows run in order and depend on one another: the same id three times gives the plain name,
  // then _1, then _2. In "../x" the two dots and the slash become three underscores, and an empty
  // id leaves only the provider and its underscore. The split literal keeps the letter b out of
  // the hex escape before it.
  struct Case {
    std::string provider, id, name;
  } cases[] = {
      {"giphy", "abc-123", "giphy_abc_123.gif"}, {"giphy", "abc-123", "giphy_abc_123_1.gif"},
      {"giphy", "abc-123", "giphy_abc_123_2.gif"}, {"giphy", "a\xc3\xb1" "b", "giphy_a_b.gif"},
      {"../x", "id", "___x_id.gif"},             {"giphy", "", "giphy_.gif"},
  };
  for (const auto& c : cases) {
    Reply r = call("import_external_gif", import_args(item(c.id, "/gifs/a.gif", c.provider)));
    ASSERT_TRUE(r.ok) << r.body;
    EXPECT_EQ(json::from_value<GifItem>(json::parse(r.body)).file_path, (imports() / c.name).native());
  }
  std::set<std::string> want;
  for (const auto& c : cases) want.insert(c.name);
  EXPECT_EQ(names_in(imports()), want);
  // Looking one level up shows that the provider "../x" created nothing beside the expected
  // folders and the snapshot.
  EXPECT_EQ(names_in(dir.path() / "data" / "Loop Keep"),
            (std::set<std::string>{"imports", "previews", "gif-library-snapshot.json"}));
  EXPECT_EQ(saved_items().size(), std::size(cases));

  // WebP content keeps a WebP name, so the indexer reads it as one.
  server.enqueue(ScriptedReply::text(200, std::string("RIFF\x04\x00\x00\x00WEBP", 12)));
  // The reply is only a 12-byte WebP header, with its length given because it contains NUL bytes.
  // The import still succeeds, so it does not depend on a picture that can be decoded.
  Reply r = call("import_external_gif", import_args(item("w")));
  ASSERT_TRUE(r.ok) << r.body;
  const GifItem webp = json::from_value<GifItem>(json::parse(r.body));
  EXPECT_EQ(webp.file_name, "giphy_w.webp");
  EXPECT_EQ(webp.file_type, "webp");
}

TEST_F(ExternalGifCommands, AnImportThatFailsEarlyWritesNothing) {
  // The first two rows fail while the arguments are decoded, the last two at the download. A null
  // item is a wrong type rather than a missing key, and copyAfterImport has no default.
  struct Case {
    std::string args, error;
  } cases[] = {
      {R"({"item":null,"copyAfterImport":false})",
       "invalid args `item` for command `import_external_gif`: invalid type: null, expected struct ExternalGifItem"},
      {R"({"item":)" + item("x") + "}",
       "invalid args `copyAfterImport` for command `import_external_gif`: command import_external_gif missing "
       "required key copyAfterImport"},
      {import_args(item("x", "/missing.gif")), "Failed to download external GIF: HTTP 404 Not Found"},
      {import_args(item("x", "/portal")), "Failed to download external GIF: not a GIF or WebP image"},
  };
  server.set_handler([](const lk::test::RecordedRequest& req) -> std::optional<ScriptedReply> {
    if (req.path == "/missing.gif") return ScriptedReply::text(404, "");
    if (req.path == "/portal") return ScriptedReply::text(200, "<html>sign in</html>");
    // No answer from the handler lets the server fall back to its other replies.
    return std::nullopt;
  });
  for (const auto& c : cases) EXPECT_EQ(call("import_external_gif", c.args).body, c.error);
  // Only the two download rows reached the server; the bad arguments were refused before any
  // request.
  EXPECT_EQ(server.request_count(), 2u);
  EXPECT_FALSE(fs::exists(dir.path() / "data" / "Loop Keep"));  // not even the imports folder
  EXPECT_TRUE(library_items().empty());
  EXPECT_TRUE(events().empty());
}

TEST_F(ExternalGifCommands, ACancelInForceLeavesTheImportUnindexed) {
  // Raised before the import starts. The import must respect it and not reset it, which the last
  // line of the test checks.
  state->indexer_agent.lock()->request_cancel();
  lk::test::LogCapture log;
  Reply r = call("import_external_gif", import_args(item("c")));
  ASSERT_TRUE(r.ok) << r.body;
  const GifItem got = json::from_value<GifItem>(json::parse(r.body));
  EXPECT_FALSE(got.indexed);
  // These are filled in by indexing, so they stay empty, yet the item is still added and saved.
  EXPECT_FALSE(got.width || got.preview_path || got.has_transparency);
  EXPECT_EQ(saved_items(), std::vector<GifItem>{got});
  // Both events stand at 0 of 1: indexing ends with a completion even when it handled nothing.
  EXPECT_EQ(events(), (std::vector<Event>{{"indexing_progress", progress(0, 1)}, {"indexing_complete", progress(0, 1)}}));
  EXPECT_TRUE(log.contains("[IndexerAgent] Indexing cancelled at 0/1"));
  EXPECT_TRUE(indexer::is_cancelled(state->indexer_agent.lock()->cancel_flag()));
}

TEST_F(ExternalGifCommands, CopyAfterImport) {
  Reply r = call("import_external_gif", import_args(item("c"), true));
  ASSERT_TRUE(r.ok) << r.body;
  const GifItem got = json::from_value<GifItem>(json::parse(r.body));
  // The copy counts as a use, and the count is in the reply as well as in the saved file.
  EXPECT_EQ(got.usage_count, 1);
  EXPECT_EQ(saved_items(), std::vector<GifItem>{got});
  EXPECT_EQ(pasted_uris(), uri_line(got.file_path));

  // Too large for the clipboard: neither the file nor its preview stays,
  // and neither the library nor its file changes.
  const std::string snapshot_before = dtest::read_file(snapshot_file());
  const auto previews_before = names_in(previews());
  // 60,000,000 bytes is above the clipboard limit of 52,428,800, and the refusal is the same text
  // that a plain copy gives.
  server.enqueue(ScriptedReply::text(200, gif_of_size(60'000'000)));
  r = call("import_external_gif", import_args(item("big"), true));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.body, "GIF is too large (60000000 bytes); limit is 52428800 bytes");
  EXPECT_EQ(names_in(imports()), std::set<std::string>{"giphy_c.gif"});
  EXPECT_EQ(names_in(previews()), previews_before);
  EXPECT_EQ(library_items(), std::vector<GifItem>{got});
  EXPECT_EQ(dtest::read_file(snapshot_file()), snapshot_before);
  // The failed copy leaves the earlier offer in place, and the file it names still exists.
  EXPECT_EQ(pasted_uris(), uri_line(got.file_path));
}

TEST_F(ExternalGifCommands, AFailureAfterTheFileIsStoredLeavesNeitherItemNorFile) {
  // A file where the previews folder goes is no failure: it is put aside
  // with its content and the folder made anew.
  dtest::write_file(previews(), "a file where the folder goes");
  // Succeeds although a regular file stands where the previews folder belongs.
  Reply first = call("import_external_gif", import_args(item("p")));
  ASSERT_TRUE(first.ok) << first.body;
  EXPECT_TRUE(fs::is_directory(previews()));
  std::vector<fs::path> aside;
  // The end of the new name is not fixed, so the file is found by its prefix. Exactly one is
  // expected, with the old content.
  for (const auto& e : fs::directory_iterator(previews().parent_path()))
    if (e.path().filename().native().starts_with("previews.corrupt-")) aside.push_back(e.path());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(dtest::read_file(aside[0]), "a file where the folder goes");
  // Clears what the first half left behind, files and events, so that the empty folders and the
  // count of three below speak only for the failed import.
  fs::remove(aside[0]);
  fs::remove_all(previews());
  fs::remove_all(imports());
  {
    std::lock_guard l(events_mutex);
    seen_events.clear();
  }

  // The save fails: the item leaves the library again, its file and its
  // preview go.
  dtest::write_file(dir.path() / "not-a-folder", "x");
  // The snapshot path runs through a regular file, so saving fails with ENOTDIR whatever the
  // permissions are. The new state starts with an empty library, while the imports and previews
  // folders stay where they were.
  start(std::make_shared<AppState>(store::StoreAgent{dir.path() / "not-a-folder" / "sub" / "snapshot.json"},
                                   store::default_library_snapshot(), ProviderList{}));
  Reply r = call("import_external_gif", import_args(item("s")));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.body, os_error_text(ENOTDIR));
  EXPECT_TRUE(library_items().empty());
  EXPECT_TRUE(names_in(imports()).empty());
  EXPECT_TRUE(names_in(previews()).empty());
  // The two progress events and the completion have already gone out; undoing the import does not
  // take them back.
  EXPECT_EQ(events().size(), 3u);  // indexed before the save failed
}

TEST_F(ExternalGifCommands, TwoImportsOfOneItemAtOnceGiveTwoFilesAndTwoItems) {
  server.set_handler([](const lk::test::RecordedRequest&) -> std::optional<ScriptedReply> {
    ScriptedReply r = ScriptedReply::text(200, small_gif());
    // Both downloads are held, so neither import can have stored its file before the other has
    // asked for its own.
    r.hold = true;
    return r;
  });
  auto a = begin("import_external_gif", import_args(item("twice")));
  auto b = begin("import_external_gif", import_args(item("twice")));
  ASSERT_TRUE(server.wait_for_requests(2));
  server.release_all();
  const GifItem ra = json::from_value<GifItem>(json::parse(a.get().body));
  const GifItem rb = json::from_value<GifItem>(json::parse(b.get().body));
  // Each import makes a new item with its own id, even for the same external item.
  EXPECT_NE(ra.id, rb.id);
  // Either import may get the plain name, so the names are compared as a set.
  EXPECT_EQ((std::set<std::string>{ra.file_name, rb.file_name}),
            (std::set<std::string>{"giphy_twice.gif", "giphy_twice_1.gif"}));
  EXPECT_EQ(names_in(imports()), (std::set<std::string>{"giphy_twice.gif", "giphy_twice_1.gif"}));
  for (const auto& name : names_in(imports())) EXPECT_EQ(dtest::read_file(imports() / name), small_gif());
  // Two saves close together must not lose an item: the file holds both, in the same order as the
  // memory.
  const auto saved = saved_items();
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ((std::set<std::string>{saved[0].id.to_string(), saved[1].id.to_string()}),
            (std::set<std::string>{ra.id.to_string(), rb.id.to_string()}));
  EXPECT_EQ(library_items(), saved);
}

// ---- download_external_gif and cancel_external_download -----------------

constexpr const char* kCancelled = "Failed to download external GIF: cancelled";
constexpr const char* kBusy = "Failed to download external GIF: this GIF is being downloaded already";
constexpr const char* kNotDownloaded =
    "Failed to import GIF file: its download is not finished, was cancelled or has expired";

// The key is the provider and the external id joined by a colon, such as giphy:two-step. It is
// encoded here, so callers pass it plain.
std::string progress_of(const std::string& key, std::uint64_t received, std::uint64_t total) {
  return R"({"key":)" + json::to_compact(key) + R"(,"received":)" + std::to_string(received) + R"(,"total":)" +
         std::to_string(total) + "}";
}

// Follows one item through the two-step way: download_external_gif fetches the bytes and keeps
// them, and an import with the downloaded flag takes them and stores the file. Between the two,
// the item counts as busy.
TEST_F(ExternalGifCommands, ADownloadTellsItsProgressAndItsImportMakesOneItem) {
  const std::string one = R"({"item":)" + item("two-step") + "}";
  // Without its download the import fails and writes nothing.
  EXPECT_EQ(call("import_external_gif", import_args(item("two-step"), false, R"(,"downloaded":true)")).body,
            kNotDownloaded);
  EXPECT_FALSE(fs::exists(dir.path() / "data" / "Loop Keep"));

  Reply r = call("download_external_gif", one);
  ASSERT_TRUE(r.ok) << r.body;
  EXPECT_EQ(r.body, "null");
  const auto size = small_gif().size();
  const auto told = events_named("external_download_progress");
  ASSERT_FALSE(told.empty());
  // Only the last progress event is checked, since how many come before it is open. At the end,
  // received equals the total.
  EXPECT_EQ(told.back().payload, progress_of("giphy:two-step", size, size));
  EXPECT_FALSE(fs::exists(dir.path() / "data" / "Loop Keep"));  // nothing written before the import
  // Its bytes wait for the import: another download of the item is refused.
  EXPECT_EQ(call("download_external_gif", one).body, kBusy);

  r = call("import_external_gif", import_args(item("two-step"), false, R"(,"downloaded":true)"));
  ASSERT_TRUE(r.ok) << r.body;
  const GifItem got = json::from_value<GifItem>(json::parse(r.body));
  EXPECT_EQ(dtest::read_file(got.file_path), small_gif());
  EXPECT_EQ(saved_items(), std::vector<GifItem>{got});
  // One request for both steps: the import used the bytes already fetched instead of asking the
  // server again.
  EXPECT_EQ(server.request_count(), 1u);
  EXPECT_EQ(events_named("indexing_complete").size(), 1u);

  // Taken once: a second import of that download fails, the item is free.
  EXPECT_EQ(call("import_external_gif", import_args(item("two-step"), false, R"(,"downloaded":true)")).body,
            kNotDownloaded);
  // With nothing left to cancel the reply is false, which is no error.
  EXPECT_EQ(call("cancel_external_download", one).body, "false");
  EXPECT_TRUE(call("download_external_gif", one).ok);
  // The new download has finished but not been imported, so its entry is still there.
  EXPECT_EQ(state->downloads->size(), 1u);
}

TEST_F(ExternalGifCommands, DownloadsRunSideBySideOnePerItemAndACancelStopsOne) {
  // Holding the replies keeps the downloads unfinished, so the busy and cancel cases below do not
  // depend on timing.
  server.set_handler([](const lk::test::RecordedRequest&) -> std::optional<ScriptedReply> {
    ScriptedReply r = ScriptedReply::text(200, small_gif());
    r.hold = true;
    return r;
  });
  auto args = [&](const std::string& id) { return R"({"item":)" + item(id) + "}"; };
  auto a = begin("download_external_gif", args("a"));
  auto b = begin("download_external_gif", args("b"));
  auto c = begin("download_external_gif", args("c"));
  ASSERT_TRUE(server.wait_for_requests(3));  // all three at once
  // The refusal is for the same item only; b and c were accepted while a was still running.
  EXPECT_EQ(call("download_external_gif", args("a")).body, kBusy);
  EXPECT_EQ(call("cancel_external_download", args("b")).body, "true");
  // The server has not released anything yet, so this get returns only because the cancel breaks
  // off the waiting download.
  EXPECT_EQ(b.get().body, kCancelled);
  EXPECT_EQ(call("cancel_external_download", args("b")).body, "false");  // gone with its cancel
  EXPECT_EQ(call("cancel_external_download", args("nobody")).body, "false");
  server.release_all();
  EXPECT_EQ(a.get().body, "null");
  EXPECT_EQ(c.get().body, "null");

  // A finished download cancelled is dropped: its import finds nothing.
  EXPECT_EQ(call("cancel_external_download", args("c")).body, "true");
  EXPECT_EQ(call("import_external_gif", import_args(item("c"), false, R"(,"downloaded":true)")).body, kNotDownloaded);
  // Looked at before the import of a: neither a finished download nor a cancelled one writes a
  // file.
  EXPECT_FALSE(fs::exists(imports()));
  Reply r = call("import_external_gif", import_args(item("a"), false, R"(,"downloaded":true)"));
  ASSERT_TRUE(r.ok) << r.body;
  EXPECT_EQ(names_in(imports()), std::set<std::string>{"giphy_a.gif"});
  EXPECT_EQ(library_items().size(), 1u);
  // Both ways out remove the entry: c by its cancel, a by its import.
  EXPECT_EQ(state->downloads->size(), 0u);
}

TEST_F(ExternalGifCommands, ACancelBeforeTheItemIsInTheLibraryLeavesNoFileAndNoItem) {
  // An import that downloads for itself, stopped mid-body.
  const std::string body = small_gif() + std::string(50'000, '\0');
  ScriptedReply held = ScriptedReply::text(200, body);
  // The server sends 100 bytes and then keeps the rest back, so the cancel comes while the body is
  // being read.
  held.pause_after = 100;
  held.hold_mid_body = true;
  server.enqueue(held);
  auto plain = begin("import_external_gif", import_args(item("stop")));
  // Once the request has arrived the download is under way, so the cancel has something to find
  // and replies true.
  ASSERT_TRUE(server.wait_for_requests(1));
  EXPECT_EQ(call("cancel_external_download", R"({"item":)" + item("stop") + "}").body, "true");
  EXPECT_EQ(plain.get().body, kCancelled);
  server.release_all();
  EXPECT_FALSE(fs::exists(dir.path() / "data" / "Loop Keep"));

  // A downloaded item cancelled while its import waits for the library: the
  // file stored and indexed goes with its preview, the library is unchanged.
  ASSERT_TRUE(call("download_external_gif", R"({"item":)" + item("late") + "}").ok);
  // Declared outside the block because the result can only be fetched after the library lock is
  // released.
  std::future<Reply> late;
  {
    // Holding the library stops the import just before it adds the item. Storing and indexing the
    // file must work without this lock, or the event awaited below would not come.
    auto library = state->library.lock();
    late = begin("import_external_gif", import_args(item("late"), false, R"(,"downloaded":true)"));
    ASSERT_TRUE(wait_for_event("indexing_complete"));
    // Sent while the lock is still held, so a cancel that needed the library would block here for
    // good.
    EXPECT_EQ(call("cancel_external_download", R"({"item":)" + item("late") + "}").body, "true");
  }
  // With the lock gone the import goes on, notices the cancel and removes what it had stored.
  EXPECT_EQ(late.get().body, kCancelled);
  EXPECT_TRUE(names_in(imports()).empty());
  EXPECT_TRUE(names_in(previews()).empty());
  EXPECT_TRUE(library_items().empty());
  // Not even an empty snapshot was written, so the import stopped before its save.
  EXPECT_FALSE(fs::exists(snapshot_file()));
  EXPECT_EQ(state->downloads->size(), 0u);
}

TEST_F(ExternalGifCommands, AStalledDownloadFailsAfterTheConfiguredTimeSaidAsATimeOut) {
  // Long enough that a busy machine's handshake never looks like the stall:
  // the limit is meant for the body held mid-way.
  envs.emplace_back("LOOPKEEP_EXTERNAL_DOWNLOAD_STALL_MS", "2000");
  ScriptedReply stalled = ScriptedReply::text(200, small_gif() + std::string(1000, '\0'));
  // Ten bytes arrive and then nothing more, so the connection is fine and only the body stalls.
  stalled.pause_after = 10;
  stalled.hold_mid_body = true;
  server.enqueue(stalled);
  const auto t0 = std::chrono::steady_clock::now();
  Reply r = call("download_external_gif", R"({"item":)" + item("slow") + "}");
  // Well above the 2 seconds configured, to leave room for a slow machine, but low enough to show
  // that the wait is limited.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
  EXPECT_FALSE(r.ok);
  // A failure within the body has its own opening text, different from that of a refused or
  // cancelled download. The cause in the middle is left open.
  EXPECT_TRUE(r.body.starts_with("Failed to read external GIF bytes: ")) << r.body;
  EXPECT_TRUE(r.body.ends_with(": timed out")) << r.body;
  EXPECT_EQ(r.body.find("key="), std::string::npos);
  server.release_all();
  // The failed download gives up its entry, so it no longer counts as one in progress.
  EXPECT_EQ(state->downloads->size(), 0u);
}

}  // namespace
}  // namespace lk::commands
