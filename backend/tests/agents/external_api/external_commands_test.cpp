// The provider commands through the dispatcher, with the program's own
// state and the GIPHY provider pointed at the fake GIPHY by the environment.
#include "commands/external/external_commands.hpp"

#include "agents/external_api/giphy/giphy_provider.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "commands/dispatch/dispatcher.hpp"
#include "commands/dispatch/host.hpp"
#include "commands/registry/registry.hpp"
#include "commands/state/app_state.hpp"
#include "fake_https_server.hpp"
#include "giphy_test_support.hpp"
#include "sync/lock_order.hpp"
#include "sync/worker_pool.hpp"

using namespace lk::commands;
using giphy_test::kKey;
using lk::test::FakeHttpsServer;
using lk::test::ScriptedReply;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace ext = lk::external;

namespace {

constexpr const char* kEnv[] = {"GIPHY_API_KEY",           "GIPHY_TEST_KEY",          "LOOPKEEP_DEFAULT_GIPHY_API_KEY",
                                "LOOPKEEP_GIPHY_API_BASE", "LOOPKEEP_GIPHY_WEB_BASE", "LOOPKEEP_GIPHY_TIMEOUT_MS",
                                "LOOPKEEP_EXTRA_CA_FILE"};

ScriptedReply empty_page() { return ScriptedReply::json(200, R"({"data":[]})"); }

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

struct Commands : ::testing::Test {
  FakeHttpsServer server;
  fs::path root;
  std::shared_ptr<AppState> state;
  std::shared_ptr<HeadlessHost> host = std::make_shared<HeadlessHost>();
  std::unique_ptr<lk::sync::WorkerPool> pool = std::make_unique<lk::sync::WorkerPool>(2);
  std::unique_ptr<Dispatcher> d;

  void SetUp() override {
    lk::sync::set_lock_order_check_enabled(true);
    char tmpl[] = "/tmp/lk-extcmd-XXXXXX";
    root = ::mkdtemp(tmpl);
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    for (const char* v : kEnv) ::unsetenv(v);
    ::setenv("LOOPKEEP_GIPHY_API_BASE", server.base_url().c_str(), 1);
    ::setenv("LOOPKEEP_EXTRA_CA_FILE", server.ca_file().c_str(), 1);
    ::setenv("LOOPKEEP_GIPHY_TIMEOUT_MS", "10000", 1);
    ::setenv("GIPHY_API_KEY", kKey.c_str(), 1);
    server.set_default(empty_page());
    use(create_app_state());
  }
  void TearDown() override {
    server.release_all();
    pool->wait_idle();
    for (const char* v : kEnv) ::unsetenv(v);
    fs::remove_all(root);
  }
  void use(std::shared_ptr<AppState> s) {
    state = std::move(s);
    d = std::make_unique<Dispatcher>(state, host, *pool);
    register_all_commands(*d);
  }

  std::future<Reply> start(std::string name, std::string args = "{}") {
    auto done = std::make_shared<std::promise<Reply>>();
    auto fut = done->get_future();
    const bool watched = name != "get_app_settings";
    Request req{std::move(name), "main", lk::json::parse(args), false};
    d->invoke(std::move(req), [done, watched](const Reply& r) {
      if (watched) giphy_test::seen(r.body);
      done->set_value(r);
    });
    return fut;
  }
  Reply call(std::string name, std::string args = "{}") { return start(std::move(name), std::move(args)).get(); }
  std::string err(std::string name, std::string args) {
    Reply r = call(std::move(name), std::move(args));
    return r.ok ? "<ok> " + r.body : r.body;
  }
  // A search that the fake GIPHY holds until release().
  std::future<Reply> held_search(const std::string& query) {
    ScriptedReply held = empty_page();
    held.hold = true;
    server.enqueue(held);
    return start("search_external_provider", R"({"provider":"giphy","query":")" + query + "\"}");
  }
  // The query of the last request the fake GIPHY saw.
  std::string last_query() { return server.requests().back().query; }
};

}  // namespace

