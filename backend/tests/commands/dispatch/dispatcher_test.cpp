/*
 * Sends requests through a Dispatcher with a headless host and a small worker pool, and compares
 * each reply with the exact text expected. A fixture registers four stub commands, and its helper
 * turns the callback of invoke into a value the test can wait for, so many tests are tables of
 * argument text and expected body. Other tests add commands of their own to see which thread a
 * body runs on, how a sync body hands work to the pool, and what is logged when one throws. Those
 * commands and log sinks may refer to locals of the test, so a test waits for its replies before
 * it returns.
 */
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "base/log.hpp"

#include "commands/dispatch/dispatcher.hpp"
#include "commands/dispatch/host.hpp"
#include "sync/worker_pool.hpp"

using namespace lk::commands;
namespace json = lk::json;

namespace {

struct Fixture : ::testing::Test {
  // Declared ahead of the dispatcher, which receives it on construction: members are built in this
  // order and destroyed in reverse, so the pool outlives its user.
  lk::sync::WorkerPool pool{2};
  Dispatcher d{nullptr, std::make_shared<HeadlessHost>(), pool};

  Fixture() {
    d.add("export_library", Mode::Async, [](Call& c) {
      // Echoes the argument as a JSON string, so the tables can tell a decoded path from an error
      // text: x comes back with quotes around it.
      return Reply::of(c.arg<std::string>("filePath"));
    });
    d.add("get_trending_gifs", Mode::Async, [](Call& c) {
      auto provider = c.arg<std::string>("provider");
      auto limit = c.optional_arg<std::uint32_t>("limit");
      // The body is not one JSON value but two parts joined by a comma, for example "giphy",7. It
      // shows in one string what both arguments decoded to, with none for an empty limit.
      return Reply::json(json::to_compact(provider) + "," + (limit ? std::to_string(*limit) : "none"));
    });
    d.add("reveal_in_folder", Mode::Sync, [](Call&) {
      // The thread id travels as text of its hash, which a test can compute for its own thread and
      // compare.
      return Reply::json(json::to_compact(std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id()))));
    });
    d.add("failing", Mode::Async, [](Call&) { return Reply::error("Failed to do it: because"); });
  }

  // Runs one request to completion; nullopt when the name is unknown.
  std::optional<Reply> call(std::string name, std::string args_json, bool bytes = false) {
    // The callback shares ownership of the promise, so a reply that comes from a worker still
    // finds it alive. A second reply to one request would make set_value throw.
    auto done = std::make_shared<std::promise<Reply>>();
    auto fut = done->get_future();
    Request req{std::move(name), "main", std::move(args_json), bytes};
    // When invoke returns false the callback is not going to run, and the local pointer still
    // keeps the promise alive, so waiting on the future here would never end.
    if (!d.invoke(std::move(req), [done](const Reply& r) { done->set_value(r); })) return std::nullopt;
    return fut.get();
  }
};

}  // namespace

TEST_F(Fixture, MatchesNamesExactly) {
  EXPECT_TRUE(call("export_library", R"({"filePath":"x"})").has_value());
  // Near misses of a registered name: other case, trailing space, a prefix, nothing, and one
  // letter too many.
  for (const char* name : {"Export_library", "export_library ", "export", "", "export_libraryy"}) {
    EXPECT_FALSE(call(name, "{}").has_value()) << name;
  }
  EXPECT_EQ(unknown_command_error("Search"), "Command Search not found");
  // Whole byte strings: a NUL or a byte that is no UTF-8 is part of the name, shown escaped.
  const std::string with_nul("export_library\0xyz", 18);
  // The explicit length 18 is 14 letters, the NUL and 3 more. Built from a plain C string, the
  // name would end at the NUL and match the registered command.
  EXPECT_FALSE(call(with_nul, R"({"filePath":"x"})").has_value());
  EXPECT_EQ(unknown_command_error(with_nul), "Command export_library\\0xyz not found");
  EXPECT_FALSE(call("export_library\xff", "{}").has_value());
  EXPECT_EQ(unknown_command_error("export_library\xff\n"), "Command export_library\\x{ff}\\n not found");
}

