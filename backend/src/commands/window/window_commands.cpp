#include "commands/window/window_commands.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "commands/dispatch/dispatcher.hpp"
#include "commands/library/language.hpp"
#include "commands/window/icon_image.hpp"
#include "main/state/app_state.hpp"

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

ResourcePath resolve_resource_path(const std::string& relative) {
  fs::path base;
  if (const char* dir = std::getenv("LOOPKEEP_RESOURCE_DIR"); dir && *dir) {
    std::error_code ec;
    base = fs::absolute(dir, ec);
    if (ec) return {std::nullopt, "cannot make the resource folder " + std::string(dir) + " absolute: " + ec.message()};
  } else {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {std::nullopt, "cannot read the program's own path: " + ec.message()};
    base = exe.parent_path();
  }
  return {(base / relative).lexically_normal().string(), {}};
}

std::optional<std::string> close_splashscreen(const WindowOps& ops, SplashClock* clock) {
  auto start = ops.now();
  if (clock) {
    std::lock_guard lock(clock->m);
    start = clock->state.started_at;
  }
  auto now = ops.now();
  auto elapsed = now > start ? now - start : std::chrono::steady_clock::duration::zero();
  if (elapsed < kMinimumSplash) ops.sleep(kMinimumSplash - elapsed);
  if (ops.exists("main")) {
    if (auto e = ops.show("main")) return "Failed to show main window: " + *e;
    if (auto e = ops.focus("main")) return "Failed to focus main window: " + *e;
  }
  ops.sleep(kSettlePause);
  if (ops.exists("splashscreen")) {
    if (auto e = ops.close("splashscreen")) return "Failed to close splashscreen: " + *e;
  }
  return std::nullopt;
}

std::optional<std::string> open_main_window(const WindowOps& ops) {
  if (!ops.exists("main")) return std::nullopt;
  if (auto e = ops.show("main")) return "Failed to show main window: " + *e;
  if (auto e = ops.focus("main")) return "Failed to focus main window: " + *e;
  return std::nullopt;
}

void splash_fallback_check(const WindowOps& ops) {
  bool splash = ops.exists("splashscreen");
  bool main_visible = false;
  if (ops.exists("main")) main_visible = ops.visible("main").value_or(false);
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
  auto library = state.library.lock();
  return library->settings.language;
}

std::optional<std::string> open_help_window(const WindowOps& ops, AppState& state) {
  std::string code;
  {
    auto library = state.library.lock();
    code = resolve_ui_language(library->settings.language);
  }
  const std::string title = help_window_title(code);
  if (ops.exists("help")) {
    (void)ops.set_title("help", title);
    if (auto e = ops.show("help")) return "Failed to show help window: " + *e;
    if (auto e = ops.unminimize("help")) return "Failed to unminimize help window: " + *e;
    if (auto e = ops.focus("help")) return "Failed to focus help window: " + *e;
    return std::nullopt;
  }
  if (auto e = ops.create(help_window_spec(title))) return "Failed to create help window: " + *e;
  (void)ops.show("help");
  (void)ops.focus("help");
  return std::nullopt;
}

void on_menu_event(const WindowOps& ops, AppState* state, const std::string& id) {
  static const char* const kEventOnly[] = {"copy",         "find",           "refresh",
                                           "select-all",   "toggle-sidebar", "toggle-inspector"};
  for (const char* name : kEventOnly) {
    if (id == name) {
      if (ops.exists("main")) (void)ops.emit("menu-" + id, "null");
      return;
    }
  }
  if (id == "manage-duplicates" || id == "open-settings") {
    if (!ops.exists("main")) return;
    (void)ops.emit("menu-" + id, id == "open-settings" ? "false" : "null");
    (void)ops.show("main");
    (void)ops.unminimize("main");
    (void)ops.focus("main");
    return;
  }
  if (id == "help") {
    if (ops.exists("help")) {
      (void)ops.unminimize("help");
      (void)ops.focus("help");
      return;
    }
    std::optional<std::string> setting;
    if (state) setting = read_language_setting_blocking(*state);
    (void)ops.create(help_window_spec(help_window_title(resolve_ui_language(setting))));
  }
}

// ---- main-window commands -----------------------------------------------

std::optional<std::string> open_settings_window(const WindowOps& ops, bool focus_updates) {
  if (!ops.exists("main")) return std::string("Main window is not available");
  if (auto e = ops.emit("menu-open-settings", focus_updates ? "true" : "false")) {
    return "Failed to emit settings overlay event: " + *e;
  }
  (void)ops.show("main");
  (void)ops.unminimize("main");
  (void)ops.focus("main");
  return std::nullopt;
}

std::optional<std::string> set_window_icon(const WindowOps& ops, const std::string& window,
                                           bool is_dark) {
  const std::string file = is_dark ? "dark_icon.png" : "light_icon.png";
  ResourcePath resolved = ops.resolve_resource("icons/" + file);
  if (!resolved.path) return "Failed to resolve icon path for " + file + ": " + resolved.error;
  std::string error;
  auto image = read_png_rgba(*resolved.path, error);
  if (!image) return "Failed to open icon image at " + *resolved.path + ": " + error;
  if (auto e = ops.set_icon(window, image->pixels, image->width, image->height)) {
    return "Failed to set window icon: " + *e;
  }
  return std::nullopt;
}

// ---- registration -------------------------------------------------------

namespace {

Reply reply_of(const std::optional<std::string>& error) {
  return error ? Reply::error(*error) : Reply::null();
}

// restart_app never answers: the page goes away with the process. Its
// worker keeps the request (and so its responder) until the process is
// replaced, so neither a reply nor a "no reply" rejection reaches the page
// while it is being torn down.
// (Nothing static to wait on: exit handlers would wait for this waiter.)
[[noreturn]] void hold_until_the_process_ends() {
  for (;;) ::pause();
}

}  // namespace

void register_window_commands(Dispatcher& d, WindowOps ops, std::shared_ptr<SplashClock> clock) {
  auto shared = std::make_shared<const WindowOps>(std::move(ops));
  d.add("close_splashscreen", Mode::Async,
        [shared, clock](Call&) { return reply_of(close_splashscreen(*shared, clock.get())); });
  d.add("open_main_window", Mode::Async, [shared](Call&) { return reply_of(open_main_window(*shared)); });
  d.add("open_help_window", Mode::Async,
        [shared](Call& c) { return reply_of(open_help_window(*shared, c.state())); });
  d.add("open_settings_window", Mode::Async, [shared](Call& c) {
    const bool focus_updates = c.arg<bool>("focusUpdates");
    return reply_of(open_settings_window(*shared, focus_updates));
  });
  d.add("set_window_icon", Mode::Async, [shared](Call& c) {
    const bool is_dark = c.arg<bool>("isDark");
    return reply_of(set_window_icon(*shared, c.window(), is_dark));
  });
  d.add("restart_app", Mode::Async, [shared](Call&) -> Reply {
    shared->restart();
    hold_until_the_process_ends();
  });
}

}  // namespace lk::commands::window
