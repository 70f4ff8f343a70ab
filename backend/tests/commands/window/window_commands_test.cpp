/*
 * Checks the window commands, the menu handler, the icon decoder and the restart, mostly with a
 * fake set of window operations in place of a desktop. The fake writes each operation into a log
 * as text such as "show:main" and fails those named in its fail map, so a table row gives the
 * windows and failures at the start and the exact log and reply expected at the end. The first
 * half calls the functions directly; the Commands fixture then calls them by name with JSON
 * arguments through a dispatcher and its worker pool. The last tests decode real PNG files,
 * resolve resource paths from the environment, and check that a restart waits for the store lock
 * and sends no reply.
 */
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <atomic>
#include <fstream>
#include <future>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "agents/store/records/snapshot.hpp"
#include "commands/dispatch/dispatcher.hpp"
#include "commands/dispatch/host.hpp"
#include "commands/state/app_state.hpp"
#include "commands/window/icon_image.hpp"
#include "commands/window/window_commands.hpp"
#include "support/fake_window_ops.hpp"
#include "support/result_text.hpp"
#include "sync/worker_pool.hpp"

using namespace lk::commands::window;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using lk::commands::AppState;
using lk::commands::Dispatcher;
using lk::commands::Reply;
namespace fs = std::filesystem;

namespace {

using lk::test::FakeWindowOps;
using lk::test::error_of;

// The store gets no file path. A language of nullopt leaves the setting unset, which is a
// different case from the value "system".
std::shared_ptr<AppState> make_state(std::optional<std::string> language = std::nullopt) {
  auto snapshot = lk::store::default_library_snapshot();
  snapshot.settings.language = std::move(language);
  return std::make_shared<AppState>(lk::store::StoreAgent{std::nullopt}, std::move(snapshot),
                                    lk::commands::ProviderList{});
}

// The locale variables, set for one test and restored afterwards.
struct Locale {
  // An unset variable is kept as nullopt, apart from an empty one, because the title lookup treats
  // the two differently.
  std::map<std::string, std::optional<std::string>> saved;
  // Clears the three variables before setting the given ones, so the locale of the machine that
  // runs the tests cannot choose a title. Pass no other variable: it would be set but not
  // restored.
  explicit Locale(std::map<std::string, std::optional<std::string>> values) {
    for (const char* v : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
      // The value is copied into a string before unsetenv, which may make the pointer from getenv
      // invalid.
      const char* old = std::getenv(v);
      saved[v] = old ? std::optional<std::string>(old) : std::nullopt;
      ::unsetenv(v);
    }
    for (auto& [k, v] : values)
      if (v) ::setenv(k.c_str(), v->c_str(), 1);
  }
  ~Locale() {
    for (auto& [k, v] : saved) {
      if (v) ::setenv(k.c_str(), v->c_str(), 1);
      else ::unsetenv(k.c_str());
    }
  }
};

using Log = std::vector<std::string>;

}  // namespace

// The splash stays for at least 1500 ms from the start. At 300 ms the command sleeps the missing
// 1200, at exactly 1500 nothing is left and no sleep is logged, and without a clock it sleeps the
// full 1500. A further 50 ms pass between focusing main and closing the splash.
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
    FakeWindowOps fake;
    SplashClock clock;
    // Counts back from the fake's own time, so the elapsed time is exact and no real waiting is
    // involved.
    if (c.since_start) clock.state.started_at = fake.now - *c.since_start;
    auto reply = error_of(close_splashscreen(fake.ops(), c.since_start ? &clock : nullptr));
    EXPECT_EQ(reply, std::nullopt) << c.name;
    EXPECT_EQ(fake.log, c.log) << c.name;
    EXPECT_EQ(fake.windows, std::set<std::string>{"main"}) << c.name;
    EXPECT_EQ(fake.visible, std::set<std::string>{"main"}) << c.name;
  }
}

