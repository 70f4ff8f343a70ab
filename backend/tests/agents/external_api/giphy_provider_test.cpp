// The GIPHY provider against the fake GIPHY over real HTTPS: requests as
// sent, status and transport failures, decoding, paging and the key.
#include "agents/external_api/giphy/giphy_provider.hpp"

#include <gtest/gtest.h>

#include "fake_https_server.hpp"
#include "giphy_test_support.hpp"

using namespace lk::external;
using giphy_test::kKey;
using giphy_test::seen;
using lk::test::FakeHttpsServer;
using lk::test::ScriptedReply;
using namespace std::chrono_literals;

// The variable exists so that the registration runs during static initialisation, before any test
// starts. GoogleTest takes ownership of the environment and deletes it.
static auto* const kKeyWatch = ::testing::AddGlobalTestEnvironment(new giphy_test::KeyWatchEnvironment);

namespace {

// Every test gets a fresh server, so request counts and queued replies do not carry over. The
// endpoints made here trust that server's own CA, without which the handshake would fail before
// any reply is read.
struct Giphy : ::testing::Test {
  FakeHttpsServer server;

  // An empty base stands for the fixture's server, since a default argument cannot name a member.
  // The web base is a made-up host, which lets tests tell links built from it apart from links
  // found in the reply.
  GiphyEndpoint endpoint(std::string base = "", std::chrono::milliseconds timeout = 30s) {
    return GiphyEndpoint{base.empty() ? server.base_url() : base, "https://giphy.example", timeout,
                         server.ca_file().string()};
  }
  GiphyProvider provider(std::optional<std::string> key = kKey) { return GiphyProvider(key, nullptr, endpoint()); }

  // The error text of a search answered by `reply`.
  std::string search_error(ScriptedReply reply, GiphyProvider p) {
    server.enqueue(std::move(reply));
    auto r = p.search("cats", std::nullopt, std::nullopt, ExternalContentType::Gifs);
    return r ? "<ok>" : seen(r.error());
  }
  std::string search_error(ScriptedReply reply) { return search_error(std::move(reply), provider()); }
  std::string url(const std::string& path) { return server.url(path); }
  // The expected address has no query, because the query would carry the key.
  std::string decoding(const std::string& path = "/v1/gifs/search") {
    return "error decoding response body for url (" + url(path) + ")";
  }
};

ScriptedReply empty_page() { return ScriptedReply::json(200, R"({"data":[]})"); }

}  // namespace

TEST_F(Giphy, RequestLinesKeepThePairOrderAndTheKeyLast) {
  // One default reply serves all the requests below; what matters is what was sent.
  server.set_default(empty_page());
  const std::string k = "&api_key=" + kKey;
  auto p = provider();
  ASSERT_TRUE(p.search(" cats ", std::nullopt, std::nullopt, ExternalContentType::Gifs));
  ASSERT_TRUE(p.search("", 10, "50", ExternalContentType::Stickers));
  ASSERT_TRUE(p.search("caf\xc3\xa9 & co+1", 0, std::nullopt, ExternalContentType::Gifs));
  ASSERT_TRUE(p.trending(std::nullopt, std::nullopt, ExternalContentType::Gifs));
  ASSERT_TRUE(p.trending(1, "+5", ExternalContentType::Stickers));
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 5u);
  // The blanks around "cats" are sent, not trimmed, each as a plus sign. A real plus therefore has
  // to be escaped as %2B, and an ampersand as %26 so that it does not start another pair, as the
  // third request shows.
  EXPECT_EQ(reqs[0].target, "/v1/gifs/search?q=+cats+&limit=25&offset=0&rating=pg-13" + k);
  EXPECT_EQ(reqs[1].target, "/v1/stickers/search?q=&limit=10&offset=50&rating=pg-13" + k);
  EXPECT_EQ(reqs[2].target, "/v1/gifs/search?q=caf%C3%A9+%26+co%2B1&limit=0&offset=0&rating=pg-13" + k);
  EXPECT_EQ(reqs[3].target, "/v1/gifs/trending?limit=25&offset=0&rating=pg-13" + k);
  // The page token becomes the offset as a number, so "+5" is sent as 5.
  EXPECT_EQ(reqs[4].target, "/v1/stickers/trending?limit=1&offset=5&rating=pg-13" + k);
  // No Accept-Encoding is sent, so the client does not ask for a compressed body.
  for (const auto& r : reqs) {
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.header("accept"), "*/*");
    EXPECT_FALSE(r.header("user-agent"));
    EXPECT_FALSE(r.header("accept-encoding"));
  }
  // A key with blanks around it passes the guard and is sent as it is held.
  ASSERT_TRUE(provider("  " + kKey + " ").trending(std::nullopt, std::nullopt, ExternalContentType::Gifs));
  EXPECT_EQ(server.requests().back().query, "limit=25&offset=0&rating=pg-13&api_key=++" + kKey + "+");
}

