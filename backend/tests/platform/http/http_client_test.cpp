#include "platform/http/http_client.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "fake_https_server.hpp"
#include "platform/http/url.hpp"

using namespace lk::http;
using lk::test::FakeHttpsServer;
using lk::test::ScriptedReply;
using namespace std::chrono_literals;

namespace {

Client trusting(const FakeHttpsServer& s) { return Client(ClientOptions{s.ca_file().string(), {}, {}}); }

Request get(std::string url) {
  Request r;
  r.url = std::move(url);
  return r;
}

}  // namespace

TEST(HttpUrl, FormEncodingMatchesTheUrlStandard) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {" cats ", "+cats+"},         {"a*b-c.d_e", "a*b-c.d_e"}, {"~!'()", "%7E%21%27%28%29"},
      {"a+b&c=d", "a%2Bb%26c%3Dd"}, {"\xc3\xa9", "%C3%A9"},      {"/?#%", "%2F%3F%23%25"},
      {"", ""},                     {"\t\n", "%09%0A"},
  };
  for (const auto& c : cases) EXPECT_EQ(form_encode({{"q", c.in}}), std::string("q=") + c.out) << c.in;
  EXPECT_EQ(form_encode({{"q", "x"}, {"limit", "25"}, {"a b", ""}}), "q=x&limit=25&a+b=");
}

TEST(HttpUrl, PathSegmentsLoopbackHostsAndStatusTexts) {
  EXPECT_EQ(percent_encode_path_segment("abc-_.~!$&'()*+,;=:@"), "abc-_.~!$&'()*+,;=:@");
  EXPECT_EQ(percent_encode_path_segment("a/b?c#d e%f\"<>`{}"), "a%2Fb%3Fc%23d%20e%25f%22%3C%3E%60%7B%7D");
  EXPECT_EQ(percent_encode_path_segment("\xc3\xa9\x7f\x01"), "%C3%A9%7F%01");

  for (const char* h : {"127.0.0.1", "127.255.1.2", "localhost", "LocalHost", "::1", "[::1]"})
    EXPECT_TRUE(is_loopback_host(h)) << h;
  for (const char* h : {"128.0.0.1", "127.0.0", "127.0.0.1.5", "127.0.0.256", "localhost.example.com", "example.com",
                        "", "1127.0.0.1", "[::2]"})
    EXPECT_FALSE(is_loopback_host(h)) << h;

  struct Status {
    int code;
    const char* text;
  } statuses[] = {{200, "200 OK"},
                  {203, "203 Non Authoritative Information"},
                  {226, "226 IM Used"},
                  {306, "306 <unknown status code>"},
                  {404, "404 Not Found"},
                  {413, "413 Payload Too Large"},
                  {418, "418 I'm a teapot"},
                  {419, "419 <unknown status code>"},
                  {422, "422 Unprocessable Entity"},
                  {429, "429 Too Many Requests"},
                  {509, "509 <unknown status code>"},
                  {510, "510 Not Extended"},
                  {599, "599 <unknown status code>"}};
  for (const auto& s : statuses) EXPECT_EQ(status_text(s.code), s.text);
}

TEST(HttpUrl, AddressesInTextsLoseTheirQueryAndUserinfo) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"https://user:secret@host.example/a?key=1#f", "https://host.example/a"},
      {"https://user@host.example", "https://host.example"},
      {"https://a@b:c@host.example:8443/p@q", "https://host.example:8443/p@q"},  // "@" in the path stays
      {"https://host.example/p?x=a@b", "https://host.example/p"},
      {"https://u:p@host.example\\x/y", "https://host.example\\x/y"},
      {"file:///tmp/a@b", "file:///tmp/a@b"},
      {"not a url @ all", "not a url @ all"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(address_for_text(c.in), c.out) << c.in;
  EXPECT_EQ(error_text(ErrorKind::Request, "https://me:pw@127.0.0.1:9/x?k=1"),
            "error sending request for url (https://127.0.0.1:9/x)");
}

