// The base folders: each variable taken only when absolute, else its default
// in the home folder, which is HOME when absolute, else the account's.
#include "platform/dirs/base_dirs.hpp"

#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/temp_dir.hpp"

namespace lk::platform {
namespace {
namespace fs = std::filesystem;
using lk::test::ScopedEnv;

fs::path account_home() {
  const passwd* pw = ::getpwuid(::getuid());
  return pw && pw->pw_dir ? fs::path(pw->pw_dir) : fs::path();
}

struct Case {
  const char* name;
  const char* value;  // of the variable; nullptr: unset
  const char* home;   // HOME; nullptr: unset
  fs::path expected_home;  // the home the default is under; empty: the value itself
};

TEST(BaseDirs, EachVariableAbsoluteOrTheDefaultUnderHome) {
  const fs::path account = account_home();
  ASSERT_FALSE(account.empty());  // the test account is in the account database
  const Case cases[] = {
      {"absolute", "/srv/xdg", "/home/someone", {}},
      {"absolute without HOME", "/srv/xdg", nullptr, {}},
      {"relative", "reldata", "/home/someone", "/home/someone"},
      {"dot-relative", "./reldata", "/home/someone", "/home/someone"},
      {"empty", "", "/home/someone", "/home/someone"},
      {"unset", nullptr, "/home/someone", "/home/someone"},
      {"unset, HOME unset", nullptr, nullptr, account},
      {"relative, HOME relative", "reldata", "home/someone", account},
      {"empty, HOME empty", "", "", account},
  };
  struct Reader {
    const char* variable;
    std::optional<fs::path> (*read)();
    const char* in_home;
  };
  const Reader readers[] = {{"XDG_DATA_HOME", data_home, ".local/share"},
                            {"XDG_CACHE_HOME", cache_home, ".cache"},
                            {"XDG_CONFIG_HOME", config_home, ".config"}};
  for (const Reader& r : readers) {
    for (const Case& c : cases) {
      ScopedEnv var(r.variable, c.value);
      ScopedEnv home("HOME", c.home);
      const fs::path expected = c.expected_home.empty() ? fs::path(c.value) : c.expected_home / r.in_home;
      EXPECT_EQ(r.read(), expected) << r.variable << ": " << c.name;
    }
  }
  ScopedEnv home("HOME", nullptr);
  EXPECT_EQ(home_dir(), account);
}

TEST(BaseDirs, InvalidValuesLeaveTheEnvironment) {
  ScopedEnv data("XDG_DATA_HOME", "reldata");
  ScopedEnv cache("XDG_CACHE_HOME", "");
  ScopedEnv config("XDG_CONFIG_HOME", "/srv/config");
  // GLib would put dconf's files under ./relrun in the working folder.
  ScopedEnv runtime("XDG_RUNTIME_DIR", "relrun");
  EXPECT_EQ(runtime_dir(), std::nullopt);
  drop_invalid_base_dirs();
  EXPECT_EQ(std::getenv("XDG_DATA_HOME"), nullptr);
  EXPECT_EQ(std::getenv("XDG_CACHE_HOME"), nullptr);
  EXPECT_EQ(std::getenv("XDG_RUNTIME_DIR"), nullptr);
  ASSERT_NE(std::getenv("XDG_CONFIG_HOME"), nullptr);
  EXPECT_STREQ(std::getenv("XDG_CONFIG_HOME"), "/srv/config");

  ScopedEnv absolute("XDG_RUNTIME_DIR", "/run/user/1000");
  drop_invalid_base_dirs();
  EXPECT_STREQ(std::getenv("XDG_RUNTIME_DIR"), "/run/user/1000");
  EXPECT_EQ(runtime_dir(), fs::path("/run/user/1000"));
}

}  // namespace
}  // namespace lk::platform
