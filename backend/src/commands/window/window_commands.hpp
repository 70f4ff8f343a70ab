#pragma once
// The window commands of the shell: `close_splashscreen` (the splash
// hand-over), `open_main_window`, `open_help_window`, `open_settings_window`,
// `set_window_icon` and `restart_app`; the 12 s splash fallback that start-up
// arms; and the handler for menu item ids.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "shell/shell.hpp"

namespace lk::commands {
class Dispatcher;
struct AppState;
}  // namespace lk::commands

namespace lk::commands::window {

// The monotonic time taken at start-up, before the event loop runs.
struct SplashState {
  std::chrono::steady_clock::time_point started_at;
};
struct SplashClock {
  std::mutex m;
  SplashState state;
};

inline constexpr auto kMinimumSplash = std::chrono::milliseconds(1500);
inline constexpr auto kSettlePause = std::chrono::milliseconds(50);
inline constexpr auto kFallbackDelay = std::chrono::seconds(12);

// The window operations the commands need; the real ones act on the shell's
// windows, tests give their own.
struct WindowOps {
  std::function<bool(const std::string&)> exists;
  std::function<std::optional<bool>(const std::string&)> visible;  // nullopt: cannot be read
  std::function<Status(const std::string&)> show, focus, close, unminimize;
  std::function<Status(const std::string& label, const std::string& title)> set_title;
  std::function<Status(const shell::WindowSpec&)> create;
  // RGBA, 8 bits a channel, rows top to bottom.
  std::function<Status(const std::string& label, const std::vector<std::uint8_t>& rgba, int width,
                       int height)>
      set_icon;
  // To every window's page.
  std::function<Status(const std::string& event, const std::string& payload_json)> emit;
  // A file in the program's resource folder: its absolute path.
  std::function<Result<std::string>(const std::string& relative)> resolve_resource;
  // Asks for the program to end and start again; returns at once.
  std::function<void()> restart;
  std::function<void(std::chrono::nanoseconds)> sleep;
  std::function<std::chrono::steady_clock::time_point()> now;
};
WindowOps shell_window_ops();

// The resource folder is the folder of the running program, or
// $LOOPKEEP_RESOURCE_DIR when that is set and not empty.
Result<std::string> resolve_resource_path(const std::string& relative);

// The commands run on the caller's (worker) thread and block it for their
// waits. The result is the reply: JSON null on success, else the error text.
// `clock` may be null (start time = now, so the full 1.5 s is waited).
Status close_splashscreen(const WindowOps& ops, SplashClock* clock);
Status open_main_window(const WindowOps& ops);
// The 12 s check, after the wait: completes the hand-over when the splash
// window still exists and the main window is not visible; ignores errors.
void splash_fallback_check(const WindowOps& ops);

// Reads the language under the library lock (released before any window
// work), then retitles, shows, unminimizes and focuses an open help window,
// or creates one.
Status open_help_window(const WindowOps& ops, AppState& state);
// Asks the main window's page for its settings overlay ("menu-open-settings"
// with `focus_updates`), then brings the main window forward.
Status open_settings_window(const WindowOps& ops, bool focus_updates);
// Gives the window labelled `window` the light or the dark icon.
Status set_window_icon(const WindowOps& ops, const std::string& window, bool is_dark);

// The help window as both ways of opening it create it.
shell::WindowSpec help_window_spec(const std::string& title);

// A copy of the stored `language` setting; blocks until the library lock is
// free.
std::optional<std::string> read_language_setting_blocking(AppState& state);

// Turns a menu item id into an event for the pages ("menu-" + id), brings
// the main window forward for some, opens the help window for "help".
// `state` may be null (the language then follows the environment). Every
// error is ignored. No menu is built, so nothing calls this yet.
void on_menu_event(const WindowOps& ops, AppState* state, const std::string& id);

// Registers close_splashscreen, open_main_window, open_help_window,
// open_settings_window, set_window_icon and restart_app.
void register_window_commands(Dispatcher& d, WindowOps ops, std::shared_ptr<SplashClock> clock);

}  // namespace lk::commands::window