TEST(HttpClient, GetSendsTheDefaultHeadersAndTheQueryAsGiven) {
  FakeHttpsServer server;
  server.enqueue(ScriptedReply::json(200, R"({"ok":true})"));
  Request r = get(server.url("/v1/x?q=+cats+&limit=25&e=%C3%A9"));
  r.headers = {{"X-Extra", "one"}};
  auto res = trusting(server).send(r);
  ASSERT_TRUE(res) << res.error();
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, R"({"ok":true})");
  EXPECT_EQ(res->header("content-type"), "application/json");
  EXPECT_FALSE(res->body_error);
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "GET");
  EXPECT_EQ(reqs[0].path, "/v1/x");
  EXPECT_EQ(reqs[0].query, "q=+cats+&limit=25&e=%C3%A9");
  EXPECT_EQ(reqs[0].header("accept"), "*/*");
  EXPECT_EQ(reqs[0].header("x-extra"), "one");
  EXPECT_FALSE(reqs[0].header("user-agent"));
  EXPECT_FALSE(reqs[0].header("accept-encoding"));
}

TEST(HttpClient, PostSendsItsBodyAndHeadersWithoutWaitingForContinue) {
  FakeHttpsServer server;
  server.enqueue(ScriptedReply::text(201, "made"));
  Request r = get(server.url("/message"));
  r.method = "POST";
  r.body = std::string(5000, 'x');  // large enough that curl would ask for 100-continue
  r.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer t"}};
  auto res = trusting(server).send(r);
  ASSERT_TRUE(res) << res.error();
  EXPECT_EQ(res->status, 201);
  auto req = server.requests().at(0);
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.body, r.body);
  EXPECT_EQ(req.header("content-type"), "application/json");
  EXPECT_EQ(req.header("authorization"), "Bearer t");
  EXPECT_FALSE(req.header("expect"));
}

TEST(HttpClient, RedirectsAreFollowedUpToTheLimitOrNotAtAll) {
  FakeHttpsServer server;
  Client client = trusting(server);
  const std::string u = server.url("/start?k=secret");

  server.enqueue_redirects(3, ScriptedReply::text(200, "end"));
  Request r = get(u);
  r.redirects = Redirects::at_most(3);
  auto res = client.send(r);
  ASSERT_TRUE(res) << res.error();
  EXPECT_EQ(res->body, "end");
  EXPECT_EQ(res->redirects, 3);
  EXPECT_EQ(res->url, server.url("/hop/3"));
  EXPECT_EQ(server.request_count(), 4u);

  // One more than allowed fails, naming the first address without its query.
  // (The chain's last reply is left over; the next request takes it.)
  auto drain = [&] { EXPECT_EQ(client.send(get(server.url("/drain")))->body, "end"); };
  server.enqueue_redirects(4, ScriptedReply::text(200, "end"));
  res = client.send(r);
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error(), "error following redirect for url (" + server.url("/start") + ")");
  drain();

  // The default follows ten.
  server.enqueue_redirects(10, ScriptedReply::text(200, "end"));
  res = client.send(get(u));
  EXPECT_EQ(res->redirects, 10);
  server.enqueue_redirects(11, ScriptedReply::text(200, "end"));
  res = client.send(get(u));
  EXPECT_EQ(res.error(), "error following redirect for url (" + server.url("/start") + ")");
  drain();

  server.enqueue(ScriptedReply::redirect("/elsewhere", 301));
  r.redirects = Redirects::none();
  res = client.send(r);
  ASSERT_TRUE(res) << res.error();
  EXPECT_EQ(res->status, 301);
  EXPECT_EQ(res->header("location"), "/elsewhere");
}

