/*
 * Captures log lines to check how they are tagged, masked and shortened, and how held lines come
 * out on replay.
 */
#include "base/log.hpp"

#include <gtest/gtest.h>

#include "support/log_capture.hpp"

TEST(Log, LinesCarryTheTagAndLoseSecretsAndAddressQueries) {
  lk::test::LogCapture capture;
  lk::log::add_secret("s3cr3t-key");
  lk::log::info("StoreAgent", "Saved");
  lk::log::info("", "bare line");
  // Here the secret is part of the query and vanishes with it, leaving no "***". In the next line
  // it stands outside an address and is masked.
  lk::log::error("Http", "GET https://api.example.com/v1/gifs/search?q=cats&api_key=s3cr3t-key failed");
  lk::log::info("Http", "token s3cr3t-key in (https://h/p?x=1) and \"http://h/q#frag\"");
  lk::log::remove_secret("s3cr3t-key");
  lk::log::info("Http", "s3cr3t-key");
  std::vector<std::string> expected = {
      "[StoreAgent] Saved",
      "bare line",
      "[Http] GET https://api.example.com/v1/gifs/search failed",
      "[Http] token *** in (https://h/p) and \"http://h/q\"",
      "[Http] s3cr3t-key",
  };
  EXPECT_EQ(capture.lines(), expected);
  EXPECT_EQ(lk::log::without_query("https://a/b?c=d#e"), "https://a/b");
  EXPECT_EQ(lk::log::redact("path /tmp/a?b stays"), "path /tmp/a?b stays");
}

TEST(Log, HeldLinesWaitForTheirReplayAndKeepTheirOrder) {
  lk::test::LogCapture capture;
  lk::log::HeldLines outer, inner;
  {
    lk::log::HoldLines hold(outer);
    lk::log::info("A", "one");
    {
      // The inner hold takes over only while it lives, so "three" joins "one" in the outer list.
      lk::log::HoldLines nested(inner);
      lk::log::error("B", "two");
    }
    lk::log::info("A", "three");
  }
  lk::log::info("C", "now");
  EXPECT_EQ(capture.lines(), std::vector<std::string>{"[C] now"});
  // Lists come out in the order they are replayed, here the inner one first.
  inner.replay();
  outer.replay();
  const std::vector<std::string> expected = {"[C] now", "[B] two", "[A] one", "[A] three"};
  EXPECT_EQ(capture.lines(), expected);
}