TEST_F(Commands, SearchAndTrendingReplyWithThePage) {
  server.enqueue(ScriptedReply::json(200, giphy_test::data_file("search_page.json")));
  Reply r = call("search_external_provider", R"({"provider":"giphy","query":" cats ","limit":2})");
  ASSERT_TRUE(r.ok) << r.body;
  EXPECT_EQ(r.body, trimmed(giphy_test::data_file("search_page_expected.json")));
  EXPECT_EQ(server.requests().back().target,
            "/v1/gifs/search?q=+cats+&limit=2&offset=0&rating=pg-13&api_key=" + kKey);

  r = call("get_trending_gifs", R"({"provider":"giphy","pageToken":"abc","limit":1000,"contentType":"Stickers"})");
  ASSERT_TRUE(r.ok) << r.body;
  EXPECT_EQ(r.body, R"({"items":[],"query":"trending","provider":"giphy","total_count":null,"next_page_token":null})");
  EXPECT_EQ(server.requests().back().target, "/v1/stickers/trending?limit=50&offset=0&rating=pg-13&api_key=" + kKey);

  server.enqueue(ScriptedReply::json(429, R"({"message":"API rate limit exceeded"})"));
  EXPECT_EQ(err("search_external_provider", R"({"provider":"giphy","query":"x"})"),
            R"(Giphy API error (429 Too Many Requests): {"message":"API rate limit exceeded"})");

  for (const char* limit : {"null", "0", "4294967295"}) {
    ASSERT_TRUE(call("search_external_provider", std::string(R"({"provider":"giphy","query":"","limit":)") + limit + "}").ok);
  }
  auto reqs = server.requests();
  EXPECT_EQ(reqs[reqs.size() - 3].query.substr(0, 17), "q=&limit=25&offse");
  EXPECT_EQ(reqs[reqs.size() - 2].query.substr(0, 16), "q=&limit=0&offse");
  EXPECT_EQ(reqs[reqs.size() - 1].query.substr(0, 17), "q=&limit=50&offse");
}