TEST(HttpClient, RedirectsChangeMethodDropCredentialsAcrossOriginsAndKeepTheProtocolRule) {
  FakeHttpsServer a, b;
  // Both servers' CAs in one file, as a client with one extra CA file sees them.
  const auto both = a.ca_file().parent_path() / "both.pem";
  {
    std::string pem;
    for (const auto* s : {&a, &b}) {
      FILE* f = std::fopen(s->ca_file().c_str(), "rb");
      char buf[4096];
      std::size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) pem.append(buf, n);
      std::fclose(f);
    }
    FILE* f = std::fopen(both.c_str(), "wb");
    std::fwrite(pem.data(), 1, pem.size(), f);
    std::fclose(f);
  }
  Client client(ClientOptions{both.string(), {}, {}});

  a.enqueue(ScriptedReply::redirect(b.url("/landing"), 303));
  b.enqueue(ScriptedReply::text(200, "landed"));
  Request r = get(a.url("/form"));
  r.method = "POST";
  r.body = "x=1";
  r.headers = {{"Authorization", "Bearer t"}, {"Content-Type", "application/x-www-form-urlencoded"}, {"X-Keep", "k"}};
  auto res = client.send(r);
  ASSERT_TRUE(res) << res.error();
  EXPECT_EQ(res->body, "landed");
  auto landed = b.requests().at(0);
  EXPECT_EQ(landed.method, "GET");
  EXPECT_EQ(landed.body, "");
  EXPECT_FALSE(landed.header("authorization"));
  EXPECT_FALSE(landed.header("content-type"));
  EXPECT_EQ(landed.header("x-keep"), "k");

  // 307 keeps the method and body; the same origin keeps the credentials.
  a.enqueue(ScriptedReply::redirect("/again", 307));
  a.enqueue(ScriptedReply::text(200, "kept"));
  res = client.send(r);
  ASSERT_TRUE(res) << res.error();
  auto again = a.requests().back();
  EXPECT_EQ(again.path, "/again");
  EXPECT_EQ(again.method, "POST");
  EXPECT_EQ(again.body, "x=1");
  EXPECT_EQ(again.header("authorization"), "Bearer t");

  // A redirect to plain http off the loopback is refused without a request.
  a.enqueue(ScriptedReply::redirect("http://example.invalid/x"));
  Request g = get(a.url("/x"));
  g.protocols = Protocols::HttpsOrLoopbackHttp;
  res = client.send(g);
  EXPECT_EQ(res.error(), "error following redirect for url (" + a.url("/x") + ")");
}

TEST(HttpClient, ProtocolRulesAndMalformedRequestsAreBuilderErrors) {
  FakeHttpsServer plain(FakeHttpsServer::Options{false, {}, {}});
  plain.set_default(ScriptedReply::text(200, "plain"));
  Client client;
  struct Case {
    std::string url;
    Protocols protocols;
    const char* error;  // nullptr: it works
  } cases[] = {
      {plain.url("/p?x=1"), Protocols::HttpsOrLoopbackHttp, nullptr},
      {plain.url("/p?x=1"), Protocols::HttpOrHttps, nullptr},
      {plain.url("/p?x=1"), Protocols::HttpsOnly, "builder error for url (http://127.0.0.1:PORT/p)"},
      {"http://example.invalid/p?api_key=secret", Protocols::HttpsOrLoopbackHttp,
       "builder error for url (http://example.invalid/p)"},
      {"ftp://127.0.0.1/file", Protocols::HttpOrHttps, "builder error for url (ftp://127.0.0.1/file)"},
      {"ftp://me:pw@127.0.0.1/file", Protocols::HttpOrHttps, "builder error for url (ftp://127.0.0.1/file)"},
      {"file:///etc/passwd", Protocols::HttpOrHttps, "builder error"},
      {"not a url", Protocols::HttpOrHttps, "builder error"},
      {"", Protocols::HttpOrHttps, "builder error"},
  };
  for (const auto& c : cases) {
    Request r = get(c.url);
    r.protocols = c.protocols;
    auto res = client.send(r);
    if (!c.error) {
      ASSERT_TRUE(res) << c.url << ": " << res.error();
      EXPECT_EQ(res->body, "plain");
      continue;
    }
    std::string want = c.error;
    if (auto p = want.find("PORT"); p != std::string::npos) want.replace(p, 4, std::to_string(plain.port()));
    EXPECT_EQ(res.error(), want) << c.url;
  }
  EXPECT_EQ(plain.request_count(), 2u);

  Request bad = get(plain.url("/h"));
  bad.protocols = Protocols::HttpOrHttps;
  bad.headers = {{"X-Bad", "a\r\nInjected: 1"}};
  EXPECT_EQ(client.send(bad).error(), "builder error for url (" + plain.url("/h") + ")");
  bad.headers = {{"Bad Name", "v"}};
  EXPECT_EQ(client.send(bad).error(), "builder error for url (" + plain.url("/h") + ")");
  EXPECT_EQ(plain.request_count(), 2u);
}