// A missing window is skipped without an error. A failed show or focus ends the command at that
// step, which leaves the splash up so that the user still has a window.
TEST(CloseSplashscreen, MissingWindowsAndFailuresGiveTheirReplies) {
  struct Case {
    const char* name;
    std::set<std::string> windows;
    std::map<std::string, std::string> fail;
    std::optional<std::string> reply;
    Log log;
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
    FakeWindowOps fake;
    fake.windows = c.windows;
    fake.fail = c.fail;
    SplashClock clock;
    // Well past the minimum, so the logs hold just the 50 ms pause.
    clock.state.started_at = fake.now - 10s;
    EXPECT_EQ(error_of(close_splashscreen(fake.ops(), &clock)), c.reply) << c.name;
    EXPECT_EQ(fake.log, c.log) << c.name;
    EXPECT_EQ(fake.windows.count("splashscreen") > 0, c.splash_left) << c.name;
  }
}

TEST(CloseSplashscreen, LaterCallsShowMainAgainAndReplyNull) {
  FakeWindowOps fake;
  SplashClock clock;
  clock.state.started_at = fake.now - 3s;
  EXPECT_EQ(error_of(close_splashscreen(fake.ops(), &clock)), std::nullopt);
  fake.log.clear();
  // The splash is gone by now, so the second call has nothing to close and still succeeds.
  EXPECT_EQ(error_of(close_splashscreen(fake.ops(), &clock)), std::nullopt);
  EXPECT_EQ(fake.log, (Log{"show:main", "focus:main", "sleep:50"}));
}

// Unlike the command, this check does not sleep and goes on after errors. It leaves a visible main
// window alone even if the splash is still up, and does nothing once the splash is gone.
TEST(SplashFallback, SwapsOnlyWhileTheSplashIsUpAndMainHidden) {
  struct Case {
    const char* name;
    std::set<std::string> windows, visible;
    // When set, the fake cannot tell whether a window is visible. That row lists main as visible
    // and still expects the swap.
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
    FakeWindowOps fake;
    fake.windows = c.windows;
    fake.visible = c.visible;
    fake.visibility_unreadable = c.unreadable;
    fake.fail = c.fail;
    splash_fallback_check(fake.ops());
    EXPECT_EQ(fake.log, c.log) << c.name;
  }
}

// A missing main window is no error here, unlike in open_settings_window. After a failed show,
// focus is not tried.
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
    FakeWindowOps fake;
    fake.windows = c.windows;
    fake.fail = c.fail;
    EXPECT_EQ(error_of(open_main_window(fake.ops())), c.reply) << c.name;
    EXPECT_EQ(fake.log, c.log) << c.name;
  }
}

// ---- help window ----------------------------------------------------------

TEST(OpenHelpWindow, CreatesTheWindowTitledByTheLanguage) {
  // A setting of "sv" or "en" wins over the environment, while "system" asks the environment.
  // LC_ALL counts there even when it is empty, so the Swedish LANG behind it is not reached and
  // the title is English.
  struct Case {
    const char* name;
    std::optional<std::string> language;
    std::map<std::string, std::optional<std::string>> env;
    const char* title;
  } cases[] = {
      {"sv", "sv", {}, "Hjalp"},
      {"en", "en", {{"LANG", "sv_SE.UTF-8"}}, "Help"},
      {"unset, nothing in the environment", std::nullopt, {}, "Help"},
      {"system, LANG Swedish", "system", {{"LANG", "sv_SE.UTF-8"}}, "Hjalp"},
      {"system, empty LC_ALL decides", "system", {{"LC_ALL", ""}, {"LANG", "sv_SE.UTF-8"}}, "Help"},
  };
  for (const auto& c : cases) {
    // Must be in place before the command runs, since the title is chosen during the call. It is
    // undone at the end of the round, before the next row sets its own.
    Locale locale(c.env);
    FakeWindowOps fake;
    auto state = make_state(c.language);
    EXPECT_EQ(error_of(open_help_window(fake.ops(), *state)), std::nullopt) << c.name;
    EXPECT_EQ(fake.log, (Log{"create:help", "show:help", "focus:help"})) << c.name;
    // Stops the test here if nothing was created, because the next line takes the first element.
    ASSERT_EQ(fake.created.size(), 1u) << c.name;
    const auto& spec = fake.created[0];
    EXPECT_EQ(spec.title, c.title) << c.name;
    EXPECT_EQ(spec.label, "help");
    EXPECT_EQ(spec.page, "help.html");
    EXPECT_EQ(std::make_pair(spec.width, spec.height), std::make_pair(980, 720));
    EXPECT_EQ(spec.min_size, std::make_optional(std::make_pair(720, 480)));
    EXPECT_TRUE(spec.resizable);
    EXPECT_TRUE(spec.visible && spec.focused && spec.decorated);
  }
}

