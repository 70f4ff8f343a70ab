#pragma once
// The window commands of the shell: `close_splashscreen` (the splash hand-over),
// `open_main_window`, and the 12 s splash fallback that start-up arms.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "shell/shell.hpp"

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

// The window operations the hand-over needs; the real ones act on the
// shell's windows, tests give their own.
struct WindowOps {
  std::function<bool(const std::string&)> exists;
  std::function<std::optional<bool>(const std::string&)> visible;  // nullopt: cannot be read
  std::function<shell::Status(const std::string&)> show, focus, close;
  std::function<void(std::chrono::nanoseconds)> sleep;
  std::function<std::chrono::steady_clock::time_point()> now;
};
WindowOps shell_window_ops();

// Both commands run on the caller's (worker) thread and block it for their
// waits. The result is the reply: nullopt for JSON null, else the error text.
// `clock` may be null (start time = now, so the full 1.5 s is waited).
std::optional<std::string> close_splashscreen(const WindowOps& ops, SplashClock* clock);
std::optional<std::string> open_main_window(const WindowOps& ops);
// The 12 s check, after the wait: completes the hand-over when the splash
// window still exists and the main window is not visible; ignores errors.
void splash_fallback_check(const WindowOps& ops);

// The shell's command handler until the full dispatcher is plugged in:
// these commands by name on worker threads, "Command {} not found" for
// every other name.
using Command = std::function<void(shell::Invocation, shell::Responder)>;
std::map<std::string, Command> window_command_table(std::shared_ptr<SplashClock> clock);

}  // namespace lk::commands::window