TEST(HttpClient, TransportFailuresBeforeTheHeadAreSendErrors) {
  FakeHttpsServer server;
  Client client = trusting(server);
  const std::string want = "error sending request for url (" + server.url("/v") + ")";

  // Nothing listening.
  const std::string closed = "https://127.0.0.1:" + std::to_string(FakeHttpsServer::closed_port()) + "/v?k=1";
  EXPECT_EQ(client.send(get(closed)).error(), "error sending request for url (" + closed.substr(0, closed.find('?')) + ")");

  // A certificate from a CA the client does not trust.
  FakeHttpsServer stranger;
  stranger.set_default(ScriptedReply::text(200, "hello"));
  EXPECT_EQ(client.send(get(stranger.url("/v"))).error(), "error sending request for url (" + stranger.url("/v") + ")");
  EXPECT_EQ(Client().send(get(stranger.url("/v"))).error(),
            "error sending request for url (" + stranger.url("/v") + ")");
  EXPECT_EQ(stranger.request_count(), 0u);

  // The connection closes without an answer.
  ScriptedReply drop;
  drop.drop_connection = true;
  server.enqueue(drop);
  EXPECT_EQ(client.send(get(server.url("/v"))).error(), want);

  // The head does not come before the time-out.
  ScriptedReply slow = ScriptedReply::text(200, "late");
  slow.stall_before_head = 60s;
  server.enqueue(slow);
  Request r = get(server.url("/v?k=1"));
  r.total_timeout = 300ms;
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(client.send(r).error(), want);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 30s);
}

TEST(HttpClient, BodyFailuresComeBackWithTheResponse) {
  FakeHttpsServer server;
  Client client = trusting(server);
  const std::string want = "request or response body error for url (" + server.url("/b") + ")";

  ScriptedReply short_body = ScriptedReply::text(200, "half");
  short_body.content_length = 100;
  server.enqueue(short_body);
  auto res = client.send(get(server.url("/b")));
  ASSERT_TRUE(res) << res.error();
  EXPECT_EQ(res->status, 200);
  ASSERT_TRUE(res->body_error);
  EXPECT_EQ(res->body_error->kind, ErrorKind::Body);
  EXPECT_EQ(res->body_error->text, want);

  // The total time-out runs out while the body is read.
  // (The limits leave room for a slow handshake on a busy machine.)
  ScriptedReply stall = ScriptedReply::text(500, "later");
  stall.stall_after_head = 60s;
  server.enqueue(stall);
  Request r = get(server.url("/b?q=1"));
  r.total_timeout = 5s;
  res = client.send(r);
  ASSERT_TRUE(res) << res.error();
  EXPECT_EQ(res->status, 500);
  ASSERT_TRUE(res->body_error);
  EXPECT_EQ(res->body_error->text, want);

  // So does the stall time-out, without a total one.
  server.enqueue(stall);
  r.total_timeout.reset();
  r.stall_timeout = 5s;
  const auto t0 = std::chrono::steady_clock::now();
  res = client.send(r);
  ASSERT_TRUE(res) << res.error();
  ASSERT_TRUE(res->body_error);
  EXPECT_EQ(res->body_error->kind, ErrorKind::Body);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 30s);
}

