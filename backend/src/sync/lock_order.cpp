/*
 * Keeps a per-thread list of held levels and compares each new one with it before the caller
 * blocks, so bad nesting is reported even when no deadlock happens. The switch and the handler are
 * shared by all threads.
 */
#include "sync/lock_order.hpp"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "base/log.hpp"

namespace lk::sync {
namespace {

#ifdef NDEBUG
std::atomic<bool> g_enabled{false};
#else
std::atomic<bool> g_enabled{true};
#endif

std::mutex g_handler_mutex;
LockOrderHandler g_handler;

thread_local std::vector<const LockLevel*> t_held;

void violation(const std::string& what) {
  // Copied so that the handler runs without the mutex and may itself call set_lock_order_handler.
  LockOrderHandler h;
  {
    std::lock_guard<std::mutex> l(g_handler_mutex);
    h = g_handler;
  }
  if (h) {
    h(what);
    return;
  }
  lk::log::error("", "lock order violation: " + what);
  std::abort();
}

}  // namespace

bool lock_order_check_enabled() { return g_enabled.load(std::memory_order_relaxed); }
void set_lock_order_check_enabled(bool on) { g_enabled.store(on, std::memory_order_relaxed); }

void set_lock_order_handler(LockOrderHandler handler) {
  std::lock_guard<std::mutex> l(g_handler_mutex);
  g_handler = std::move(handler);
}

void note_acquire(const LockLevel& lvl) {
  if (lock_order_check_enabled()) {
    for (const LockLevel* h : t_held) {
      // While level 2 is held, 3 passes but 2 or 1 is a violation.
      if (h->level == 0 || lvl.level == 0 || h->level >= lvl.level) {
        // Record the lock anyway so the matching release stays balanced.
        t_held.push_back(&lvl);
        violation(std::string("waiting for `") + lvl.name + "` while holding `" + h->name + "`");
        return;
      }
    }
  }
  // Recorded even with the check off, so switching it on later still sees locks already held.
  t_held.push_back(&lvl);
}

void note_release(const LockLevel& lvl) {
  for (auto it = t_held.rbegin(); it != t_held.rend(); ++it) {
    if (*it == &lvl) {
      // A reverse iterator's base() is one element further on, hence next().
      t_held.erase(std::next(it).base());
      return;
    }
  }
}

}  // namespace lk::sync
