#include "platform/desktop/main_thread.hpp"

#include <glib.h>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace lk::desktop {

namespace {

struct Pending {
  std::function<void()> fn;
  std::mutex m;
  std::condition_variable cv;
  bool started = false;
  bool done = false;
  bool withdrawn = false;
};

gboolean run_pending(gpointer data) {
  auto& p = *static_cast<std::shared_ptr<Pending>*>(data);
  {
    std::lock_guard lock(p->m);
    if (p->withdrawn) return G_SOURCE_REMOVE;
    p->started = true;
  }
  p->fn();
  {
    std::lock_guard lock(p->m);
    p->done = true;
  }
  p->cv.notify_all();
  return G_SOURCE_REMOVE;
}

void drop_pending(gpointer data) { delete static_cast<std::shared_ptr<Pending>*>(data); }

}  // namespace

bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()) != FALSE; }

bool run_on_main_thread(std::function<void()> fn, std::chrono::milliseconds timeout) {
  if (on_main_thread()) {
    fn();
    return true;
  }
  // A loop that runs holds the context; when this thread can take it, no
  // loop is running and nothing would ever run `fn`.
  if (g_main_context_acquire(g_main_context_default())) {
    g_main_context_release(g_main_context_default());
    return false;
  }
  auto pending = std::make_shared<Pending>();
  pending->fn = std::move(fn);
  // An idle source on the default context, never g_main_context_invoke: with
  // no loop running, invoke would acquire the context and run the function
  // right here, off the main thread.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_pending, new std::shared_ptr<Pending>(pending), drop_pending);
  g_source_attach(source, g_main_context_default());

  std::unique_lock lock(pending->m);
  bool finished = pending->cv.wait_for(lock, timeout, [&] { return pending->done; });
  if (!finished && pending->started) {
    // Already running: let it finish rather than report a half-done change.
    pending->cv.wait(lock, [&] { return pending->done; });
    finished = true;
  }
  if (!finished) pending->withdrawn = true;
  lock.unlock();
  if (!finished) g_source_destroy(source);
  g_source_unref(source);
  return finished;
}

}  // namespace lk::desktop