TEST(HttpClient, BodyPlansLimitTruncateSkipOrStreamToADescriptor) {
  FakeHttpsServer server;
  Client client = trusting(server);
  const std::string big(100000, 'b');
  server.set_default(ScriptedReply::text(200, big));

  Request r = get(server.url("/big"));
  r.body_plan.limit = 1000;
  auto res = client.send(r);
  ASSERT_TRUE(res) << res.error();
  ASSERT_TRUE(res->body_error);
  EXPECT_EQ(res->body_error->kind, ErrorKind::TooLarge);
  EXPECT_EQ(res->body_error->text, "response body too large for url (" + server.url("/big") + ")");

  r.body_plan.limit = big.size();  // exactly the limit is fine
  res = client.send(r);
  EXPECT_FALSE(res->body_error);
  EXPECT_EQ(res->body, big);

  r.body_plan.limit = 4096;
  r.body_plan.truncate = true;
  res = client.send(r);
  EXPECT_FALSE(res->body_error);
  EXPECT_TRUE(res->truncated);
  EXPECT_EQ(res->body, big.substr(0, 4096));

  // A plan per status: error bodies cut short, success bodies whole.
  server.enqueue(ScriptedReply::text(429, big));
  r.body_plan = {};
  r.on_head = [](int status, const Headers&) {
    BodyPlan p;
    if (status >= 300) {
      p.limit = 10;
      p.truncate = true;
    }
    return p;
  };
  res = client.send(r);
  EXPECT_EQ(res->status, 429);
  EXPECT_EQ(res->body, big.substr(0, 10));
  res = client.send(r);
  EXPECT_EQ(res->body, big);
  r.on_head = nullptr;

  r.body_plan.read = false;
  res = client.send(r);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "");
  EXPECT_FALSE(res->body_error);

  char path[] = "/tmp/lk-http-body-XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  r.body_plan = {};
  r.body_plan.fd = fd;
  res = client.send(r);
  EXPECT_FALSE(res->body_error);
  EXPECT_EQ(res->body, "");
  EXPECT_EQ(res->body_bytes, big.size());
  EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), static_cast<off_t>(big.size()));
  ::close(fd);
  const int ro = ::open(path, O_RDONLY);
  r.body_plan.fd = ro;
  res = client.send(r);
  ASSERT_TRUE(res->body_error);
  EXPECT_EQ(res->body_error->kind, ErrorKind::Write);
  EXPECT_EQ(res->body_error->text, "error writing response body for url (" + server.url("/big") + ")");
  ::close(ro);
  ::unlink(path);
}

