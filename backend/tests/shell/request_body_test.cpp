// A request's body read on the loop: whole, whatever size the sender
// announced; refused past the limit (unread when the stream tells its size);
// a failed read with the system's text.
#include <gio/gunixinputstream.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <optional>

#include "shell/page_args.hpp"
#include "shell/request_body.hpp"

using lk::shell::read_request_body;

namespace {

lk::Result<std::string> read_all(GInputStream* stream, lk::shell::BodyLimit limit, std::size_t expected,
                                 std::string before = {}) {
  std::optional<lk::Result<std::string>> out;
  read_request_body(lk::glib::Object<GInputStream>(stream), std::move(limit), expected,
                    [&](lk::Result<std::string> r) { out.emplace(std::move(r)); }, std::move(before));
  EXPECT_FALSE(out) << "answered before the loop ran";
  while (!out) g_main_context_iteration(nullptr, TRUE);
  return std::move(*out);
}

GInputStream* memory_stream(const std::string& text) {
  return g_memory_input_stream_new_from_data(g_memdup2(text.data(), text.size()), gssize(text.size()), g_free);
}

// A stream that cannot tell its size: a pipe with the text in it.
GInputStream* pipe_stream(const std::string& text) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  EXPECT_EQ(write(fds[1], text.data(), text.size()), ssize_t(text.size()));
  close(fds[1]);
  return g_unix_input_stream_new(fds[0], TRUE);
}

}  // namespace

TEST(RequestBody, ReadsTheWholeBodyWhateverSizeWasAnnounced) {
  // Past one chunk, so it takes several reads.
  std::string big(lk::shell::kBodyChunk + 12345, 'x');
  big.front() = '{';
  big.back() = '}';
  struct Case {
    const char* what;
    std::string text;
    std::size_t expected;
    bool seekable;
  } cases[] = {
      {"empty", "", 0, true},
      {"small, as announced", "{\"a\":1}", 7, false},
      {"more than announced", big, 10, false},
      {"less than announced", "{}", 1000000, false},
      {"several chunks, told by the stream", big, 0, true},
      {"several chunks, announced", big, big.size(), false},
  };
  for (const auto& c : cases) {
    GInputStream* stream = c.seekable ? memory_stream(c.text) : pipe_stream(c.text.substr(0, 60000));
    const std::string want = c.seekable ? c.text : c.text.substr(0, 60000);
    auto r = read_all(stream, std::size_t{64} << 20, c.expected);
    ASSERT_TRUE(r) << c.what << ": " << r.error();
    EXPECT_EQ(*r, want) << c.what;
  }
}

TEST(RequestBody, RefusesPastTheLimitAndReportsAFailedRead) {
  const std::string too_large(lk::shell::kMessageTooLarge);
  {
    // The stream tells its size: refused with not a byte read.
    GInputStream* stream = memory_stream(std::string(101, 'x'));
    g_object_ref(stream);
    auto r = read_all(stream, 100, 0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), too_large);
    EXPECT_EQ(g_seekable_tell(G_SEEKABLE(stream)), 0);
    g_object_unref(stream);
  }
  for (std::size_t expected : {std::size_t{0}, std::size_t{50}, std::size_t{1} << 40}) {
    auto r = read_all(pipe_stream(std::string(101, 'x')), 100, expected);
    ASSERT_FALSE(r) << expected;
    EXPECT_EQ(r.error(), too_large);
  }
  // A command's own limit refuses with its own text, however the size is known.
  const std::string own = "invalid args for command `normalize_tags`: the argument text is larger than 100 bytes";
  for (const bool seekable : {true, false}) {
    const std::string text(101, 'x');
    auto r = read_all(seekable ? memory_stream(text) : pipe_stream(text), lk::shell::BodyLimit(100, own), 0);
    ASSERT_FALSE(r) << seekable;
    EXPECT_EQ(r.error(), own) << seekable;
  }
  auto exact = read_all(pipe_stream(std::string(100, 'x')), 100, 0);
  ASSERT_TRUE(exact) << exact.error();
  EXPECT_EQ(exact->size(), 100u);

  // The end of a pipe that is only written to cannot be read.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  auto failed = read_all(g_unix_input_stream_new(fds[1], TRUE), 100, 0);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().rfind("the request's body could not be read: ", 0), 0u) << failed.error();
  EXPECT_NE(failed.error(), "the request's body could not be read: it is no stream the main loop can read");

  // A file cannot be polled: GIO would read it on a thread of its own.
  int file = open("/proc/self/cmdline", O_RDONLY);
  ASSERT_GE(file, 0);
  auto unpolled = read_all(g_unix_input_stream_new(file, TRUE), 100, 0);
  ASSERT_FALSE(unpolled);
  EXPECT_EQ(unpolled.error(), "the request's body could not be read: it is no stream the main loop can read");
}

TEST(RequestBody, APieceIsAddedToTheTextBeforeItAndTheLimitHoldsForTheWhole) {
  for (const bool seekable : {true, false}) {
    auto whole = read_all(seekable ? memory_stream("2]}") : pipe_stream("2]}"), 11, 0, "{\"a\":[1,");
    ASSERT_TRUE(whole) << whole.error();
    EXPECT_EQ(*whole, "{\"a\":[1,2]}");
    auto over = read_all(seekable ? memory_stream("2]}") : pipe_stream("2]}"), 10, 0, "{\"a\":[1,");
    ASSERT_FALSE(over) << seekable;
    EXPECT_EQ(over.error(), lk::shell::kMessageTooLarge);
  }
}