// For a window that is already open, a failed show, unminimize or focus is reported and ends the
// command, while a failed retitle is ignored. For a new window just the creation can fail the
// command; errors from its show and focus are dropped.
TEST(OpenHelpWindow, BringsAnOpenWindowForwardOrSaysWhatFailed) {
  struct Case {
    const char* name;
    bool open;
    std::map<std::string, std::string> fail;
    std::optional<std::string> reply;
    Log log;
  } cases[] = {
      {"open: retitled, shown, unminimized, focused", true, {}, std::nullopt,
       {"title:help=Help", "show:help", "unminimize:help", "focus:help"}},
      {"a failed retitle is ignored", true, {{"title:help", "x"}}, std::nullopt,
       {"title:help=Help", "show:help", "unminimize:help", "focus:help"}},
      {"show fails", true, {{"show:help", "gone"}}, "Failed to show help window: gone",
       {"title:help=Help", "show:help"}},
      {"unminimize fails", true, {{"unminimize:help", "no"}}, "Failed to unminimize help window: no",
       {"title:help=Help", "show:help", "unminimize:help"}},
      {"focus fails", true, {{"focus:help", "refused"}}, "Failed to focus help window: refused",
       {"title:help=Help", "show:help", "unminimize:help", "focus:help"}},
      {"create fails", false, {{"create:help", "no display"}}, "Failed to create help window: no display",
       {"create:help"}},
      {"show and focus of a new window may fail", false, {{"show:help", "a"}, {"focus:help", "b"}},
       std::nullopt, {"create:help", "show:help", "focus:help"}},
  };
  Locale locale({});
  for (const auto& c : cases) {
    FakeWindowOps fake;
    // The fake starts without a help window, so the rows that are not open take the creating path.
    if (c.open) fake.windows.insert("help");
    fake.fail = c.fail;
    // The setting is English now, whatever the open window was titled.
    auto state = make_state("en");
    EXPECT_EQ(error_of(open_help_window(fake.ops(), *state)), c.reply) << c.name;
    EXPECT_EQ(fake.log, c.log) << c.name;
  }
}

TEST(OpenHelpWindow, HoldsNoLockWhileItWorksOnWindows) {
  Locale locale({});
  FakeWindowOps fake;
  auto state = make_state("sv");
  std::vector<bool> free_during_op;
  std::vector<std::future<void>> takers;  // kept: a taker may still wait for the lock
  // The fake runs this during each window operation. The lock is tried from another thread,
  // because taking it here would block for good if the command itself held it. A held lock shows
  // as false after 5 seconds.
  fake.probe = [&] {
    takers.push_back(std::async(std::launch::async, [&] { auto g = state->library.lock(); }));
    free_during_op.push_back(takers.back().wait_for(5s) == std::future_status::ready);
  };
  EXPECT_EQ(error_of(open_help_window(fake.ops(), *state)), std::nullopt);
  // One entry each for create, show and focus; a shorter list would mean that an operation went
  // unprobed.
  EXPECT_EQ(free_during_op, (std::vector<bool>{true, true, true}));
}

