#include "shell/permissions.hpp"

#include <gtest/gtest.h>

#include <string>

using lk::shell::acl_refusal;
using lk::shell::builtin_allowed;
using lk::shell::shell_open_allowed;

TEST(Permissions, MainIsGrantedExactlyItsOperations) {
  const char* granted[] = {"plugin:app|version",  "plugin:event|listen", "plugin:event|unlisten",
                           "plugin:dialog|open",  "plugin:dialog|save",  "plugin:window|show",
                           "plugin:window|close", "plugin:shell|open",  "plugin:window|unresponsive_texts"};
  for (const char* op : granted) {
    EXPECT_TRUE(builtin_allowed("main", op)) << op;
    // The help page may only hand an outside link to the system's browser.
    EXPECT_EQ(builtin_allowed("help", op), std::string(op) == "plugin:shell|open") << op;
    EXPECT_FALSE(builtin_allowed("splashscreen", op)) << op;
    EXPECT_FALSE(builtin_allowed("other", op)) << op;
  }
  const char* refused[] = {"plugin:window|destroy", "plugin:window|hide", "plugin:fs|read_file",
                           "plugin:http|fetch",     "plugin:app|name",    "plugin:window|show ",
                           "Plugin:app|version",    "plugin:app|version\n", ""};
  for (const char* op : refused) EXPECT_FALSE(builtin_allowed("main", op)) << op;
  for (const char* op : refused) EXPECT_FALSE(builtin_allowed("help", op)) << op;
  EXPECT_FALSE(builtin_allowed("Main", "plugin:app|version"));
  EXPECT_FALSE(builtin_allowed("Help", "plugin:shell|open"));
  EXPECT_EQ(acl_refusal("plugin:window|destroy"), "Command plugin:window|destroy not allowed by ACL");
}

TEST(Permissions, ShellOpenAddressRule) {
  struct Case {
    std::string address;
    bool allowed;
  } cases[] = {
      {"https://example.com", true},
      {"http://example.com/a?b#c", true},
      {"https://ab", true},
      {"mailto:someone@example.com", true},
      {"tel:123", true},
      {"https://\xc3\xa9x.example", true},  // a letter beyond ASCII is a word character
      {"https://a", false},                 // a word character and then nothing
      {"https://a\n", false},               // the character after it may not be a line feed
      {"https://-example.com", false},      // no word character right after the scheme
      {"https://", false},
      {"HTTPS://example.com", false},       // the scheme is compared as written
      {"ftp://example.com", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"data:text/html,hi", false},
      {" https://example.com", false},
      {"httpx://example.com", false},
      {"https:\xff\xfe", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(shell_open_allowed(c.address), c.allowed) << c.address;
}