// A body whose stated length is over the limit is refused once the head is
// in: each of these bodies stalls for a minute after its head, so reading
// any of it would end in a body error (or a minute later) instead.
TEST(HttpClient, AStatedLengthOverTheLimitIsRefusedWithTheHead) {
  FakeHttpsServer server;
  Client client = trusting(server);
  auto stalled = [](std::size_t stated) {
    ScriptedReply r = ScriptedReply::text(200, "x");
    r.content_length = stated;
    r.stall_after_head = 60s;
    return r;
  };
  auto chunked = [](const std::string& data) { return ScriptedReply::chunked(200, data); };
  struct Case {
    const char* what;
    ScriptedReply reply;
    std::string method = "GET";
    std::optional<ErrorKind> error;
    std::optional<std::uint64_t> bytes;  // received; unchecked when none
  } cases[] = {
      {"stated over the limit", stalled(std::size_t{1} << 31), "GET", ErrorKind::TooLarge, 0},
      {"stated one byte over", stalled(1001), "GET", ErrorKind::TooLarge, 0},
      {"stated at the limit, sent whole", ScriptedReply::text(200, std::string(1000, 'a')), "GET", std::nullopt, 1000},
      // Without a stated length the limit holds as the body arrives.
      {"chunked over the limit", chunked(std::string(1001, 'c')), "GET", ErrorKind::TooLarge, std::nullopt},
      {"chunked at the limit", chunked(std::string(1000, 'c')), "GET", std::nullopt, 1000},
      // A HEAD response states the length of a body it never sends.
      {"head of a large body", [] {
         ScriptedReply r = ScriptedReply::text(200, "");
         r.content_length = std::size_t{1} << 31;
         return r;
       }(), "HEAD", std::nullopt, 0},
  };
  for (auto& c : cases) {
    server.enqueue(c.reply);
    Request r = get(server.url("/len"));
    r.method = c.method;
    r.body_plan.limit = 1000;
    auto res = client.send(r);
    ASSERT_TRUE(res) << c.what << ": " << res.error();
    EXPECT_EQ(res->status, 200) << c.what;
    EXPECT_EQ(res->body_error ? std::optional(res->body_error->kind) : std::nullopt, c.error) << c.what;
    if (c.bytes) {
      EXPECT_EQ(res->body_bytes, *c.bytes) << c.what;
    }
  }
}

// A request that sets no limit of its own takes at most 1 MiB of body,
// stated or not; success_body reads a 2xx body up to its limit and no
// other body at all.
TEST(HttpClient, WithoutALimitOfItsOwnABodyIsHeldToOneMebibyte) {
  FakeHttpsServer server;
  Client client = trusting(server);
  const std::string cap(BodyPlan::kDefaultLimit, 'm');
  struct Case {
    const char* what;
    ScriptedReply reply;
    std::function<BodyPlan(int, const Headers&)> on_head;
    std::optional<ErrorKind> error;
    std::optional<std::uint64_t> bytes;  // received; unchecked when none
  } cases[] = {
      {"at the default", ScriptedReply::text(200, cap), nullptr, std::nullopt, cap.size()},
      {"over the default", ScriptedReply::text(200, cap + "m"), nullptr, ErrorKind::TooLarge, 0},
      {"over the default, no length", ScriptedReply::chunked(200, cap + "m"), nullptr, ErrorKind::TooLarge,
       std::nullopt},
      {"a limit of its own", ScriptedReply::text(200, cap + "m"), success_body(cap.size() + 1), std::nullopt,
       cap.size() + 1},
      {"over a limit of its own", ScriptedReply::text(200, "12345"), success_body(4), ErrorKind::TooLarge, 0},
      {"no success, no body", ScriptedReply::text(404, cap + "m"), success_body(4), std::nullopt, 0},
  };
  for (auto& c : cases) {
    server.enqueue(c.reply);
    Request r = get(server.url("/cap"));
    r.on_head = c.on_head;
    auto res = client.send(r);
    ASSERT_TRUE(res) << c.what << ": " << res.error();
    EXPECT_EQ(res->body_error ? std::optional(res->body_error->kind) : std::nullopt, c.error) << c.what;
    if (c.bytes) {
      EXPECT_EQ(res->body_bytes, *c.bytes) << c.what;
    }
    EXPECT_LE(res->body.size(), BodyPlan::kDefaultLimit + 1) << c.what;
  }
}