// A known id is sent to the main window as an event named "menu-" plus the id; open-settings and
// manage-duplicates also bring that window forward. Without a main window these ids do nothing.
// The match is exact, so another case, a trailing space or an id that already has the prefix is
// ignored. An open help window is brought forward without a new title.
TEST(MenuEvent, TurnsIdsIntoEventsAndWindowWork) {
  struct Case {
    std::string id;
    std::set<std::string> windows;
    Log log;
  } cases[] = {
      {"copy", {"main"}, {"emit:menu-copy=null"}},
      {"find", {"main"}, {"emit:menu-find=null"}},
      {"refresh", {"main"}, {"emit:menu-refresh=null"}},
      {"select-all", {"main"}, {"emit:menu-select-all=null"}},
      {"toggle-sidebar", {"main"}, {"emit:menu-toggle-sidebar=null"}},
      {"toggle-inspector", {"main"}, {"emit:menu-toggle-inspector=null"}},
      {"manage-duplicates", {"main"},
       {"emit:menu-manage-duplicates=null", "show:main", "unminimize:main", "focus:main"}},
      {"open-settings", {"main"}, {"emit:menu-open-settings=false", "show:main", "unminimize:main", "focus:main"}},
      {"copy", {"help"}, {}},
      {"open-settings", {"help"}, {}},
      {"manage-duplicates", {}, {}},
      {"help", {"main", "help"}, {"unminimize:help", "focus:help"}},
      {"Copy", {"main"}, {}},
      {"help ", {"main"}, {}},
      {"menu-copy", {"main"}, {}},
      {"", {"main"}, {}},
  };
  for (const auto& c : cases) {
    FakeWindowOps fake;
    fake.windows = c.windows;
    // There is no state here; it matters just for the title of a new help window, and no row
    // creates one.
    on_menu_event(fake.ops(), nullptr, c.id);
    EXPECT_EQ(fake.log, c.log) << '"' << c.id << '"';
    EXPECT_TRUE(fake.created.empty()) << c.id;
  }
}

// A failed emit does not keep the window from being brought forward, and a failed show does not
// stop the steps after it. The command behind open_settings_window differs: there a failed emit
// ends the work.
TEST(MenuEvent, IgnoresEveryError) {
  FakeWindowOps fake;
  fake.windows = {"main"};
  fake.fail = {{"emit:menu-open-settings", "a"}, {"show:main", "b"}, {"unminimize:main", "c"}};
  on_menu_event(fake.ops(), nullptr, "open-settings");
  EXPECT_EQ(fake.log, (Log{"emit:menu-open-settings=false", "show:main", "unminimize:main", "focus:main"}));
  fake.log.clear();
  fake.fail = {{"create:help", "no display"}};
  on_menu_event(fake.ops(), nullptr, "help");
  EXPECT_EQ(fake.log, (Log{"create:help"}));
}

TEST(MenuEvent, HelpCreatesTheWindowWithoutShowingIt) {
  struct Case {
    const char* name;
    bool with_state;
    std::optional<std::string> language;
    std::map<std::string, std::optional<std::string>> env;
    const char* title;
  } cases[] = {
      {"setting sv", true, "sv", {}, "Hjalp"},
      {"setting en over a Swedish environment", true, "en", {{"LANG", "sv_SE"}}, "Help"},
      {"no state: the environment decides", false, std::nullopt, {{"LC_MESSAGES", "sv_SE.UTF-8"}}, "Hjalp"},
      {"no state, no environment", false, std::nullopt, {}, "Help"},
  };
  for (const auto& c : cases) {
    Locale locale(c.env);
    FakeWindowOps fake;
    auto state = make_state(c.language);
    // With a null state there is no language setting to read, so the locale variables alone choose
    // the title.
    on_menu_event(fake.ops(), c.with_state ? state.get() : nullptr, "help");
    EXPECT_EQ(fake.log, (Log{"create:help"})) << c.name;
    ASSERT_EQ(fake.created.size(), 1u) << c.name;
    EXPECT_EQ(fake.created[0].title, c.title) << c.name;
    EXPECT_EQ(fake.created[0].page, "help.html") << c.name;
  }
}

// ---- the commands through the dispatcher ----------------------------------

namespace {

// A PNG written with libpng's simplified writer, for the decoder to read.
void write_png(const fs::path& path, std::uint32_t format, int w, int h, const std::vector<std::uint8_t>& px) {
  // libpng's simplified interface needs the struct zeroed and its version set before the call.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = std::uint32_t(w);
  image.height = std::uint32_t(h);
  image.format = format;
  // The row stride of 0 tells libpng that the rows are packed without gaps. A failed ASSERT leaves
  // just this helper, so the calling test runs on.
  ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, px.data(), 0, nullptr)) << image.message;
}