// The argument object arrives as text: it is checked whole before the body
// runs, a repeated name keeps its later value, and an oversized text is
// refused unread.
TEST_F(Fixture, ArgumentTextIsCheckedWholeAndLimited) {
  // With the object around them, 127 arrays make 128 levels. The text before them is 24 characters
  // long, so the bracket that opens level 128 stands at column 24 + 127 = 151, the column in the
  // expected error.
  const std::string deep = std::string(127, '[') + std::string(127, ']');
  struct Case {
    std::string args;
    bool ok;
    std::string body;
  } cases[] = {
      {R"({"filePath":5,"filePath":"x"})", true, R"("x")"},
      {R"( {"filePath" : "x"} )", true, R"("x")"},
      {R"({"filePath":"x","extra":)" + deep + "}", false,
       "invalid args for command `export_library`: recursion limit exceeded at line 1 column 151"},
      {R"({"filePath":"x","extra":[1,]})", false,
       "invalid args for command `export_library`: trailing comma at line 1 column 28"},
      {R"({"filePath":"x"} {})", false,
       "invalid args for command `export_library`: trailing characters at line 1 column 18"},
      {"", false, "invalid args for command `export_library`: EOF while parsing a value at line 1 column 1"},
  };
  for (const auto& c : cases) {
    auto r = call("export_library", c.args);
    // Stops here when the command was not found, because the lines below dereference the reply.
    ASSERT_TRUE(r) << c.args;
    EXPECT_EQ(r->ok, c.ok) << c.args;
    EXPECT_EQ(r->body, c.body) << c.args;
  }
  d.set_max_argument_text(1 << 20);
  // The filler alone is exactly 1 MiB; the 15 characters of JSON around it push the text over the
  // limit set above.
  const std::string big = R"({"filePath":")" + std::string(1 << 20, 'a') + R"("})";
  auto refused = call("export_library", big);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->body, "invalid args for command `export_library`: the argument text is larger than 1 MiB");
}

// Each command's limit fits what it carries: a small command refuses a
// text a library command takes, with a text that names the command; the
// same refusal is what the shell asks for before it takes a text in.
TEST(DispatcherLimits, EachCommandRefusesTextsOverItsOwnLimit) {
  lk::sync::WorkerPool pool{1};
  Dispatcher d{nullptr, std::make_shared<HeadlessHost>(), pool};
  // Registered without a limit, so it gets the default one, which the table expects to be
  // kSmallArguments. The next command passes its limit explicitly.
  d.add("normalize_tags", Mode::Async, [](Call& c) { return Reply::of(c.arg<std::vector<std::string>>("tags")); });
  d.add("save_snapshot", Mode::Async, [](Call&) { return Reply::null(); }, kLibraryArguments);
  const std::size_t kMiB = std::size_t{1} << 20;
  const std::string small_refusal = "invalid args for command `normalize_tags`: the argument text is larger than 1 MiB";
  // A limit is tried at its exact value, which passes, and at one byte more, which does not. Only
  // a name and a byte count go in, so no large text has to be built for the table.
  struct Case {
    const char* command;
    std::size_t bytes;
    std::optional<std::string> refusal;
  } cases[] = {
      {"normalize_tags", kSmallArguments, std::nullopt},
      {"normalize_tags", kSmallArguments + 1, small_refusal},
      {"normalize_tags", 100 * kMiB, small_refusal},
      {"save_snapshot", 100 * kMiB, std::nullopt},
      {"save_snapshot", kLibraryArguments, std::nullopt},
      {"save_snapshot", kLibraryArguments + 1,
       "invalid args for command `save_snapshot`: the argument text is larger than 512 MiB"},
      {"no_such_command", 100 * kMiB, std::nullopt},  // answered "not found" instead
  };
  for (const auto& c : cases) EXPECT_EQ(d.argument_refusal(c.command, c.bytes), c.refusal) << c.command << " " << c.bytes;

  // A call over the limit gets the refusal and runs nothing.
  const std::string tags = R"({"tags":[")" + std::string(2 * kMiB, 't') + R"("]})";
  std::promise<Reply> done;
  // The stub would echo the tags on success, so getting the refusal as the body shows that its
  // result was not what came back.
  ASSERT_TRUE(d.invoke(Request{"normalize_tags", "main", tags, false}, [&](const Reply& r) { done.set_value(r); }));
  const Reply r = done.get_future().get();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.body, small_refusal);
}

