// The download of an external item's file against the scripted HTTPS
// server: statuses, redirects, time-outs, broken and oversized bodies,
// refused addresses and the content check.
#include "agents/external_api/download.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "fake_https_server.hpp"

using lk::external::download_external_gif;
using lk::external::DownloadOptions;
using lk::test::FakeHttpsServer;
using lk::test::ScriptedReply;
using namespace std::chrono_literals;

namespace {

const std::string kGif = std::string("GIF89a\x01\x00\x01\x00", 10) + "rest";
const std::string kWebp = std::string("RIFF\x10\x00\x00\x00WEBPVP8X", 16);

struct Download : ::testing::Test {
  FakeHttpsServer server;
  DownloadOptions options;
  void SetUp() override { options.extra_ca_file = server.ca_file().string(); }

  // The body, or "ERR " and the text.
  std::string fetch(const std::string& url) {
    auto r = download_external_gif(url, options);
    return r ? *r : "ERR " + r.error();
  }
  std::string for_url(const std::string& target) { return " for url (" + server.url(target) + ")"; }
};

ScriptedReply gif(std::string body = kGif) { return ScriptedReply::text(200, std::move(body)); }

}  // namespace

TEST_F(Download, StatusesRedirectsBodiesAndContent) {
  const std::string read_error = "ERR Failed to read external GIF bytes: request or response body error";
  struct Case {
    const char* name;
    std::function<void()> script;
    std::string want;  // the body, or "ERR " and the text
  } cases[] = {
      {"gif", [&] { server.enqueue(gif()); }, kGif},
      {"webp", [&] { server.enqueue(gif(kWebp)); }, kWebp},
      {"404", [&] { server.enqueue(ScriptedReply::text(404, "<h1>gone</h1>")); },
       "ERR Failed to download external GIF: HTTP 404 Not Found"},
      {"599", [&] { server.enqueue(ScriptedReply::text(599, "odd")); },
       "ERR Failed to download external GIF: HTTP 599 <unknown status code>"},
      {"10 hops", [&] { server.enqueue_redirects(10, gif()); }, kGif},
      {"11 hops",  // the eleventh redirect is not followed: no final answer is asked for
       [&] {
         for (int i = 1; i <= 11; ++i) server.enqueue(ScriptedReply::redirect("/hop/" + std::to_string(i)));
       },
       "ERR Failed to download external GIF: error following redirect" + for_url("/g")},
      {"short body",
       [&] {
         ScriptedReply r = gif();
         r.content_length = kGif.size() + 50;
         server.enqueue(r);
       },
       read_error + for_url("/g")},
      {"HTML page", [&] { server.enqueue(ScriptedReply::text(200, "<!doctype html><p>Sign in to the Wi-Fi</p>")); },
       "ERR Failed to download external GIF: not a GIF or WebP image"},
      {"empty 204", [&] { server.enqueue(ScriptedReply::text(204, "")); },
       "ERR Failed to download external GIF: not a GIF or WebP image"},
      {"GIF signature only in part", [&] { server.enqueue(gif("GIF8")); },
       "ERR Failed to download external GIF: not a GIF or WebP image"},
      {"RIFF but not WebP", [&] { server.enqueue(gif(std::string("RIFF\x10\x00\x00\x00WAVEfmt ", 16))); },
       "ERR Failed to download external GIF: not a GIF or WebP image"},
  };
  for (const auto& c : cases) {
    c.script();
    EXPECT_EQ(fetch(server.url("/g")), c.want) << c.name;
  }
  // One GET per hop, with the address as given and the client's defaults.
  const auto reqs = server.requests();
  ASSERT_FALSE(reqs.empty());
  EXPECT_EQ(reqs[0].method, "GET");
  EXPECT_EQ(reqs[0].target, "/g");
  EXPECT_EQ(reqs[0].header("accept"), "*/*");
  EXPECT_EQ(reqs[0].header("user-agent"), std::nullopt);
}

TEST_F(Download, AStallAfterTheHeadEndsWithTheTimeOut) {
  ScriptedReply stall = gif();
  stall.stall_after_head = 30s;
  server.enqueue(stall);
  options.timeout = 1500ms;
  EXPECT_EQ(fetch(server.url("/slow?token=abc")),
            "ERR Failed to read external GIF bytes: request or response body error" + for_url("/slow"));
  server.release_all();
}

TEST_F(Download, ABodyOverTheCapIsRefused) {
  options.max_bytes = 1000;
  server.enqueue(gif("GIF89a" + std::string(994, 'x')));  // exactly the cap
  EXPECT_EQ(fetch(server.url("/g")).size(), 1000u);
  server.enqueue(gif("GIF89a" + std::string(995, 'x')));
  EXPECT_EQ(fetch(server.url("/g")), "ERR Failed to read external GIF bytes: response body exceeds 1000 bytes");
  EXPECT_EQ(DownloadOptions().max_bytes, 134217728u);
  EXPECT_EQ(DownloadOptions().timeout, 20s);
  EXPECT_EQ(DownloadOptions().total_timeout, 10min);
}

TEST_F(Download, OnlyHttpAndHttpsAreSpokenAndNoTextShowsAPassword) {
  struct Case {
    std::string url;
    std::string want;
  } refused[] = {
      {"ftp://127.0.0.1/a.gif", "ERR Failed to download external GIF: builder error for url (ftp://127.0.0.1/a.gif)"},
      {"file:///etc/passwd", "ERR Failed to download external GIF: builder error"},
      {"", "ERR Failed to download external GIF: builder error"},
      {"https://", "ERR Failed to download external GIF: builder error"},
      {"not an address", "ERR Failed to download external GIF: builder error"},
      {"ftp://me:secret@127.0.0.1/a.gif?k=1",
       "ERR Failed to download external GIF: builder error for url (ftp://127.0.0.1/a.gif)"},
  };
  for (const auto& c : refused) EXPECT_EQ(fetch(c.url), c.want) << c.url;
  EXPECT_EQ(server.request_count(), 0u);

  // Redirects to another scheme are refused before they are followed.
  for (const char* target : {"ftp://127.0.0.1/a.gif", "file:///etc/passwd"}) {
    server.enqueue(ScriptedReply::redirect(target));
    EXPECT_EQ(fetch(server.url("/r")), "ERR Failed to download external GIF: error following redirect" + for_url("/r"))
        << target;
  }
  EXPECT_EQ(server.request_count(), 2u);

  const std::string closed = "127.0.0.1:" + std::to_string(FakeHttpsServer::closed_port());
  EXPECT_EQ(fetch("https://me:secret@" + closed + "/a.gif?key=k"),
            "ERR Failed to download external GIF: error sending request for url (https://" + closed + "/a.gif)");

  // TLS is verified: without the test CA the server is a stranger.
  options.extra_ca_file.clear();
  server.enqueue(gif());
  EXPECT_EQ(fetch(server.url("/g")), "ERR Failed to download external GIF: error sending request" + for_url("/g"));
  EXPECT_EQ(server.request_count(), 2u);
}