void write_text(const fs::path& path, const std::string& text) {
  // The temporary stream is closed at the end of the statement, so the file is complete when the
  // helper returns.
  std::ofstream(path, std::ios::binary) << text;
}

// Runs commands as the program does: by name, with JSON arguments, on a worker thread. The
// dispatcher is given the pool, so the pool is declared first and destroyed after it.
struct Commands : ::testing::Test {
  FakeWindowOps fake;
  fs::path root;
  std::shared_ptr<AppState> state = make_state("sv");
  lk::sync::WorkerPool pool{2};
  Dispatcher d{state, std::make_shared<lk::commands::HeadlessHost>(), pool};

  void SetUp() override {
    // mkdtemp writes the final name into its argument, so this must be a writable array and not a
    // string literal.
    char tmpl[] = "/tmp/lk-wincmd-XXXXXX";
    root = ::mkdtemp(tmpl);
    fs::create_directories(root / "icons");
    fake.resource_dir = root;
    auto clock = std::make_shared<SplashClock>();
    // Ten seconds back, so close_splashscreen has no minimum time left to wait for.
    clock->state.started_at = fake.now - 10s;
    // The registered ops go on working on fake, so a test can change its windows, failures and log
    // after this point.
    register_window_commands(d, fake.ops(), clock);
  }
  void TearDown() override {
    // A worker may still be busy after its reply, so the pool is drained before the folder is
    // deleted.
    pool.wait_idle();
    fs::remove_all(root);
  }

  // Turns the dispatcher's callback into a blocking call. The promise is shared, so the callback
  // keeps it alive by itself. A command that does not reply would block here for good, so
  // restart_app must not be called this way.
  Reply call(const std::string& name, const std::string& args = "{}", const std::string& window = "main") {
    auto done = std::make_shared<std::promise<Reply>>();
    auto fut = done->get_future();
    lk::commands::Request req{name, window, lk::json::parse(args), false};
    // A false return means that no command has this name; no reply would follow, so the error is
    // made here and not waited for.
    if (!d.invoke(std::move(req), [done](const Reply& r) { done->set_value(r); })) {
      return Reply::error(lk::commands::unknown_command_error(name));
    }
    return fut.get();
  }
};

}  // namespace

TEST_F(Commands, EveryWindowCommandIsRegistered) {
  Locale locale({});
  EXPECT_EQ(call("open_main_window").body, "null");
  EXPECT_EQ(call("close_splashscreen").body, "null");
  fake.log.clear();
  // An argument the command does not know is ignored.
  Reply r = call("open_help_window", R"({"unused":1})");
  EXPECT_EQ(r.body, "null");
  EXPECT_EQ(fake.log, (Log{"create:help", "show:help", "focus:help"}));
  EXPECT_EQ(fake.created.at(0).title, "Hjalp");
  // Asked about by name only: these three have tests of their own, and restart_app would not come
  // back from call().
  EXPECT_TRUE(d.knows("open_settings_window") && d.knows("set_window_icon") && d.knows("restart_app"));
}

