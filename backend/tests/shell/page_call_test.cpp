// The one text a page posts per call, taken apart without reading the
// arguments: the name whole (NUL and all), the arguments' text as sent.
#include <gtest/gtest.h>

#include <optional>

#include "shell/page_args.hpp"

using lk::shell::read_page_call;

TEST(PageCall, NameWholeAndArgumentsAsSent) {
  struct Case {
    std::string message;
    std::string command, args, error;
  } cases[] = {
      {R"({"cmd":"load_snapshot","args":{}})", "load_snapshot", "{}", ""},
      {R"({"cmd":"save_snapshot","args":{"snapshot":{"gifs":[1, 2]}}} )", "save_snapshot",
       R"({"snapshot":{"gifs":[1, 2]}})", ""},
      {R"({"cmd":"x\u0000y","args":[]})", std::string("x\0y", 3), "[]", ""},
      {R"({"cmd":"plugin:app|version"})", "plugin:app|version", "{}", ""},
      // The end of the arguments is checked by the command layer, which reads them whole.
      {R"({"cmd":"a","args":{},"more":1})", "a", R"({},"more":1)", ""},
      {R"({"cmd":"a","args":})", "", "", "invalid message: a call is posted as the text {\"cmd\":…,\"args\":…}"},
      {R"({"args":{},"cmd":"a"})", "", "", "invalid message: a call is posted as the text {\"cmd\":…,\"args\":…}"},
      {R"({"cmd":"a","args":{})", "a", "{", ""},
      {R"({"cmd":5})", "", "", "invalid message: a call is posted as the text {\"cmd\":…,\"args\":…}"},
      {R"({"cmd":"a\"b\\","args":{}})", "a\"b\\", "{}", ""},
      // A lone surrogate stands for no text: the name as sent, which no command has.
      {R"({"cmd":"load_snapshot\udc00","args":{}})", "load_snapshot\\udc00", "{}", ""},
      {"load_snapshot", "", "", "invalid message: a call is posted as the text {\"cmd\":…,\"args\":…}"},
  };
  for (const auto& c : cases) {
    auto call = read_page_call(c.message);
    if (!c.error.empty()) {
      EXPECT_FALSE(call) << c.message;
      EXPECT_EQ(call.error(), c.error) << c.message;
      continue;
    }
    ASSERT_TRUE(call) << c.message << ": " << call.error();
    EXPECT_EQ(call->command, c.command);
    EXPECT_EQ(call->args_json, c.args);
  }
}

// A call too large to post: the name from the address's query (its JSON
// string, percent-encoded), the body taken as the arguments.
TEST(RequestCall, NameFromTheQueryAndTheBodyAsTheArguments) {
  const std::string refusal =
      "invalid request: a call is sent to /.call?<its name as JSON text> with its arguments' JSON text as the body";
  struct Case {
    std::string query, body;
    std::string command, args, error;
  } cases[] = {
      {"%22save_snapshot%22", R"({"snapshot":{}})", "save_snapshot", R"({"snapshot":{}})", ""},
      {"\"save_snapshot\"", " {\"a\":1}\n", "save_snapshot", R"({"a":1})", ""},
      {"%22x%5Cu0000y%22", "{}", std::string("x\0y", 3), "{}", ""},
      {"%22caf%C3%A9%22", "{}", "caf\xc3\xa9", "{}", ""},
      {"%22a%5C%22b%22", "{}", "a\"b", "{}", ""},
      // A lone surrogate stands for no text: the name as sent, which no command has.
      {"%22load_snapshot%5Cudc00%22", "{}", "load_snapshot\\udc00", "{}", ""},
      {"%22a%22", " \n", "", "", refusal},
      {"%22a%22", "", "", "", refusal},
      {"save_snapshot", "{}", "", "", refusal},
      {"%22a%22b%22", "{}", "", "", refusal},
      {"%22a%5C%22", "{}", "", "", refusal},
      {"%22a%2", "{}", "", "", refusal},
      {"%22a%zz%22", "{}", "", "", refusal},
      {"", "{}", "", "", refusal},
  };
  for (const auto& c : cases) {
    auto call = lk::shell::read_request_call(c.query, c.body);
    if (!c.error.empty()) {
      EXPECT_FALSE(call) << c.query;
      if (!call) {
        EXPECT_EQ(call.error(), c.error) << c.query;
      }
      continue;
    }
    ASSERT_TRUE(call) << c.query << ": " << call.error();
    EXPECT_EQ(call->command, c.command) << c.query;
    EXPECT_EQ(call->args_json, c.args) << c.query;
  }
}

// A long message is judged by its first characters: the name and where its
// arguments start, or nothing when the head holds no whole call start.
TEST(PageCall, HeadNamesTheCallAndWhereItsArgumentsStart) {
  struct Case {
    std::string head;
    std::optional<std::string> command;
    std::size_t args_at = 0;
    bool has_args = true;
  } cases[] = {
      {R"({"cmd":"normalize_tags","args":{"tags":["xxxx)", "normalize_tags", 31},
      {R"( { "cmd" : "save_snapshot" , "args" : {)", "save_snapshot", 38},
      {R"({"cmd":"load_snapshot"})", "load_snapshot", 22, false},
      {R"({"cmd":"a\"b","args":[)", "a\"b", 21},
      {R"({"cmd":"normalize_ta)", std::nullopt},  // the name cut short
      {R"({"cmd":"normalize_tags","ar)", std::nullopt},
      {R"({"args":{},"cmd":"a"})", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto head = lk::shell::read_call_head(c.head);
    ASSERT_EQ(head.has_value(), c.command.has_value()) << c.head;
    if (!head) continue;
    EXPECT_EQ(head->command, *c.command) << c.head;
    EXPECT_EQ(head->args_at, c.args_at) << c.head;
    EXPECT_EQ(head->has_args, c.has_args) << c.head;
    if (c.has_args) {
      EXPECT_TRUE(c.head[head->args_at] == '{' || c.head[head->args_at] == '[') << c.head;
    }
  }
}
