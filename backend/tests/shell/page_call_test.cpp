// The one text a page posts per call, taken apart without reading the
// arguments: the name whole (NUL and all), the arguments' text as sent.
#include <gtest/gtest.h>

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