// The flag is checked before any window work, so a wrong or missing one leaves the log empty. The
// event goes out first and its failure is the reply; after it, show, unminimize and focus may fail
// without changing the reply. The flag's value becomes the event's payload.
TEST_F(Commands, OpenSettingsWindow) {
  struct Case {
    const char* name;
    const char* args;
    std::set<std::string> windows;
    std::map<std::string, std::string> fail;
    bool ok;
    std::string body;
    Log log;
  } cases[] = {
      {"updates asked for", R"({"focusUpdates":true})", {"main"}, {}, true, "null",
       {"emit:menu-open-settings=true", "show:main", "unminimize:main", "focus:main"}},
      {"plain settings", R"({"focusUpdates":false})", {"main"}, {}, true, "null",
       {"emit:menu-open-settings=false", "show:main", "unminimize:main", "focus:main"}},
      {"no main window", R"({"focusUpdates":true})", {"help"}, {}, false, "Main window is not available", {}},
      {"the emit fails: the window is not touched", R"({"focusUpdates":true})", {"main"},
       {{"emit:menu-open-settings", "invalid event name"}}, false,
       "Failed to emit settings overlay event: invalid event name", {"emit:menu-open-settings=true"}},
      {"show, unminimize and focus failures are ignored", R"({"focusUpdates":false})", {"main"},
       {{"show:main", "a"}, {"unminimize:main", "b"}, {"focus:main", "c"}}, true, "null",
       {"emit:menu-open-settings=false", "show:main", "unminimize:main", "focus:main"}},
      {"the flag as text", R"({"focusUpdates":"true"})", {"main"}, {}, false,
       "invalid args `focusUpdates` for command `open_settings_window`: invalid type: string \"true\", "
       "expected a boolean",
       {}},
      {"the flag missing", "{}", {"main"}, {}, false,
       "invalid args `focusUpdates` for command `open_settings_window`: command open_settings_window missing "
       "required key focusUpdates",
       {}},
  };
  for (const auto& c : cases) {
    // The fixture is shared by the rows, so windows, failures and log are set afresh for each one.
    fake.windows = c.windows;
    fake.fail = c.fail;
    fake.log.clear();
    Reply r = call("open_settings_window", c.args);
    EXPECT_EQ(r.ok, c.ok) << c.name;
    EXPECT_EQ(r.body, c.body) << c.name;
    EXPECT_EQ(fake.log, c.log) << c.name;
  }
}

TEST_F(Commands, SetWindowIconGivesTheCallingWindowTheIcon) {
  // A 2 x 1 light icon: one red and one half-transparent blue pixel.
  const std::vector<std::uint8_t> px{255, 0, 0, 255, 0, 0, 255, 128};
  write_png(root / "icons" / "light_icon.png", PNG_FORMAT_RGBA, 2, 1, px);
  write_text(root / "not_png.png", "GIF89a, not a PNG");
  // There is no such file yet; the rows below put different things at this path.
  const std::string dark = (root / "icons" / "dark_icon.png").string();

  // The rows build on one another, so their order matters. The dark icon is first missing, then a
  // file that is no PNG, then a folder; after that the resolver fails, and the next row clears
  // that error before it makes the platform refuse the icon.
  struct Case {
    const char* name;
    const char* args;
    std::string window;
    std::function<void()> arrange;
    bool ok;
    std::string body;
    Log log;
  } cases[] = {
      {"light, from the help window", R"({"isDark":false})", "help", [] {}, true, "null", {"icon:help 2x1"}},
      {"light, from the main window", R"({"isDark":false})", "main", [] {}, true, "null", {"icon:main 2x1"}},
      {"dark icon missing", R"({"isDark":true})", "help", [] {}, false,
       "Failed to open icon image at " + dark + ": No such file or directory", {}},
      {"dark icon not a PNG", R"({"isDark":true})", "help",
       [&] { fs::copy_file(root / "not_png.png", dark, fs::copy_options::overwrite_existing); }, false,
       "Failed to open icon image at " + dark + ": Not a PNG file", {}},
      {"dark icon is a folder", R"({"isDark":true})", "help",
       [&] { fs::remove(dark), fs::create_directory(dark); }, false,
       "Failed to open icon image at " + dark + ": Is a directory", {}},
      {"the resolver fails", R"({"isDark":true})", "help", [&] { fake.resolve_error = "no program path"; },
       false, "Failed to resolve icon path for dark_icon.png: no program path", {}},
      {"the platform refuses the icon", R"({"isDark":false})", "help",
       [&] { fake.resolve_error.reset(), fake.fail = {{"icon:help", "icon could not be made"}}; }, false,
       "Failed to set window icon: icon could not be made", {"icon:help 2x1"}},
      {"the flag as text", R"({"isDark":"true"})", "help", [] {}, false,
       "invalid args `isDark` for command `set_window_icon`: invalid type: string \"true\", expected a boolean",
       {}},
  };
  for (const auto& c : cases) {
    c.arrange();
    fake.log.clear();
    Reply r = call("set_window_icon", c.args, c.window);
    EXPECT_EQ(r.ok, c.ok) << c.name;
    EXPECT_EQ(r.body, c.body) << c.name;
    EXPECT_EQ(fake.log, c.log) << c.name;
    // The icon must reach the window with its colours as stored: the blue pixel keeps 255 at alpha
    // 128 and is not scaled down to about half.
    if (c.ok) {
      EXPECT_EQ(fake.icon, px) << c.name;
    }
  }
}

