// Who may send a call as a request's body: one of the app's own pages, from
// a document of the app's origin, with the token of the page script.
#include <gtest/gtest.h>

#include "shell/call_request.hpp"

using lk::shell::call_sender_allowed;
using lk::shell::CallSender;

TEST(CallSender, OnlyTheAppsOwnPageWithTheTokenIsAnswered) {
  const char* page = "loopkeep://localhost/index.html";
  const std::string token = "5f0c1a2e-0000-4000-8000-1234567890ab";
  struct Case {
    const char* what;
    CallSender sender;
    bool allowed;
  } cases[] = {
      {"the page script of our page", {page, nullptr, page, token.c_str()}, true},
      {"the same with the origin named", {page, "loopkeep://localhost", page, token.c_str()}, true},
      {"another page in the view", {"https://example.com/", nullptr, page, token.c_str()}, false},
      {"a document of another origin", {page, "asset://localhost", page, token.c_str()}, false},
      {"an opaque origin", {page, "null", page, token.c_str()}, false},
      {"a look-alike origin", {page, "loopkeep://localhost.example", page, token.c_str()}, false},
      {"no referrer", {page, nullptr, nullptr, token.c_str()}, false},
      {"a referrer of another origin", {page, nullptr, "asset://localhost/x.html", token.c_str()}, false},
      {"a look-alike referrer", {page, nullptr, "loopkeep://localhostx/index.html", token.c_str()}, false},
      {"no token: page code's own request", {page, nullptr, page, nullptr}, false},
      {"a wrong token", {page, nullptr, page, "5f0c1a2e-0000-4000-8000-1234567890ac"}, false},
      {"an empty token", {page, nullptr, page, ""}, false},
      {"no page", {nullptr, nullptr, page, token.c_str()}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(call_sender_allowed(c.sender, token), c.allowed) << c.what;
  // Before a token is made, nothing is answered.
  EXPECT_FALSE(call_sender_allowed({page, nullptr, page, ""}, ""));
}
