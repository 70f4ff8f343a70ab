#pragma once
// Work for the main thread, asked for from any thread.
//
// The main thread is the thread that owns GLib's default main context: the
// one running its loop (GTK's), or the one holding a MainThreadClaim, which
// the desktop host takes when it sets up GTK so that the thread counts as
// the main thread before its loop starts and after it ends.
//
// Two ways to hand work over:
//   post_to_main_thread  fire and forget, always queued (never run inline);
//   run_on_main_thread   run and wait, for at most a bounded time.
// The main thread itself never waits here: called there, work runs at once.
#include <chrono>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace lk::glib {

// How long run_on_main_thread waits unless told otherwise.
inline constexpr std::chrono::milliseconds kMainThreadWait = std::chrono::seconds(10);
// The reason a wait for the main thread gave up.
inline constexpr const char* kMainThreadUnanswered =
    "the desktop main loop is not running or did not answer";

bool on_main_thread();

// Makes the calling thread the main thread for its lifetime (it takes the
// default main context). A loop the same thread runs meanwhile is fine; a
// loop on another thread waits until the claim ends.
class MainThreadClaim {
 public:
  MainThreadClaim();
  ~MainThreadClaim();
  MainThreadClaim(const MainThreadClaim&) = delete;
  MainThreadClaim& operator=(const MainThreadClaim&) = delete;
  // False when another thread already owned the default context.
  bool held() const { return held_; }

 private:
  bool held_ = false;
};

// Queues `fn` for the main thread, behind what was queued before.
void post_to_main_thread(std::function<void()> fn);

// Runs `fn` on the main thread and waits until it has run; on the main
// thread itself it runs at once. False when the main thread did not get to
// it within `timeout` (no thread owns the default context, or it is busy or
// stuck); `fn` is then withdrawn if it has not started. Work that has
// started is always waited for, so it never half happens unreported.
bool run_on_main_thread(std::function<void()> fn, std::chrono::milliseconds timeout = kMainThreadWait);

// run_on_main_thread for work with a result: nullopt when it did not run.
template <class F>
auto call_on_main_thread(F f, std::chrono::milliseconds timeout = kMainThreadWait)
    -> std::optional<std::invoke_result_t<F&>> {
  std::optional<std::invoke_result_t<F&>> out;
  if (!run_on_main_thread([&] { out.emplace(f()); }, timeout)) return std::nullopt;
  return out;
}

}  // namespace lk::glib