// Whatever the colour type of the file, the decoder gives four bytes a pixel. A missing alpha
// becomes 255, so 0, 128, 255 turns into 0, 128, 255, 255, and a grey of 10 with alpha 0 becomes
// 10, 10, 10, 0.
TEST(IconImage, DecodesToEightBitRgba) {
  char tmpl[] = "/tmp/lk-icon-XXXXXX";
  const fs::path dir = ::mkdtemp(tmpl);
  struct Case {
    const char* name;
    std::uint32_t format;
    int w, h;
    std::vector<std::uint8_t> in, rgba;
  } cases[] = {
      {"RGB gains an opaque alpha", PNG_FORMAT_RGB, 2, 1, {255, 0, 0, 0, 128, 255},
       {255, 0, 0, 255, 0, 128, 255, 255}},
      {"grey with alpha spreads to three channels", PNG_FORMAT_GA, 1, 2, {200, 255, 10, 0},
       {200, 200, 200, 255, 10, 10, 10, 0}},
      {"RGBA, rows top to bottom", PNG_FORMAT_RGBA, 1, 2, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
  };
  for (const auto& c : cases) {
    const fs::path p = dir / "in.png";
    write_png(p, c.format, c.w, c.h, c.in);
    auto image = read_png_rgba(p.string());
    // The checks below read the decoded image, so the test has to stop here if there is none.
    ASSERT_TRUE(image) << c.name << ": " << image.error();
    EXPECT_EQ(std::make_pair(image->width, image->height), std::make_pair(c.w, c.h)) << c.name;
    EXPECT_EQ(image->pixels, c.rgba) << c.name;
  }

  // Cut short after its header, and wider than any icon: both refused.
  write_png(dir / "wide.png", PNG_FORMAT_GRAY, kMaxIconSide + 1, 1, std::vector<std::uint8_t>(kMaxIconSide + 1));
  std::ifstream in(dir / "wide.png", std::ios::binary);
  // The extra parentheses keep this from being read as the declaration of a function.
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  // 40 bytes hold the 8-byte PNG signature, the 25-byte header chunk and 7 bytes of the next
  // chunk, so the size can be read but the pixels are missing.
  write_text(dir / "short.png", bytes.substr(0, 40));
  // One more than the largest allowed side, 8192. The limit applies to one side alone: a single
  // row of 8193 pixels is refused.
  EXPECT_EQ(error_of(read_png_rgba((dir / "wide.png").string())), "image is too large for an icon (8193x1 pixels)");
  auto cut_short = read_png_rgba((dir / "short.png").string());
  EXPECT_FALSE(cut_short);
  EXPECT_FALSE(cut_short.error().empty());
  fs::remove_all(dir);
}

TEST(IconImage, TheShippedIconsDecode) {
  for (const char* name : {"light_icon.png", "dark_icon.png"}) {
    auto image = read_png_rgba(std::string(LK_ICONS_DIR) + "/" + name);
    ASSERT_TRUE(image) << name << ": " << image.error();
    EXPECT_EQ(image->width, 256) << name;
    EXPECT_EQ(image->height, 256) << name;
    // Four bytes a pixel with alpha last, in rows of 256: the middle pixel's alpha is at (128 *
    // 256 + 128) * 4 + 3 = 131587.
    auto alpha = [&](int x, int y) { return image->pixels[(std::size_t(y) * 256 + x) * 4 + 3]; };
    EXPECT_EQ(alpha(0, 0), 0) << name << ": the rounded corner is transparent";
    EXPECT_EQ(alpha(128, 128), 255) << name << ": the middle is opaque";
  }
}

TEST(ResourcePath, FollowsTheProgramOrTheEnvironment) {
  const char* old = std::getenv("LOOPKEEP_RESOURCE_DIR");
  // Copied at once, because the setenv calls below may make the pointer invalid.
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;

  ::setenv("LOOPKEEP_RESOURCE_DIR", "/opt/lk/share/", 1);
  auto in_env = resolve_resource_path("icons/dark_icon.png");
  ASSERT_TRUE(in_env) << in_env.error();
  // The slash at the end of the variable is not doubled in the result.
  EXPECT_EQ(*in_env, "/opt/lk/share/icons/dark_icon.png");
  // An empty variable counts the same as an unset one. The list's type is written out because it
  // cannot be deduced from a literal and a nullptr together.
  for (const char* unset : std::initializer_list<const char*>{"", nullptr}) {
    if (unset) ::setenv("LOOPKEEP_RESOURCE_DIR", unset, 1);
    else ::unsetenv("LOOPKEEP_RESOURCE_DIR");
    auto r = resolve_resource_path("icons/light_icon.png");
    ASSERT_TRUE(r) << r.error();
    // Without the variable the base is the folder of the running program, which here is the test
    // binary itself.
    EXPECT_EQ(*r, (fs::read_symlink("/proc/self/exe").parent_path() / "icons" / "light_icon.png").string());
  }
  if (saved) ::setenv("LOOPKEEP_RESOURCE_DIR", saved->c_str(), 1);
  else ::unsetenv("LOOPKEEP_RESOURCE_DIR");
}

TEST(RestartApp, AsksForTheRestartAndNeverReplies) {
  // The command keeps its worker until the process ends, so this pool is
  // never destroyed.
  static auto* pool = new lk::sync::WorkerPool(1);
  FakeWindowOps fake;
  std::promise<void> restarted;
  auto ops = fake.ops();
  ops.restart = [&restarted] { restarted.set_value(); };
  Dispatcher d(make_state(), std::make_shared<lk::commands::HeadlessHost>(), *pool);
  register_window_commands(d, ops, nullptr);
  // Shared with the callback, which may live on with the command after the test has ended.
  auto replies = std::make_shared<std::atomic<int>>(0);
  ASSERT_TRUE(d.invoke({"restart_app", "main", lk::json::parse("{}"), false},
                       [replies](const Reply&) { ++*replies; }));
  ASSERT_EQ(restarted.get_future().wait_for(10s), std::future_status::ready);
  // Gives a wrong reply time to arrive before the count is read.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(replies->load(), 0);
}

// The restart ends the process: a save under way (library, then store lock)
// finishes first, and none starts after it.
TEST(RestartApp, WaitsForARunningSaveBeforeRestarting) {
  static auto* pool = new lk::sync::WorkerPool(1);  // kept by the command, as above
  FakeWindowOps fake;
  std::promise<void> restarted;
  auto restarted_future = restarted.get_future();
  auto ops = fake.ops();
  ops.restart = [&restarted] { restarted.set_value(); };
  auto state = make_state();
  Dispatcher d(state, std::make_shared<lk::commands::HeadlessHost>(), *pool);
  register_window_commands(d, ops, nullptr);

  // Stands for a save in progress. The guard is in an optional so that it can be released in the
  // middle of the test.
  std::optional<lk::sync::Shared<lk::store::StoreAgent>::Guard> saving(state->store_agent.lock());
  ASSERT_TRUE(d.invoke({"restart_app", "main", lk::json::parse("{}"), false}, [](const Reply&) {}));
  // A timeout is the wanted result: the command has been started but must not restart while the
  // store lock is held.
  EXPECT_EQ(restarted_future.wait_for(300ms), std::future_status::timeout);
  saving.reset();
  ASSERT_EQ(restarted_future.wait_for(10s), std::future_status::ready);
  // From now on no save can start.
  EXPECT_FALSE(state->library.try_lock());
  // try_lock because lock() would not return: the command keeps both locks after asking for the
  // restart.
  EXPECT_FALSE(state->store_agent.try_lock());
}
