/*
 * Runs the window commands against in-memory windows and a clock that moves only when something
 * sleeps on it, so the timing cases finish without real waiting. Each case fills a fresh
 * FakeShell, hands its ops() to the command under test and compares the ordered log of operations,
 * along with the reply where the command gives one. Since the log holds sleeps as well as window
 * calls, a missing, extra or reordered step fails the comparison.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "commands/window/window_commands.hpp"

using namespace lk::commands::window;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Windows and a clock of our own: sleeping moves the clock, every
// operation lands in the log.
struct FakeShell {
  std::set<std::string> windows{"splashscreen", "main"};
  std::set<std::string> visible{"splashscreen"};
  // Keyed by operation and window label, in the same form as the log entries.
  std::map<std::string, std::string> fail;  // "show:main" -> error text
  // Makes every visibility query answer nullopt, whatever `visible` holds.
  bool visibility_unreadable = false;
  // Starts well past the clock's zero point, so a start time some seconds earlier is still
  // positive.
  Clock::time_point now = Clock::time_point{} + 100s;
  std::vector<std::string> log;

  // The closures keep `this`, so the FakeShell must outlive the returned WindowOps and must not be
  // moved while they are in use.
  WindowOps ops() {
    WindowOps o;
    o.exists = [this](const std::string& l) { return windows.count(l) > 0; };
    o.visible = [this](const std::string& l) -> std::optional<bool> {
      if (visibility_unreadable) return std::nullopt;
      return visible.count(l) > 0;
    };
    // Builds show, focus and close from one body. The call is logged before the failure lookup, so
    // a failing operation still appears in the log, but it returns its error text before changing
    // either set. A nullopt status means success.
    auto op = [this](const char* name) {
      return [this, name](const std::string& l) -> lk::shell::Status {
        log.push_back(std::string(name) + ":" + l);
        auto it = fail.find(std::string(name) + ":" + l);
        if (it != fail.end()) return it->second;
        if (std::string(name) == "show") visible.insert(l);
        // The comma keeps both erases under the one `if`: a closed window neither exists nor
        // counts as visible.
        if (std::string(name) == "close") windows.erase(l), visible.erase(l);
        return std::nullopt;
      };
    };
    o.show = op("show");
    o.focus = op("focus");
    o.close = op("close");
    o.sleep = [this](std::chrono::nanoseconds d) {
      // Logged in whole milliseconds, so a remaining wait of 1.2 s reads "sleep:1200"; any
      // fraction is cut off.
      log.push_back("sleep:" + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()));
      // Advancing the time here lets a later now() see the wait as having passed.
      now += d;
    };
    o.now = [this] { return now; };
    return o;
  }
};

using Log = std::vector<std::string>;

}  // namespace

// The expected first sleep is what remains of 1500 ms: started 300 ms ago leaves 1200, while 1500
// or 5000 ms ago leaves nothing and no sleep is logged at all. Without a clock the full 1500 is
// waited. The 50 ms pause between focusing main and closing the splash is there in every case.
TEST(CloseSplashscreen, WaitsForTheMinimumThenSwapsTheWindows) {
  struct Case {
    const char* name;
    std::optional<std::chrono::milliseconds> since_start;  // nullopt: no splash clock
    Log log;
  } cases[] = {
      {"0.3 s after start", 300ms,
       {"sleep:1200", "show:main", "focus:main", "sleep:50", "close:splashscreen"}},
      {"exactly 1.5 s", 1500ms, {"show:main", "focus:main", "sleep:50", "close:splashscreen"}},
      {"5 s after start", 5000ms, {"show:main", "focus:main", "sleep:50", "close:splashscreen"}},
      {"no splash clock", std::nullopt,
       {"sleep:1500", "show:main", "focus:main", "sleep:50", "close:splashscreen"}},
  };
  for (const auto& c : cases) {
    FakeShell fake;
    SplashClock clock;
    // Set back from the fake time, not the real one, because the command measures elapsed time
    // through ops().now.
    if (c.since_start) clock.state.started_at = fake.now - *c.since_start;
    auto reply = close_splashscreen(fake.ops(), c.since_start ? &clock : nullptr);
    EXPECT_EQ(reply, std::nullopt) << c.name;
    EXPECT_EQ(fake.log, c.log) << c.name;
    EXPECT_EQ(fake.windows, std::set<std::string>{"main"}) << c.name;
    EXPECT_EQ(fake.visible, std::set<std::string>{"main"}) << c.name;
  }
}

// A window that does not exist is skipped without an error, and the 50 ms pause stays even then. A
// failed show or focus ends the sequence at once, so the splash stays up and the user is not left
// without a window.
TEST(CloseSplashscreen, MissingWindowsAndFailuresGiveTheirReplies) {
  struct Case {
    const char* name;
    std::set<std::string> windows;
    std::map<std::string, std::string> fail;
    std::optional<std::string> reply;
    Log log;
    // Whether the splash window still exists afterwards; a refused close leaves it, as the fake
    // returns before erasing.
    bool splash_left;
  } cases[] = {
      {"no main window", {"splashscreen"}, {}, std::nullopt, {"sleep:50", "close:splashscreen"}, false},
      {"splash already closed", {"main"}, {}, std::nullopt, {"show:main", "focus:main", "sleep:50"}, false},
      {"show fails", {"main", "splashscreen"}, {{"show:main", "no display"}},
       "Failed to show main window: no display", {"show:main"}, true},
      {"focus fails", {"main", "splashscreen"}, {{"focus:main", "refused"}},
       "Failed to focus main window: refused", {"show:main", "focus:main"}, true},
      {"close fails", {"main", "splashscreen"}, {{"close:splashscreen", "busy"}},
       "Failed to close splashscreen: busy",
       {"show:main", "focus:main", "sleep:50", "close:splashscreen"}, true},
  };
  for (const auto& c : cases) {
    FakeShell fake;
    fake.windows = c.windows;
    fake.fail = c.fail;
    SplashClock clock;
    // Ten seconds is past the minimum display time, so no log here begins with a wait.
    clock.state.started_at = fake.now - 10s;
    EXPECT_EQ(close_splashscreen(fake.ops(), &clock), c.reply) << c.name;
    EXPECT_EQ(fake.log, c.log) << c.name;
    EXPECT_EQ(fake.windows.count("splashscreen") > 0, c.splash_left) << c.name;
  }
}

// The first call removes the splash from the fake, so the second finds no window to close. It
// still shows and focuses main and pauses, and it replies without an error.
TEST(CloseSplashscreen, LaterCallsShowMainAgainAndReplyNull) {
  FakeShell fake;
  SplashClock clock;
  clock.state.started_at = fake.now - 3s;
  EXPECT_EQ(close_splashscreen(fake.ops(), &clock), std::nullopt);
  // Drops the first call's entries so that the final comparison covers the second call alone.
  fake.log.clear();
  EXPECT_EQ(close_splashscreen(fake.ops(), &clock), std::nullopt);
  EXPECT_EQ(fake.log, (Log{"show:main", "focus:main", "sleep:50"}));
}

// Unlike the close command, the fallback logs no sleep, and failures of show and focus do not keep
// it from closing the splash. With no main window it closes the splash all the same.
TEST(SplashFallback, SwapsOnlyWhileTheSplashIsUpAndMainHidden) {
  struct Case {
    const char* name;
    // Existence and visibility are set separately: a window can be listed in `windows` yet be
    // hidden. The unreadable case lists main as visible, and the swap still happens because the
    // query answers nullopt.
    std::set<std::string> windows, visible;
    bool unreadable;
    std::map<std::string, std::string> fail;
    Log log;
  } cases[] = {
      {"never handed over", {"main", "splashscreen"}, {"splashscreen"}, false, {},
       {"show:main", "focus:main", "close:splashscreen"}},
      {"main already visible", {"main", "splashscreen"}, {"main", "splashscreen"}, false, {}, {}},
      {"splash already gone", {"main"}, {}, false, {}, {}},
      {"no main window", {"splashscreen"}, {"splashscreen"}, false, {}, {"close:splashscreen"}},
      {"visibility unreadable counts as hidden", {"main", "splashscreen"}, {"main"}, true, {},
       {"show:main", "focus:main", "close:splashscreen"}},
      {"errors are ignored", {"main", "splashscreen"}, {}, false,
       {{"show:main", "x"}, {"focus:main", "y"}}, {"show:main", "focus:main", "close:splashscreen"}},
  };
  for (const auto& c : cases) {
    FakeShell fake;
    fake.windows = c.windows;
    fake.visible = c.visible;
    fake.visibility_unreadable = c.unreadable;
    fake.fail = c.fail;
    splash_fallback_check(fake.ops());
    EXPECT_EQ(fake.log, c.log) << c.name;
  }
}

// A missing main window counts as success with an empty log, while a failed show keeps focus from
// being tried.
TEST(OpenMainWindow, ShowsAndFocusesOrReportsWhy) {
  struct Case {
    const char* name;
    std::set<std::string> windows;
    std::map<std::string, std::string> fail;
    std::optional<std::string> reply;
    Log log;
  } cases[] = {
      {"shown and focused", {"main"}, {}, std::nullopt, {"show:main", "focus:main"}},
      {"no main window: nothing, no error", {"splashscreen"}, {}, std::nullopt, {}},
      {"show fails", {"main"}, {{"show:main", "gone"}}, "Failed to show main window: gone", {"show:main"}},
      {"focus fails", {"main"}, {{"focus:main", "no"}}, "Failed to focus main window: no",
       {"show:main", "focus:main"}},
  };
  for (const auto& c : cases) {
    FakeShell fake;
    fake.windows = c.windows;
    fake.fail = c.fail;
    EXPECT_EQ(open_main_window(fake.ops()), c.reply) << c.name;
    EXPECT_EQ(fake.log, c.log) << c.name;
  }
}