TEST_F(Commands, ArgumentsAreReadInOrderAndAProviderIsFoundByItsExactName) {
  const std::string s = "search_external_provider", t = "get_trending_gifs", a = "search_all_providers";
  auto inv = [](const std::string& key, const std::string& cmd, const std::string& why) {
    return "invalid args `" + key + "` for command `" + cmd + "`: " + why;
  };
  struct Case {
    std::string cmd, args, want;
  } cases[] = {
      {s, "{}", inv("provider", s, "command " + s + " missing required key provider")},
      {s, R"({"provider":5})", inv("provider", s, "invalid type: integer `5`, expected a string")},
      {s, R"({"provider":"giphy"})", inv("query", s, "command " + s + " missing required key query")},
      {s, R"({"provider":"giphy","query":null})", inv("query", s, "invalid type: null, expected a string")},
      {s, R"({"provider":"giphy","query":"x","limit":-1,"pageToken":5,"contentType":5})",
       inv("limit", s, "invalid value: integer `-1`, expected u32")},
      {s, R"({"provider":"giphy","query":"x","limit":2.5})", inv("limit", s, "invalid type: floating point `2.5`, expected u32")},
      {s, R"({"provider":"giphy","query":"x","limit":"10"})", inv("limit", s, "invalid type: string \"10\", expected u32")},
      {s, R"({"provider":"giphy","query":"x","limit":4294967296})",
       inv("limit", s, "invalid value: integer `4294967296`, expected u32")},
      {s, R"({"provider":"giphy","query":"x","pageToken":5,"contentType":5})",
       inv("pageToken", s, "invalid type: integer `5`, expected a string")},
      {s, R"({"provider":"giphy","query":"x","contentType":true})",
       inv("contentType", s, "invalid type: boolean `true`, expected a string")},
      {t, R"({"limit":1})", inv("provider", t, "command " + t + " missing required key provider")},
      {t, R"({"provider":"giphy","limit":-1,"contentType":1})", inv("limit", t, "invalid value: integer `-1`, expected u32")},
      {a, R"({"limit":-1})", inv("query", a, "command " + a + " missing required key query")},
      {a, R"({"query":"q","limit":"10"})", inv("limit", a, "invalid type: string \"10\", expected u32")},
      {"validate_giphy_api_key", "{}",
       inv("apiKey", "validate_giphy_api_key", "command validate_giphy_api_key missing required key apiKey")},
      {"validate_giphy_api_key", R"({"apiKey":1})",
       inv("apiKey", "validate_giphy_api_key", "invalid type: integer `1`, expected a string")},
  };
  for (const auto& c : cases) EXPECT_EQ(err(c.cmd, c.args), c.want) << c.args;
  for (const char* name : {"GIPHY", " giphy", "giphy ", "", "gi\xc3\xbfhy"}) {
    const std::string n = lk::json::to_compact(std::string(name));
    EXPECT_EQ(err(s, R"({"provider":)" + n + R"(,"query":"x"})"), "Provider '" + std::string(name) + "' not found");
    EXPECT_EQ(err(t, R"({"provider":)" + n + "}"), "Provider '" + std::string(name) + "' not found");
  }
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(Commands, ContentTypeStickersOnlyForThatWord) {
  struct Case {
    const char* json;  // the contentType member, or "" for none
    const char* path;
  } cases[] = {
      {R"("stickers")", "/v1/stickers/trending"},
      {R"("STICKERS")", "/v1/stickers/trending"},
      {R"(" \tStickers\n\r")", "/v1/stickers/trending"},
      {R"("\u00a0stickers\u3000")", "/v1/stickers/trending"},
      {R"("stic\u212aers")", "/v1/stickers/trending"},  // KELVIN SIGN lower-cases to k
      {R"("sticker")", "/v1/gifs/trending"},
      {R"("gifs")", "/v1/gifs/trending"},
      {R"("")", "/v1/gifs/trending"},
      {R"("   ")", "/v1/gifs/trending"},
      {R"("stickers\u200b")", "/v1/gifs/trending"},
      {"null", "/v1/gifs/trending"},
      {"", "/v1/gifs/trending"},
  };
  for (const auto& c : cases) {
    const std::string member = *c.json ? std::string(R"(,"contentType":)") + c.json : "";
    Reply r = call("get_trending_gifs", R"({"provider":"giphy")" + member + "}");
    ASSERT_TRUE(r.ok) << r.body;
    EXPECT_EQ(server.requests().back().path, c.path) << c.json;
  }
}

TEST_F(Commands, ValidationUsesAProviderOfItsOwn) {
  EXPECT_EQ(call("validate_giphy_api_key", R"({"apiKey":"  SomeOtherKey123\u3000"})").body, "null");
  EXPECT_EQ(server.requests().back().target, "/v1/gifs/trending?limit=1&offset=0&rating=pg-13&api_key=SomeOtherKey123");

  for (const char* blank : {R"("")", R"("   ")", R"(" \t\u3000")"}) {
    EXPECT_EQ(err("validate_giphy_api_key", std::string(R"({"apiKey":)") + blank + "}"), "API key is required");
  }
  EXPECT_EQ(server.request_count(), 1u);

  server.enqueue(ScriptedReply::json(401, R"({"message":"Unauthorized"})"));
  EXPECT_EQ(err("validate_giphy_api_key", R"({"apiKey":"WrongKey12345"})"), "GIPHY rejected this API key");
  server.enqueue(ScriptedReply::json(200, "not json"));
  EXPECT_EQ(err("validate_giphy_api_key", R"({"apiKey":"WrongKey12345"})"), "GIPHY rejected this API key");

  // The limit leaves room for a slow handshake; the stall outlasts it by far,
  // so an answer well before the stall ends shows the limit was kept.
  ::setenv("LOOPKEEP_GIPHY_TIMEOUT_MS", "3000", 1);
  ScriptedReply stall = empty_page();
  stall.stall_before_head = 60s;
  server.enqueue(stall);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(err("validate_giphy_api_key", R"({"apiKey":"SlowKey123456"})"), "GIPHY rejected this API key");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 30s);

  const std::string closed = "https://127.0.0.1:" + std::to_string(FakeHttpsServer::closed_port());
  ::setenv("LOOPKEEP_GIPHY_API_BASE", closed.c_str(), 1);
  EXPECT_EQ(err("validate_giphy_api_key", R"({"apiKey":"OfflineKey123"})"), "GIPHY rejected this API key");

  // The registered provider and the settings are as they were.
  EXPECT_EQ(call("get_external_provider_status").body, R"([{"name":"giphy","configured":true,"requires_auth":true}])");
  EXPECT_EQ(lk::json::parse(call("get_app_settings").body).find("giphy_api_key")->is_null(), true);
}

TEST_F(Commands, RegistryCommandsAndSearchingAll) {
  EXPECT_EQ(call("list_external_providers").body, R"(["giphy"])");
  EXPECT_EQ(call("get_external_provider_status").body, R"([{"name":"giphy","configured":true,"requires_auth":true}])");
  server.enqueue(ScriptedReply::json(200, giphy_test::data_file("search_page.json")));
  Reply r = call("search_all_providers", R"({"query":" cats ","limit":2})");
  EXPECT_EQ(r.body, "[" + trimmed(giphy_test::data_file("search_page_expected.json")) + "]");
  EXPECT_EQ(last_query(), "q=+cats+&limit=2&offset=0&rating=pg-13&api_key=" + kKey);

  // A failing provider leaves the reply empty and reports nothing.
  server.enqueue(ScriptedReply::text(500, "down"));
  EXPECT_EQ(call("search_all_providers", R"({"query":"x"})").body, "[]");
  EXPECT_EQ(last_query(), "q=x&limit=25&offset=0&rating=pg-13&api_key=" + kKey);

  // A blank key in the settings switches GIPHY off, the environment's key
  // notwithstanding.
  ASSERT_TRUE(call("update_app_settings", R"({"settings":{"giphy_api_key":"  "}})").ok);
  EXPECT_EQ(call("get_external_provider_status").body, R"([{"name":"giphy","configured":false,"requires_auth":true}])");
  const auto before = server.request_count();
  EXPECT_EQ(call("search_all_providers", R"({"query":"x"})").body, "[]");
  EXPECT_EQ(err("search_external_provider", R"({"provider":"giphy","query":"x"})"), ext::kGiphyKeyRequired);
  EXPECT_EQ(server.request_count(), before);
}

