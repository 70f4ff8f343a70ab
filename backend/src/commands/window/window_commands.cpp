/*
 * Carries out the window commands, the hand-over from the splash window to the main one, and the
 * menu ids. Windows are reached through the functions in WindowOps and named by the labels "main",
 * "splashscreen" and "help". Commands return an error text for the steps they depend on, while the
 * fallback check and the menu handler drop failures. The library lock is held just long enough to
 * read the language; a restart instead takes both save locks and keeps them.
 */
#include "commands/window/window_commands.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "commands/dispatch/dispatcher.hpp"
#include "commands/state/app_state.hpp"
#include "commands/window/icon_image.hpp"
#include "text/language.hpp"

namespace lk::commands::window {

namespace fs = std::filesystem;

WindowOps shell_window_ops() {
  WindowOps ops;
  ops.exists = shell::window_exists;
  ops.visible = shell::window_visible;
  ops.show = shell::show_window;
  ops.focus = shell::focus_window;
  ops.close = shell::close_window;
  ops.unminimize = shell::unminimize_window;
  ops.set_title = shell::set_window_title;
  ops.create = shell::create_window;
  ops.set_icon = shell::set_window_icon;
  ops.emit = shell::emit;
  ops.resolve_resource = resolve_resource_path;
  ops.restart = shell::request_restart;
  ops.sleep = [](std::chrono::nanoseconds d) { std::this_thread::sleep_for(d); };
  ops.now = [] { return std::chrono::steady_clock::now(); };
  return ops;
}

Result<std::string> resolve_resource_path(const std::string& relative) {
  fs::path base;
  // An empty variable counts as unset, so the program's own folder is used then.
  if (const char* dir = std::getenv("LOOPKEEP_RESOURCE_DIR"); dir && *dir) {
    std::error_code ec;
    base = fs::absolute(dir, ec);
    if (ec) return fail("cannot make the resource folder " + std::string(dir) + " absolute: " + ec.message());
  } else {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return fail("cannot read the program's own path: " + ec.message());
    base = exe.parent_path();
  }
  // For a program in /opt/app, "icons/dark_icon.png" gives /opt/app/icons/dark_icon.png. The path
  // is tidied as text only, so nothing here tells whether the file exists. An absolute argument
  // would replace the base.
  return Result<std::string>::success((base / relative).lexically_normal().string());
}

namespace {

// The failure of one window operation, with what was being done before it.
Status failed(const char* doing, const Status& op) { return fail(doing + op.error()); }

}  // namespace

Status close_splashscreen(const WindowOps& ops, SplashClock* clock) {
  auto start = ops.now();
  if (clock) {
    // The lock covers just the copy of the start time and is released before the sleeps.
    std::lock_guard lock(clock->m);
    start = clock->state.started_at;
  }
  auto now = ops.now();
  // A start that is not in the past counts as no time elapsed, which keeps the difference from
  // going negative and stretching the wait.
  auto elapsed = now > start ? now - start : std::chrono::steady_clock::duration::zero();
  // With a start 400 ms ago this sleeps 1100 ms; after 2 s it does not sleep.
  if (elapsed < kMinimumSplash) ops.sleep(kMinimumSplash - elapsed);
  if (ops.exists("main")) {
    // A failure returns before the splash is closed, so the splash stays on screen. A main window
    // that does not exist is no failure, and the splash is still closed.
    if (auto s = ops.show("main"); !s) return failed("Failed to show main window: ", s);
    if (auto s = ops.focus("main"); !s) return failed("Failed to focus main window: ", s);
  }
  ops.sleep(kSettlePause);
  // Asked only after the pauses, because the fallback check may have closed the splash in the
  // meantime.
  if (ops.exists("splashscreen")) {
    if (auto s = ops.close("splashscreen"); !s) return failed("Failed to close splashscreen: ", s);
  }
  return Status::success();
}

Status open_main_window(const WindowOps& ops) {
  if (!ops.exists("main")) return Status::success();
  if (auto s = ops.show("main"); !s) return failed("Failed to show main window: ", s);
  if (auto s = ops.focus("main"); !s) return failed("Failed to focus main window: ", s);
  return Status::success();
}

void splash_fallback_check(const WindowOps& ops) {
  bool splash = ops.exists("splashscreen");
  bool main_visible = false;
  // A visibility that cannot be read counts as not visible, so the fallback then acts rather than
  // leaving the splash up.
  if (ops.exists("main")) main_visible = ops.visible("main").value_or(false);
  // With the main window visible the splash is left alone; close_splashscreen may be in its
  // settling pause and about to close it.
  if (!splash || main_visible) return;
  if (ops.exists("main")) {
    (void)ops.show("main");
    (void)ops.focus("main");
  }
  if (ops.exists("splashscreen")) (void)ops.close("splashscreen");
}

// ---- help window ----------------------------------------------------------

shell::WindowSpec help_window_spec(const std::string& title) {
  shell::WindowSpec spec;
  spec.label = "help";
  spec.page = "help.html";
  spec.title = title;
  spec.width = 980;
  spec.height = 720;
  spec.min_size = std::make_pair(720, 480);
  spec.resizable = true;
  return spec;
}

std::optional<std::string> read_language_setting_blocking(AppState& state) {
  // The returned copy is made before the guard goes out of scope, so the caller holds no lock.
  auto library = state.library.lock();
  return library->settings.language;
}

Status open_help_window(const WindowOps& ops, AppState& state) {
  std::string code;
  {
    auto library = state.library.lock();
    code = text::resolve_ui_language(library->settings.language);
  }
  const std::string title = text::help_window_title(code);
  // An open window gets its title anew because the language setting may have changed since it was
  // created. A failed retitle does not stop it from being brought forward.
  if (ops.exists("help")) {
    (void)ops.set_title("help", title);
    if (auto s = ops.show("help"); !s) return failed("Failed to show help window: ", s);
    if (auto s = ops.unminimize("help"); !s) return failed("Failed to unminimize help window: ", s);
    if (auto s = ops.focus("help"); !s) return failed("Failed to focus help window: ", s);
    return Status::success();
  }
  // Only the creation decides the reply; showing and focusing the new window are tried without
  // reporting a failure.
  if (auto s = ops.create(help_window_spec(title)); !s) return failed("Failed to create help window: ", s);
  (void)ops.show("help");
  (void)ops.focus("help");
  return Status::success();
}

void on_menu_event(const WindowOps& ops, AppState* state, const std::string& id) {
  // These ids reach the pages without raising the main window: "copy" becomes "menu-copy" with the
  // payload null.
  static const char* const kEventOnly[] = {"copy",         "find",           "refresh",
                                           "select-all",   "toggle-sidebar", "toggle-inspector"};
  for (const char* name : kEventOnly) {
    if (id == name) {
      if (ops.exists("main")) (void)ops.emit("menu-" + id, "null");
      // Returns even when there is no main window, so a listed id is not tried against the cases
      // below.
      return;
    }
  }
  // The payload false for "open-settings" is what open_settings_window sends when focus_updates is
  // false, so the pages get the same event from both.
  if (id == "manage-duplicates" || id == "open-settings") {
    if (!ops.exists("main")) return;
    (void)ops.emit("menu-" + id, id == "open-settings" ? "false" : "null");
    (void)ops.show("main");
    (void)ops.unminimize("main");
    (void)ops.focus("main");
    return;
  }
  if (id == "help") {
    // An open help window is only raised here and keeps its title; the language is read, and the
    // library lock awaited, just when a window must be created.
    if (ops.exists("help")) {
      (void)ops.unminimize("help");
      (void)ops.focus("help");
      return;
    }
    std::optional<std::string> setting;
    if (state) setting = read_language_setting_blocking(*state);
    (void)ops.create(help_window_spec(text::help_window_title(text::resolve_ui_language(setting))));
  }
}

// ---- main-window commands -----------------------------------------------

Status open_settings_window(const WindowOps& ops, bool focus_updates) {
  // The event goes to every page and would succeed without a main window, so its absence has to be
  // refused first.
  if (!ops.exists("main")) return fail("Main window is not available");
  // Sent before the window is raised: if it fails, the main window has not been touched. The
  // raising afterwards is best effort.
  if (auto s = ops.emit("menu-open-settings", focus_updates ? "true" : "false"); !s) {
    return failed("Failed to emit settings overlay event: ", s);
  }
  (void)ops.show("main");
  (void)ops.unminimize("main");
  (void)ops.focus("main");
  return Status::success();
}

Status set_window_icon(const WindowOps& ops, const std::string& window, bool is_dark) {
  const std::string file = is_dark ? "dark_icon.png" : "light_icon.png";
  auto path = ops.resolve_resource("icons/" + file);
  if (!path) return fail("Failed to resolve icon path for " + file + ": " + path.error());
  auto image = read_png_rgba(*path);
  // Covers an unreadable file, a failed decode and a picture over the size limit alike; the window
  // keeps its icon, as set_icon has not run yet.
  if (!image) return fail("Failed to open icon image at " + *path + ": " + image.error());
  if (auto s = ops.set_icon(window, image->pixels, image->width, image->height); !s) {
    return failed("Failed to set window icon: ", s);
  }
  return Status::success();
}

// ---- registration -------------------------------------------------------

namespace {

// restart_app never answers: the page goes away with the process. Its
// worker keeps the request (and so its responder) until the process is
// replaced, so neither a reply nor a "no reply" rejection reaches the page
// while it is being torn down.
// (Nothing static to wait on: exit handlers would wait for this waiter.)
[[noreturn]] void hold_until_the_process_ends() {
  // pause comes back after a handled signal, so it must be called again to keep the caller's locks
  // held.
  for (;;) ::pause();
}

}  // namespace

void register_window_commands(Dispatcher& d, WindowOps ops, std::shared_ptr<SplashClock> clock) {
  // The handlers share one constant set of operations, and their copies of the pointers keep it
  // and the clock alive as long as they are registered.
  auto shared = std::make_shared<const WindowOps>(std::move(ops));
  d.add("close_splashscreen", Mode::Async,
        [shared, clock](Call&) { return Reply::from(close_splashscreen(*shared, clock.get())); });
  d.add("open_main_window", Mode::Async, [shared](Call&) { return Reply::from(open_main_window(*shared)); });
  d.add("open_help_window", Mode::Async,
        [shared](Call& c) { return Reply::from(open_help_window(*shared, c.state())); });
  d.add("open_settings_window", Mode::Async, [shared](Call& c) {
    const bool focus_updates = c.arg<bool>("focusUpdates");
    return Reply::from(open_settings_window(*shared, focus_updates));
  });
  d.add("set_window_icon", Mode::Async, [shared](Call& c) {
    const bool is_dark = c.arg<bool>("isDark");
    return Reply::from(set_window_icon(*shared, c.window(), is_dark));
  });
  d.add("restart_app", Mode::Async, [shared](Call& c) -> Reply {
    // No save may be cut off by the end of the process.
    auto held = hold_saves(c.state());
    // The request returns at once, so leaving this handler now would release both locks while the
    // process still runs. The wait below does not return, which is why no reply follows.
    shared->restart();
    hold_until_the_process_ends();
  });
}

}  // namespace lk::commands::window
