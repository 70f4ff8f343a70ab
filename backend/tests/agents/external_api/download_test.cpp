// The download of an external item's file against the scripted HTTPS
// server: statuses, redirects, time-outs, broken and oversized bodies,
// refused addresses, the content check, progress and cancelling.
#include "agents/external_api/download.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "fake_https_server.hpp"
#include "support/temp_dir.hpp"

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

TEST_F(Download, StallsEndWithTheTimeOutAndATrickleThatKeepsComingDoesNot) {
  options.timeout = 1500ms;
  ScriptedReply stall = gif();
  stall.stall_after_head = 30s;
  server.enqueue(stall);
  EXPECT_EQ(fetch(server.url("/slow?token=abc")),
            "ERR Failed to read external GIF bytes: request or response body error" + for_url("/slow") + ": timed out");
  // Half the file, then nothing.
  ScriptedReply half = gif(kGif + std::string(4000, 'x'));
  half.pause_after = 2000;
  half.hold_mid_body = true;
  server.enqueue(half);
  EXPECT_EQ(fetch(server.url("/half")),
            "ERR Failed to read external GIF bytes: request or response body error" + for_url("/half") + ": timed out");
  // No head at all.
  ScriptedReply silent = gif();
  silent.stall_before_head = 30s;
  server.enqueue(silent);
  EXPECT_EQ(fetch(server.url("/silent")),
            "ERR Failed to download external GIF: error sending request" + for_url("/silent") + ": timed out");
  server.release_all();

  // A slow file whose bytes keep coming is no stall: 20 pieces 150 ms apart.
  ScriptedReply slow = gif(kGif + std::string(2000, 'y'));
  slow.trickle_bytes = 101;
  slow.trickle_every = 150ms;
  server.enqueue(slow);
  EXPECT_EQ(fetch(server.url("/trickle")).size(), kGif.size() + 2000);
}

TEST_F(Download, ProgressIsToldAndACancelStopsItWithNothingKept) {
  const std::string body = kGif + std::string(100'000, 'z');
  ScriptedReply held = gif(body);
  held.pause_after = 40'000;
  held.hold_mid_body = true;
  server.enqueue(held);

  std::atomic<bool> cancel{false};
  std::mutex m;
  std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> seen;
  options.cancel = &cancel;
  options.on_progress = [&](std::uint64_t received, std::optional<std::uint64_t> total) {
    std::lock_guard l(m);
    seen.emplace_back(received, total);
    if (received >= 40'000) cancel = true;  // the user stops it once the first part is in
  };
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(fetch(server.url("/held")), "ERR Failed to download external GIF: cancelled");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 15s);  // far sooner than any time-out
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), std::make_pair(std::uint64_t{40'000}, std::optional<std::uint64_t>(body.size())));
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i].first, seen[i - 1].first);

  // A cancel set before the transfer starts stops it without a request.
  server.release_all();
  const auto asked = server.request_count();
  EXPECT_EQ(fetch(server.url("/g")), "ERR Failed to download external GIF: cancelled");
  EXPECT_EQ(server.request_count(), asked);

  // Unstopped, the last report is the whole file.
  cancel = false;
  options.on_progress = [&](std::uint64_t received, std::optional<std::uint64_t> total) {
    std::lock_guard l(m);
    seen.assign(1, {received, total});
  };
  server.enqueue(gif(body));
  EXPECT_EQ(fetch(server.url("/whole")), body);
  EXPECT_EQ(seen.back(), std::make_pair(std::uint64_t{body.size()}, std::optional<std::uint64_t>(body.size())));
}

TEST_F(Download, ABodyOverTheCapIsRefused) {
  options.max_bytes = 1000;
  server.enqueue(gif("GIF89a" + std::string(994, 'x')));  // exactly the cap
  EXPECT_EQ(fetch(server.url("/g")).size(), 1000u);
  server.enqueue(gif("GIF89a" + std::string(995, 'x')));
  EXPECT_EQ(fetch(server.url("/g")), "ERR Failed to read external GIF bytes: response body exceeds 1000 bytes");
  EXPECT_EQ(DownloadOptions().max_bytes, 134217728u);
  EXPECT_EQ(DownloadOptions().timeout, 15s);
  lk::test::ScopedEnv stall("LOOPKEEP_EXTERNAL_DOWNLOAD_STALL_MS", "2500");
  EXPECT_EQ(DownloadOptions::from_config().timeout, 2500ms);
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
            "ERR Failed to download external GIF: error sending request for url (https://" + closed +
                "/a.gif): the server could not be reached");

  // TLS is verified: without the test CA the server is a stranger.
  options.extra_ca_file.clear();
  server.enqueue(gif());
  EXPECT_EQ(fetch(server.url("/g")), "ERR Failed to download external GIF: error sending request" + for_url("/g"));
  EXPECT_EQ(server.request_count(), 2u);
}