namespace {

struct Listed : ext::ExternalProvider {
  std::string id;
  bool ok;
  Listed(std::string n, bool o) : id(std::move(n)), ok(o) {}
  std::string name() const override { return id; }
  lk::Result<ext::ExternalSearchResult> search(std::string_view q, std::optional<std::uint32_t>,
                                               std::optional<std::string>, ext::ExternalContentType) const override {
    if (!ok) return lk::fail("down");
    return lk::Result<ext::ExternalSearchResult>::success({{}, std::string(q), id, 1u, std::nullopt});
  }
  lk::Result<ext::ExternalSearchResult> trending(std::optional<std::uint32_t>, std::optional<std::string>,
                                                 ext::ExternalContentType) const override {
    return lk::Result<ext::ExternalSearchResult>::success({{}, "trending", id + (ok ? "" : "?"), std::nullopt, "9"});
  }
  lk::Result<lk::store::ExternalGifItem> get_by_id(std::string_view) const override { return lk::fail("no"); }
  bool requires_auth() const override { return false; }
  bool is_configured() const override { return ok; }
  void set_api_key(std::string) override {}
};

std::shared_ptr<AppState> state_with(ProviderList list) {
  return std::make_shared<AppState>(lk::store::StoreAgent{lk::store::snapshot_path()},
                                    lk::store::default_library_snapshot(), std::move(list));
}

}  // namespace

TEST_F(Commands, OtherProviderListsEmptyDuplicatesAndFailures) {
  use(state_with({}));
  EXPECT_EQ(call("list_external_providers").body, "[]");
  EXPECT_EQ(call("get_external_provider_status").body, "[]");
  EXPECT_EQ(call("search_all_providers", R"({"query":"q"})").body, "[]");
  EXPECT_EQ(err("get_trending_gifs", R"({"provider":"giphy"})"), "Provider 'giphy' not found");

  ProviderList list;
  list.push_back(std::make_unique<Listed>("one", true));
  list.push_back(std::make_unique<Listed>("two", false));
  list.push_back(std::make_unique<Listed>("one", false));
  list.push_back(std::make_unique<Listed>("three", true));
  use(state_with(std::move(list)));
  EXPECT_EQ(call("list_external_providers").body, R"(["one","two","one","three"])");
  EXPECT_EQ(call("get_external_provider_status").body,
            R"([{"name":"one","configured":true,"requires_auth":false},)"
            R"({"name":"two","configured":false,"requires_auth":false},)"
            R"({"name":"one","configured":true,"requires_auth":false},)"
            R"({"name":"three","configured":true,"requires_auth":false}])");
  EXPECT_EQ(call("search_all_providers", R"({"query":""})").body,
            R"([{"items":[],"query":"","provider":"one","total_count":1,"next_page_token":null},)"
            R"({"items":[],"query":"","provider":"three","total_count":1,"next_page_token":null}])");
  // The first of two providers with one name serves every call.
  EXPECT_EQ(call("get_trending_gifs", R"({"provider":"one"})").body,
            R"({"items":[],"query":"trending","provider":"one","total_count":null,"next_page_token":"9"})");
  EXPECT_EQ(err("search_external_provider", R"({"provider":"two","query":"q"})"), "down");
}

TEST_F(Commands, ProviderRequestsRunOneAtATimeButArgumentErrorsAnswerAtOnce) {
  auto first = held_search("first");
  ASSERT_TRUE(server.wait_for_requests(1));
  auto second = start("search_external_provider", R"({"provider":"giphy","query":"second"})");
  auto names = start("list_external_providers");

  // Neither waits for the provider list.
  EXPECT_EQ(err("search_external_provider", R"({"query":"x"})").substr(0, 22), "invalid args `provider");
  EXPECT_EQ(err("validate_giphy_api_key", R"({"apiKey":" "})"), "API key is required");

  EXPECT_EQ(second.wait_for(300ms), std::future_status::timeout);
  EXPECT_EQ(names.wait_for(0ms), std::future_status::timeout);
  EXPECT_EQ(server.request_count(), 1u);
  server.release();
  EXPECT_TRUE(first.get().ok);
  EXPECT_TRUE(second.get().ok);
  EXPECT_EQ(names.get().body, R"(["giphy"])");
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1].query.substr(0, 8), "q=second");
}