TEST_F(Giphy, LimitsAndOffsetsFromThePageToken) {
  server.set_default(empty_page());
  auto p = provider();
  // A missing limit becomes 25, anything above 50 becomes 50, and 0 stays 0. The token must be a
  // decimal number of 32 bits as a whole: a sign of plus and leading zeros are accepted, while
  // letters, a minus, blanks or 4294967296, one past the largest value, give offset 0 instead of
  // an error.
  struct Case {
    std::optional<std::uint32_t> limit;
    std::optional<std::string> token;
    const char* sent;  // "limit=…&offset=…"
  } cases[] = {
      {std::nullopt, std::nullopt, "limit=25&offset=0"}, {0u, "", "limit=0&offset=0"},
      {50u, "abc", "limit=50&offset=0"},                 {51u, "-1", "limit=50&offset=0"},
      {4294967295u, "+", "limit=50&offset=0"},           {1u, "4294967296", "limit=1&offset=0"},
      {1u, " 50", "limit=1&offset=0"},                   {1u, "50 ", "limit=1&offset=0"},
      {1u, "50", "limit=1&offset=50"},                   {1u, "+50", "limit=1&offset=50"},
      {1u, "0050", "limit=1&offset=50"},                 {1u, "4294967295", "limit=1&offset=4294967295"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(p.trending(c.limit, c.token, ExternalContentType::Gifs));
    EXPECT_EQ(server.requests().back().query, std::string(c.sent) + "&rating=pg-13&api_key=" + kKey)
        << c.token.value_or("<none>");
  }
}

TEST_F(Giphy, WithoutAUsableKeyNothingIsSent) {
  // The last key is a space, a tab and U+3000, an ideographic space: a key of nothing but Unicode
  // blanks counts as missing.
  for (std::optional<std::string> key : {std::optional<std::string>(), std::optional<std::string>(""),
                                         std::optional<std::string>(" \t\xe3\x80\x80")}) {
    GiphyProvider p(key, nullptr, endpoint());
    EXPECT_FALSE(p.is_configured());
    EXPECT_EQ(seen(p.search("cats", 1, std::nullopt, ExternalContentType::Gifs).error()), kGiphyKeyRequired);
    EXPECT_EQ(seen(p.trending(1, std::nullopt, ExternalContentType::Stickers).error()), kGiphyKeyRequired);
    EXPECT_EQ(seen(p.get_by_id("x").error()), kGiphyKeyRequired);
  }
  // The server was up and reachable the whole time, so zero requests means the guard acted before
  // sending.
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(Giphy, StatusAndDecodingFailures) {
  const std::string err = "Giphy API error (";
  // Announces 1000 bytes but sends a few, so reading the body fails. With an error status the
  // status is still reported, with an empty body; with status 200 the same fault is a decoding
  // error.
  ScriptedReply short_500 = ScriptedReply::text(500, "partial");
  short_500.content_length = 1000;
  ScriptedReply short_200 = ScriptedReply::json(200, R"({"data":[]})");
  short_200.content_length = 1000;
  // Any 2xx status goes on to decoding, so 299 with a good body succeeds and 204 without one fails
  // there. A single item without an id spoils its whole page, and a byte order mark is not
  // skipped. In error bodies invalid UTF-8 is replaced: FF and FE give one replacement character
  // each, the cut-off pair E2 82 gives one together.
  struct Case {
    ScriptedReply reply;
    std::string want;
  } cases[] = {
      {ScriptedReply::json(429, R"({"message":"API rate limit exceeded"})"),
       err + R"(429 Too Many Requests): {"message":"API rate limit exceeded"})"},
      {ScriptedReply::text(599, "odd"), err + "599 <unknown status code>): odd"},
      {short_500, err + "500 Internal Server Error): "},
      {ScriptedReply::text(300, "choose"), err + "300 Multiple Choices): choose"},
      {ScriptedReply::text(404, "bad \xff\xfe bytes \xe2\x82"), err + "404 Not Found): bad \xef\xbf\xbd\xef\xbf\xbd bytes \xef\xbf\xbd"},
      {ScriptedReply::json(299, R"({"data":[]})"), "<ok>"},
      {ScriptedReply::json(200, ""), decoding()},
      {ScriptedReply::json(204, ""), decoding()},
      {ScriptedReply::json(200, "\xEF\xBB\xBF{}"), decoding()},
      {ScriptedReply::json(200, R"({"data":[{"id":"a"},{"title":"no id"}]})"), decoding()},
      {ScriptedReply::json(200, "<html>busy</html>"), decoding()},
      {short_200, decoding()},
  };
  for (auto& c : cases) EXPECT_EQ(search_error(c.reply), c.want);
}

TEST_F(Giphy, ErrorBodiesAreCutAndNeverCarryTheKey) {
  // Some services echo the request back; the key must not come with it.
  const std::string echo = "bad key " + kKey + " in /v1/gifs/search?api_key=" + kKey + "&x=1";
  // Both places are masked, the bare key and the one in the address, while the text around them
  // stays readable.
  EXPECT_EQ(search_error(ScriptedReply::text(401, echo)),
            "Giphy API error (401 Unauthorized): bad key *** in /v1/gifs/search?api_key=***&x=1");
  ASSERT_TRUE(lk::log::redact("x " + kKey).find(kKey) == std::string::npos) << "the key is a log secret";

  const std::string prefix = "Giphy API error (429 Too Many Requests): ";
  // The first byte of é would be the last one within the limit and its second byte falls outside.
  // The whole character is dropped, leaving one byte less than the limit instead of half a
  // character.
  std::string big(kGiphyErrorBodyLimit - 1, 'a');
  big += "\xc3\xa9 and much more";  // a two-byte character across the cut
  std::string text = search_error(ScriptedReply::text(429, big));
  EXPECT_EQ(text, prefix + std::string(kGiphyErrorBodyLimit - 1, 'a'));
  // With one-byte characters the cut falls exactly on the limit.
  text = search_error(ScriptedReply::text(429, std::string(3 * kGiphyErrorBodyLimit, 'b')));
  EXPECT_EQ(text, prefix + std::string(kGiphyErrorBodyLimit, 'b'));
}

TEST_F(Giphy, ListBodiesAboveTheLimitFailToDecode) {
  GiphyProvider patient(kKey, nullptr, endpoint("", 120s));  // 16 MiB on a busy machine
  std::string fits = R"({"data":[]})";
  // Trailing blanks are valid JSON, so the padded body differs from an empty page in size alone.
  // At exactly the limit it is accepted; one more blank makes it fail.
  fits.resize(kGiphyBodyLimit, ' ');
  EXPECT_EQ(search_error(ScriptedReply::json(200, fits), patient), "<ok>");
  fits.push_back(' ');
  EXPECT_EQ(search_error(ScriptedReply::json(200, fits), patient), decoding());
}

TEST_F(Giphy, TransportFailuresNameTheAddressWithoutItsQuery) {
  const int closed = FakeHttpsServer::closed_port();
  const std::string closed_base = "https://127.0.0.1:" + std::to_string(closed);
  // Nothing listens on this port, so the connection is refused. The search had a query, a limit
  // and an offset, none of which may show in the message.
  auto refused = GiphyProvider(kKey, nullptr, endpoint(closed_base)).search("cats", 1, "5", ExternalContentType::Gifs);
  EXPECT_EQ(seen(refused.error()), "error sending request for url (" + closed_base + "/v1/gifs/search)");

  // Untrusted certificate: a provider that trusts only another CA.
  FakeHttpsServer other;
  GiphyEndpoint e = endpoint();
  e.extra_ca_file = other.ca_file().string();
  GiphyProvider stranger(kKey, nullptr, e);
  EXPECT_EQ(seen(stranger.trending(1, std::nullopt, ExternalContentType::Gifs).error()),
            "error sending request for url (" + url("/v1/gifs/trending") + ")");
  // Without the extra CA file the test server's certificate has no trusted issuer.
  GiphyEndpoint no_ca = endpoint();
  no_ca.extra_ca_file.clear();
  EXPECT_EQ(seen(GiphyProvider(kKey, nullptr, no_ca).trending(1, std::nullopt, ExternalContentType::Gifs).error()),
            "error sending request for url (" + url("/v1/gifs/trending") + ")");
  // Each failure so far came before the request was written, so no address with the key in it
  // reached the server.
  EXPECT_EQ(server.request_count(), 0u);

  // Time-out before the head, and while the body is read.
  // (The limit leaves room for a slow handshake on a busy machine or under
  // the sanitizers; the stalls outlast it by far.)
  GiphyProvider quick(kKey, nullptr, endpoint("", 5s));
  ScriptedReply stall = empty_page();
  stall.stall_before_head = 60s;
  // No status has arrived when the time runs out, so this counts as a failure to send.
  EXPECT_EQ(search_error(stall, quick), "error sending request for url (" + url("/v1/gifs/search") + ")");
  // Clears the first stall so that the time-out now falls within the body. The status is known by
  // then, and the failure becomes one of decoding.
  stall.stall_before_head = 0ms;
  stall.stall_after_head = 60s;
  EXPECT_EQ(search_error(stall, quick), decoding());
  ScriptedReply stall_500 = ScriptedReply::text(500, "late");
  stall_500.stall_after_head = 60s;
  // For an error status, a body that does not arrive in time is left out and the status still
  // reported.
  EXPECT_EQ(search_error(stall_500, quick), "Giphy API error (500 Internal Server Error): ");
}

TEST_F(Giphy, RedirectsAndTheProtocolOfTheBase) {
  // Ten redirects are followed, the eleventh fails.
  server.enqueue_redirects(10, empty_page());
  ASSERT_TRUE(provider().trending(1, std::nullopt, ExternalContentType::Gifs));
  // One redirect more than is allowed. The good page at its end must not be reached.
  server.enqueue_redirects(11, empty_page());
  auto r = provider().trending(1, std::nullopt, ExternalContentType::Gifs);
  EXPECT_EQ(seen(r.error()), "error following redirect for url (" + url("/v1/gifs/trending") + ")");

  // Plain http only to this machine; elsewhere it is refused unsent.
  FakeHttpsServer plain(FakeHttpsServer::Options{false, {}, {}});
  plain.set_default(empty_page());
  ASSERT_TRUE(GiphyProvider(kKey, nullptr, endpoint(plain.base_url())).trending(1, std::nullopt,
                                                                                 ExternalContentType::Gifs));
  // The count shows that the request really went over plain http to this server.
  EXPECT_EQ(plain.request_count(), 1u);
  // The wording matters: a failed connection would read "error sending request", while "builder
  // error" shows that the address was rejected before anything was tried.
  r = GiphyProvider(kKey, nullptr, endpoint("http://api.giphy.example")).trending(1, std::nullopt,
                                                                                 ExternalContentType::Gifs);
  EXPECT_EQ(seen(r.error()), "builder error for url (http://api.giphy.example/v1/gifs/trending)");
}

TEST_F(Giphy, PagesAndTheirNextPageTokens) {
  auto p = provider();
  const std::string one = R"("data":[{"id":"a"}])";
  // The token is offset plus count, here 100 + 25 = 125, given when the page holds items and
  // claims some. A missing or null pagination leaves the total null, while an empty object gives
  // 0. The largest offset is 4294967295: 4294967285 + 10 just reaches it, 4294967290 + 10 does not
  // fit and ends the paging.
  struct Case {
    std::string body;
    const char* total;
    const char* token;
  } cases[] = {
      {"{" + one + R"(,"pagination":{"total_count":120,"count":25,"offset":100}})", "120", "125"},
      {"{" + one + R"(,"pagination":{"total_count":3,"count":1,"offset":0}})", "3", "1"},
      {"{" + one + "}", "null", "null"},
      {"{" + one + R"(,"pagination":null})", "null", "null"},
      // An empty page, or one that claims no items, gives no token …
      {R"({"pagination":{}})", "0", "null"},
      {R"({"data":[],"pagination":{"total_count":5,"count":0,"offset":5}})", "5", "null"},
      {R"({"pagination":{"total_count":9,"count":2,"offset":0}})", "9", "null"},
      {"{" + one + R"(,"pagination":{"total_count":9,"count":0,"offset":4}})", "9", "null"},
      // … and neither does a sum beyond the last offset.
      {"{" + one + R"(,"pagination":{"count":10,"offset":4294967290}})", "0", "null"},
      {"{" + one + R"(,"pagination":{"count":10,"offset":4294967285}})", "0", "\"4294967295\""},
  };
  for (const auto& c : cases) {
    server.enqueue(ScriptedReply::json(200, c.body));
    auto r = p.search("q", std::nullopt, std::nullopt, ExternalContentType::Gifs);
    ASSERT_TRUE(r) << seen(r.error());
    const std::string json = external_search_result_response(*r);
    // Compares the end of the reply alone, which relies on the total and the token being its last
    // two fields. A token goes out as a JSON string, so quotes are added unless it is null or
    // already has them in the table.
    const std::string tail = std::string(R"("total_count":)") + c.total + R"(,"next_page_token":)" +
                             (std::string(c.token) == "null" || c.token[0] == '"' ? c.token
                                                                                   : "\"" + std::string(c.token) + "\"") +
                             "}";
    EXPECT_EQ(json.substr(json.size() - tail.size()), tail) << c.body;
  }
}

TEST_F(Giphy, ARealisticPageMapsItsItems) {
  server.enqueue(ScriptedReply::json(200, giphy_test::data_file("search_page.json")));
  auto r = provider().search("cats", 2, std::nullopt, ExternalContentType::Gifs);
  ASSERT_TRUE(r) << seen(r.error());
  ASSERT_EQ(r->items.size(), 2u);
  const auto& a = r->items[0];
  EXPECT_EQ(a.external_id, "xT9IgG50Fb7Mi0prBC");
  EXPECT_EQ(a.gif_url, "https://media3.giphy.com/media/xT9IgG50Fb7Mi0prBC/giphy.gif?cid=5e2147a1ab3f&rid=giphy.gif&ct=g");
  EXPECT_EQ(a.preview_url,
            "https://media3.giphy.com/media/xT9IgG50Fb7Mi0prBC/200w_s.gif?cid=5e2147a1ab3f&rid=200w_s.gif&ct=g");
  EXPECT_EQ(a.width, 480u);
  EXPECT_EQ(a.height, 270u);
  const auto& b = r->items[1];
  EXPECT_EQ(b.title, "Untitled GIF");
  EXPECT_EQ(b.width, 250u);
  EXPECT_EQ(b.height, std::nullopt);
  EXPECT_EQ(b.source_url, "https://giphy.example/gifs/sticker-wave-3o7TKSjRrfIPjeiVyM");
  EXPECT_EQ(r->total_count, 4021u);
  // The token travels as text, ready to be passed back as the page token of the next search.
  EXPECT_EQ(r->next_page_token, "2");
  EXPECT_EQ(r->query, "cats");
}

TEST_F(Giphy, SingleItemsByTheirId) {
  auto p = provider();
  server.enqueue(ScriptedReply::text(404, "no such gif"));
  EXPECT_EQ(seen(p.get_by_id("a/b c?").error()), "Giphy API error (404 Not Found): no such gif");
  // In the path a blank is %20, not the plus sign used in a query. Slash and question mark are
  // escaped too, so that an id stays one path segment and cannot begin a query of its own.
  EXPECT_EQ(server.requests().back().target, "/v1/gifs/a%2Fb%20c%3F?api_key=" + kKey);

  // The saved file holds a bare item, so it is wrapped in the "data" object of a reply by id.
  server.enqueue(ScriptedReply::json(200, R"({"data":)" + giphy_test::data_file("giphy_item_full.json") + "}"));
  auto item = p.get_by_id("xT9IgG50Fb7Mi0prBC");
  ASSERT_TRUE(item) << seen(item.error());
  EXPECT_EQ(item->title, "Cat Kitten GIF by Cats Of Example");
  EXPECT_EQ(item->width, 480u);
  EXPECT_EQ(item->provider, "giphy");

  // A single item must be there: missing, null or a list are all decoding errors, whereas a search
  // reply without "data" is an empty page.
  for (const char* body : {"{}", R"({"data":null})", R"({"data":[]})"}) {
    server.enqueue(ScriptedReply::json(200, body));
    EXPECT_EQ(seen(p.get_by_id("x").error()), decoding("/v1/gifs/x")) << body;
  }
}

TEST(GiphyEndpointConfig, FromTheEnvironmentWithTheBaseChecked) {
  // Clears what the surrounding shell may have set, so that the defaults can be checked.
  for (const char* v : {"LOOPKEEP_GIPHY_API_BASE", "LOOPKEEP_GIPHY_WEB_BASE", "LOOPKEEP_GIPHY_TIMEOUT_MS",
                        "LOOPKEEP_EXTRA_CA_FILE"})
    ::unsetenv(v);
  GiphyEndpoint d = GiphyEndpoint::from_config();
  EXPECT_EQ(d.api_base, "https://api.giphy.com");
  EXPECT_EQ(d.web_base, "https://giphy.com");
  EXPECT_EQ(d.timeout, 15000ms);
  EXPECT_EQ(d.extra_ca_file, "");

  // Picks the refusals out of the recorded log texts; rfind with position 0 tests for a prefix.
  auto refusals = [] {
    std::vector<std::string> out;
    for (const auto& t : giphy_test::KeyWatch::get().texts())
      if (t.rfind("[GiphyProvider] Refusing", 0) == 0) out.push_back(t);
    return out;
  };
  // The record may already hold refusals from earlier tests, so the checks compare against this
  // count.
  const auto before = refusals().size();
  ::setenv("LOOPKEEP_GIPHY_API_BASE", " http://127.0.0.1:8080/ ", 1);
  ::setenv("LOOPKEEP_GIPHY_WEB_BASE", "https://web.example//", 1);
  ::setenv("LOOPKEEP_GIPHY_TIMEOUT_MS", "250", 1);
  ::setenv("LOOPKEEP_EXTRA_CA_FILE", "/tmp/ca.pem", 1);
  GiphyEndpoint e = GiphyEndpoint::from_config();
  // Blanks around the value and trailing slashes are removed, even two of them, so that a path can
  // be appended directly. Plain http passes without a refusal because the host is this machine.
  EXPECT_EQ(e.api_base, "http://127.0.0.1:8080");
  EXPECT_EQ(e.web_base, "https://web.example");
  EXPECT_EQ(e.timeout, 250ms);
  EXPECT_EQ(e.extra_ca_file, "/tmp/ca.pem");
  EXPECT_EQ(refusals().size(), before);
  ::setenv("LOOPKEEP_GIPHY_API_BASE", "http://api.example.com", 1);
  ::setenv("LOOPKEEP_GIPHY_TIMEOUT_MS", "soon", 1);
  e = GiphyEndpoint::from_config();
  // A time-out that is not a number falls back to the default.
  EXPECT_EQ(e.timeout, 15000ms);
  // Has to be an ASSERT, because back() on an empty list below would be undefined.
  ASSERT_EQ(refusals().size(), before + 1);
  EXPECT_EQ(refusals().back(),
            "[GiphyProvider] Refusing the GIPHY API base http://api.example.com: it must use https (plain http only "
            "to this machine)");
  // The environment belongs to the whole process, so values left here would reach tests that run
  // later.
  for (const char* v : {"LOOPKEEP_GIPHY_API_BASE", "LOOPKEEP_GIPHY_WEB_BASE", "LOOPKEEP_GIPHY_TIMEOUT_MS",
                        "LOOPKEEP_EXTRA_CA_FILE"})
    ::unsetenv(v);
}