// Decoding takes place as the body asks for its arguments, and the failure names both the key and
// the command. A missing key and a null are different errors for a required argument, while an
// optional one is empty in both cases. An array in place of the object counts as having no keys,
// and unknown keys are ignored.
TEST_F(Fixture, DecodesArgumentsWithTheCommandLayersTexts) {
  struct Case {
    const char* cmd;
    const char* args;
    // True marks the request as carrying raw bytes; named arguments are then refused even though
    // the text holds the key.
    bool bytes;
    bool ok;
    const char* body;
  } cases[] = {
      {"export_library", R"({"filePath":"/a b","extra":[1,{"x":null}]})", false, true, R"("/a b")"},
      {"export_library", "{}", false, false,
       "invalid args `filePath` for command `export_library`: command export_library missing required key filePath"},
      {"export_library", "[\"/a\"]", false, false,
       "invalid args `filePath` for command `export_library`: command export_library missing required key filePath"},
      {"export_library", R"({"filePath":5})", false, false,
       "invalid args `filePath` for command `export_library`: invalid type: integer `5`, expected a string"},
      {"export_library", R"({"filePath":null})", false, false,
       "invalid args `filePath` for command `export_library`: invalid type: null, expected a string"},
      {"export_library", R"({"filePath":"x"})", true, false,
       "invalid args `filePath` for command `export_library`: command export_library expected a value for key "
       "filePath but the IPC call used a bytes payload"},
      {"get_trending_gifs", R"({"provider":"giphy"})", false, true, R"("giphy",none)"},
      {"get_trending_gifs", R"({"provider":"giphy","limit":null})", false, true, R"("giphy",none)"},
      {"get_trending_gifs", R"({"provider":"giphy","limit":7})", false, true, R"("giphy",7)"},
      {"get_trending_gifs", R"({"provider":"giphy","limit":-1})", false, false,
       "invalid args `limit` for command `get_trending_gifs`: invalid value: integer `-1`, expected u32"},
      // Arguments are decoded in order: the first bad one is reported.
      {"get_trending_gifs", R"({"limit":1.5})", false, false,
       "invalid args `provider` for command `get_trending_gifs`: command get_trending_gifs missing required key provider"},
      {"failing", "{}", false, false, "Failed to do it: because"},
  };
  for (const auto& c : cases) {
    auto r = call(c.cmd, c.args, c.bytes);
    ASSERT_TRUE(r) << c.cmd;
    EXPECT_EQ(r->ok, c.ok) << c.args;
    EXPECT_EQ(r->body, c.body) << c.args;
  }
}

TEST_F(Fixture, SyncCommandsRunOnTheDeliveringThreadAsyncOnesOnThePool) {
  auto here = json::to_compact(std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id())));
  EXPECT_EQ(call("reveal_in_folder", "{}")->body, here);

  std::promise<std::thread::id> where;
  d.add("where", Mode::Async, [&](Call&) {
    where.set_value(std::this_thread::get_id());
    return Reply::null();
  });
  // The body sets its promise before it replies, so the next line finds the id ready. The command
  // can be called just once, as a second set_value would throw.
  EXPECT_EQ(call("where", "{}")->body, "null");
  EXPECT_NE(where.get_future().get(), std::this_thread::get_id());
}

