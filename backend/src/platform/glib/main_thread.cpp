#include "platform/glib/main_thread.hpp"

#include <glib.h>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/glib/ref.hpp"

namespace lk::glib {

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

gboolean run_posted(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void drop_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// An idle source on the default context, never g_main_context_invoke: with
// no owner, invoke would take the context and run the work right here, off
// the main thread.
Source attach_idle(GSourceFunc run, gpointer data, GDestroyNotify drop) {
  Source source(g_idle_source_new());
  g_source_set_priority(source.get(), G_PRIORITY_DEFAULT);
  g_source_set_callback(source.get(), run, data, drop);
  g_source_attach(source.get(), g_main_context_default());
  return source;
}

}  // namespace

bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()) != FALSE; }

MainThreadClaim::MainThreadClaim() : held_(g_main_context_acquire(g_main_context_default()) != FALSE) {}

MainThreadClaim::~MainThreadClaim() {
  if (held_) g_main_context_release(g_main_context_default());
}

void post_to_main_thread(std::function<void()> fn) {
  attach_idle(run_posted, new std::function<void()>(std::move(fn)), drop_posted);
}

bool run_on_main_thread(std::function<void()> fn, std::chrono::milliseconds timeout) {
  if (on_main_thread()) {
    fn();
    return true;
  }
  // When this thread can take the context, no thread owns it: nothing would
  // ever run `fn`.
  if (g_main_context_acquire(g_main_context_default())) {
    g_main_context_release(g_main_context_default());
    return false;
  }
  auto pending = std::make_shared<Pending>();
  pending->fn = std::move(fn);
  Source source = attach_idle(run_pending, new std::shared_ptr<Pending>(pending), drop_pending);

  std::unique_lock lock(pending->m);
  bool finished = pending->cv.wait_for(lock, timeout, [&] { return pending->done; });
  if (!finished && pending->started) {
    // Already running: let it finish rather than report a half-done change.
    pending->cv.wait(lock, [&] { return pending->done; });
    finished = true;
  }
  if (!finished) pending->withdrawn = true;
  lock.unlock();
  if (!finished) g_source_destroy(source.get());
  return finished;
}

}  // namespace lk::glib