TEST(HttpClient, AnAbandonedRequestEndsAndOneClientServesManyThreads) {
  FakeHttpsServer server;
  Client client = trusting(server);
  ScriptedReply held = ScriptedReply::text(200, "held");
  held.hold = true;
  server.enqueue(held);
  std::atomic<bool> cancel{false};
  Request r = get(server.url("/held"));
  r.cancel = &cancel;
  auto fut = std::async(std::launch::async, [&] { return client.send(r); });
  ASSERT_TRUE(server.wait_for_requests(1));
  cancel = true;
  ASSERT_EQ(fut.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(fut.get().error(), "error sending request for url (" + server.url("/held") + ")");

  server.set_handler([](const lk::test::RecordedRequest& req) { return ScriptedReply::text(200, req.path); });
  std::vector<std::future<std::string>> all;
  for (int i = 0; i < 8; ++i) {
    all.push_back(std::async(std::launch::async, [&, i] {
      auto res = client.send(get(server.url("/n" + std::to_string(i))));
      return res ? res->body : res.error();
    }));
  }
  for (int i = 0; i < 8; ++i) EXPECT_EQ(all[i].get(), "/n" + std::to_string(i));
}

TEST(HttpClient, FailuresTellTheirCauseAndBodiesTheirProgress) {
  FakeHttpsServer server;
  Client client = trusting(server);
  auto cause_of = [&](const Request& r) {
    Cause cause = Cause::Other;
    auto res = client.send(r, &cause);
    if (res && res->body_error) return res->body_error->cause;
    EXPECT_FALSE(res) << r.url;
    return cause;
  };

  // Nothing listens.
  EXPECT_EQ(cause_of(get("https://127.0.0.1:" + std::to_string(FakeHttpsServer::closed_port()) + "/")),
            Cause::Unreachable);
  // Dropped without an answer.
  ScriptedReply drop;
  drop.drop_connection = true;
  server.enqueue(drop);
  EXPECT_EQ(cause_of(get(server.url("/drop"))), Cause::Other);
  // Silent before the head, and in the middle of the body.
  ScriptedReply silent = ScriptedReply::text(200, "late");
  silent.stall_before_head = 60s;
  server.enqueue(silent);
  Request r = get(server.url("/silent"));
  r.stall_timeout = 1s;
  EXPECT_EQ(cause_of(r), Cause::TimedOut);
  ScriptedReply half = ScriptedReply::text(200, std::string(5000, 'h'));
  half.pause_after = 1000;
  half.hold_mid_body = true;
  server.enqueue(half);
  r.url = server.url("/half");
  EXPECT_EQ(cause_of(r), Cause::TimedOut);
  server.enqueue(half);
  r.stall_timeout.reset();
  r.total_timeout = 1500ms;
  EXPECT_EQ(cause_of(r), Cause::TimedOut);
  // Stopped by its caller in the middle of the body.
  std::atomic<bool> cancel{false};
  server.enqueue(half);
  r.total_timeout.reset();
  r.cancel = &cancel;
  r.on_progress = [&](std::uint64_t received, std::optional<std::uint64_t>) {
    if (received >= 1000) cancel = true;
  };
  EXPECT_EQ(cause_of(r), Cause::Cancelled);
  server.release_all();

  // The body's bytes as they come, against its stated length, ending with all of it.
  const std::string body(300'000, 'b');
  ScriptedReply slow = ScriptedReply::text(200, body);
  slow.trickle_bytes = 60'000;
  slow.trickle_every = 120ms;
  server.enqueue(slow);
  std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> seen;
  Request p = get(server.url("/p"));
  p.body_plan.limit = body.size();
  p.on_progress = [&](std::uint64_t received, std::optional<std::uint64_t> total) { seen.emplace_back(received, total); };
  auto res = client.send(p);
  ASSERT_TRUE(res && !res->body_error);
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen.back(), std::make_pair(std::uint64_t{body.size()}, std::optional<std::uint64_t>(body.size())));
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i].first, seen[i - 1].first);
  // Without a stated length: the bytes, and no total.
  server.enqueue(ScriptedReply::chunked(200, "chunk of a body"));
  seen.clear();
  p.url = server.url("/c");
  ASSERT_TRUE(client.send(p));
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), std::make_pair(std::uint64_t{15}, std::optional<std::uint64_t>()));
}