// A sync body that has to wait hands that part to the pool: invoke returns
// without a reply, which comes from a worker when the part is done; a
// failure before the hand-over is the reply at once, and a part that throws
// is answered like a body that throws.
TEST_F(Fixture, ASyncBodyCanFinishOnThePool) {
  std::promise<void> go;
  // A shared future can be copied into the closure given to the pool, and the copy stays valid on
  // the worker.
  std::shared_future<void> gate = go.get_future().share();
  d.add("waits", Mode::Sync, [&](Call& c) {
    if (!c.arg<bool>("ok")) return Reply::error("File does not exist: /x");
    return c.finish_on_pool([gate] {
      gate.wait();
      return Reply::json(json::to_compact(std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id()))));
    });
  });
  d.add("throws_later", Mode::Sync, [](Call& c) {
    // The return type is spelled out because a lambda that only throws would be deduced to return
    // void.
    return c.finish_on_pool([]() -> Reply { throw std::runtime_error("lost the file manager"); });
  });

  std::promise<Reply> done;
  std::future<Reply> reply = done.get_future();
  ASSERT_TRUE(d.invoke(Request{"waits", "main", R"({"ok":true})", false}, [&](const Reply& r) { done.set_value(r); }));
  // The gate is still shut, so a reply cannot exist yet. Had invoke run the waiting part on this
  // thread, the test would hang in the call above, since the gate opens only on the next line.
  EXPECT_EQ(reply.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  go.set_value();
  const auto here = json::to_compact(std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id())));
  const Reply finished = reply.get();
  EXPECT_TRUE(finished.ok);
  EXPECT_NE(finished.body, here);

  std::optional<Reply> at_once;
  // The callback writes a plain local without a lock, which works because this reply is given on
  // the calling thread before invoke returns.
  ASSERT_TRUE(d.invoke(Request{"waits", "main", R"({"ok":false})", false}, [&](const Reply& r) { at_once = r; }));
  ASSERT_TRUE(at_once);
  EXPECT_EQ(at_once->body, "File does not exist: /x");

  // Swallows what is logged while the part throws, so the test output stays quiet; the sink is
  // taken off again once the reply is in.
  lk::log::set_sink([](lk::log::Stream, const std::string&) {});
  auto thrown = call("throws_later", "{}");
  lk::log::set_sink({});
  ASSERT_TRUE(thrown);
  EXPECT_FALSE(thrown->ok);
  EXPECT_EQ(thrown->body, "lost the file manager");
}

TEST_F(Fixture, ABodyThatThrowsIsAnsweredAndLoggedButABadArgumentIsOnlyAnswered) {
  std::mutex m;
  std::vector<std::pair<lk::log::Stream, std::string>> lines;
  lk::log::set_sink([&](lk::log::Stream s, const std::string& line) {
    // Commands run on the pool, so a log line can come from a worker thread while the test thread
    // goes on.
    std::lock_guard lock(m);
    lines.emplace_back(s, line);
  });
  d.add("crash", Mode::Async, [](Call&) -> Reply { throw std::runtime_error("index out of range"); });

  auto crashed = call("crash", "{}");
  auto refused = call("export_library", "{}");
  // From here on the lines are read without the lock. The test waits only for the replies, so it
  // also needs the log line to be written before the reply is given.
  lk::log::set_sink({});

  ASSERT_TRUE(crashed && refused);
  EXPECT_FALSE(crashed->ok);
  EXPECT_EQ(crashed->body, "index out of range");
  EXPECT_FALSE(refused->ok);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(refused->body.rfind("invalid args `filePath`", 0), 0u) << refused->body;
  // Argument errors are exceptions too, yet only a fault of ours is logged.
  EXPECT_EQ(lines, (std::vector<std::pair<lk::log::Stream, std::string>>{
                       {lk::log::Stream::Err, "command crash failed unexpectedly: index out of range"}}));
}
