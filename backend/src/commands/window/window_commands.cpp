#include "commands/window/window_commands.hpp"

#include <thread>

#include "sync/worker_pool.hpp"

namespace lk::commands::window {

WindowOps shell_window_ops() {
  WindowOps ops;
  ops.exists = shell::window_exists;
  ops.visible = shell::window_visible;
  ops.show = shell::show_window;
  ops.focus = shell::focus_window;
  ops.close = shell::close_window;
  ops.sleep = [](std::chrono::nanoseconds d) { std::this_thread::sleep_for(d); };
  ops.now = [] { return std::chrono::steady_clock::now(); };
  return ops;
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

namespace {
sync::WorkerPool& pool() {
  static auto* p = new sync::WorkerPool(1, 64);  // lives until the process ends
  return *p;
}
}  // namespace

std::map<std::string, Command> window_command_table(std::shared_ptr<SplashClock> clock) {
  auto reply = [](const shell::Responder& r, const std::optional<std::string>& err) {
    if (err) r.reject(*err);
    else r.resolve("null");
  };
  std::map<std::string, Command> t;
  t["close_splashscreen"] = [clock, reply](shell::Invocation, shell::Responder r) {
    pool().spawn([clock, reply, r] { reply(r, close_splashscreen(shell_window_ops(), clock.get())); });
  };
  t["open_main_window"] = [reply](shell::Invocation, shell::Responder r) {
    pool().spawn([reply, r] { reply(r, open_main_window(shell_window_ops())); });
  };
  return t;
}

}  // namespace lk::commands::window