TEST_F(Commands, ASettingsSaveDoesNotWaitForAHeldRequestAndItsKeyTakesEffectNext) {
  auto search = held_search("held");
  ASSERT_TRUE(server.wait_for_requests(1));

  auto save = start("update_app_settings", R"({"settings":{"giphy_api_key":" NewSettingsKey42 "}})");
  ASSERT_EQ(save.wait_for(5s), std::future_status::ready) << "the save waited for the held request";
  EXPECT_TRUE(save.get().ok);
  auto load = start("load_snapshot");
  ASSERT_EQ(load.wait_for(5s), std::future_status::ready) << "the load waited for the held request";
  EXPECT_TRUE(load.get().ok);
  EXPECT_EQ(search.wait_for(0ms), std::future_status::timeout);

  auto status = start("get_external_provider_status");
  server.release();
  ASSERT_TRUE(search.get().ok);
  EXPECT_EQ(server.requests().at(0).query, "q=held&limit=25&offset=0&rating=pg-13&api_key=" + kKey);
  EXPECT_EQ(status.get().body, R"([{"name":"giphy","configured":true,"requires_auth":true}])");
  ASSERT_TRUE(call("search_external_provider", R"({"provider":"giphy","query":"next"})").ok);
  EXPECT_EQ(last_query(), "q=next&limit=25&offset=0&rating=pg-13&api_key=NewSettingsKey42");
}

TEST_F(Commands, TheKeyFollowsTheSettingsThenTheEnvironmentThenTheDefault) {
  auto sent_key = [&]() -> std::string {
    Reply r = call("get_trending_gifs", R"({"provider":"giphy"})");
    if (!r.ok) return r.body;
    const std::string q = last_query();
    return q.substr(q.find("api_key=") + 8);
  };
  EXPECT_EQ(sent_key(), kKey);  // at start-up, from the environment
  ::setenv("GIPHY_API_KEY", " EnvironmentKey1 ", 1);
  ::setenv("LOOPKEEP_DEFAULT_GIPHY_API_KEY", "DefaultKey123456", 1);
  ::setenv("GIPHY_TEST_KEY", "TestEnvKey123456", 1);

  struct Step {
    const char* settings;  // the giphy_api_key member's JSON
    const char* unset;     // an environment variable to drop first, or ""
    std::string sent;
  } steps[] = {
      {R"("  SettingsKey987 ")", "", "SettingsKey987"},
      {"null", "", "EnvironmentKey1"},
      {R"("")", "", std::string(ext::kGiphyKeyRequired)},
      {"null", "GIPHY_API_KEY", "DefaultKey123456"},
      {"null", "LOOPKEEP_DEFAULT_GIPHY_API_KEY", "TestEnvKey123456"},
      {"null", "GIPHY_TEST_KEY", std::string(ext::kGiphyKeyRequired)},
  };
  for (const auto& s : steps) {
    if (*s.unset) ::unsetenv(s.unset);
    ASSERT_TRUE(call("update_app_settings", std::string(R"({"settings":{"giphy_api_key":)") + s.settings + "}}").ok);
    EXPECT_EQ(sent_key(), s.sent) << s.settings;
  }

  // A loaded library hands its key over too; a failed load keeps the key.
  ::setenv("GIPHY_API_KEY", kKey.c_str(), 1);
  const fs::path file = root / "data" / "Loop Keep" / "gif-library-snapshot.json";
  fs::create_directories(file.parent_path());
  std::ofstream(file) << R"({"version":"V2","indexed_folders":[],"gifs":[],"sort_preference":"NameAscending",)"
                         R"("autoplay_enabled":true,"query":"","filter_mode":"All",)"
                         R"("settings":{"giphy_api_key":"LoadedKey12345"}})";
  ASSERT_TRUE(call("load_snapshot").ok);
  EXPECT_EQ(sent_key(), "LoadedKey12345");
  std::ofstream(file) << "{broken";
  EXPECT_FALSE(call("load_snapshot").ok);
  EXPECT_EQ(sent_key(), "LoadedKey12345");
}
