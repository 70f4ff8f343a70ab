#include "sync/ordered_work.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "sync/worker_pool.hpp"

namespace lk::sync {

// Shared with the helpers, which may start after the owner is gone; they
// then find `stopped` and leave without calling prepare.
struct OrderedWork::State {
  enum class Item : unsigned char { Waiting, Running, Done };

  std::mutex m;
  std::condition_variable changed;
  Prepare prepare;
  std::function<bool()> halt;
  std::vector<Item> items;
  std::vector<std::exception_ptr> errors;
  std::size_t next = 0;      // the first item nobody has taken
  std::size_t position = 0;  // the item the consumer waits for
  std::size_t ahead = 1;
  std::size_t running = 0;
  bool stopped = false;

  bool may_start(std::size_t i) const { return i < items.size() && i < position + ahead && !stopped; }

  // Runs item `i`, taken under the lock, with the lock released.
  void run(std::unique_lock<std::mutex>& l, std::size_t i) {
    items[i] = Item::Running;
    ++running;
    l.unlock();
    std::exception_ptr error;
    try {
      prepare(i);
    } catch (...) {
      error = std::current_exception();
    }
    l.lock();
    errors[i] = std::move(error);
    items[i] = Item::Done;
    --running;
    changed.notify_all();
  }

  bool halted(std::unique_lock<std::mutex>& l) {
    if (!halt) return false;
    l.unlock();
    const bool h = halt();
    l.lock();
    return h;
  }

  void helper() {
    std::unique_lock l(m);
    for (;;) {
      changed.wait(l, [&] { return stopped || next >= items.size() || may_start(next); });
      if (stopped || next >= items.size()) return;
      if (halted(l)) {
        stopped = true;
        changed.notify_all();
        return;
      }
      if (!may_start(next)) continue;
      run(l, next++);
    }
  }
};

namespace {

// For callers outside any pool (tests, benchmarks, tools). Never destroyed:
// its idle workers cost nothing and outlive every static user.
WorkerPool& own_pool() {
  static WorkerPool* pool = new WorkerPool();
  return *pool;
}

}  // namespace

OrderedWork::OrderedWork(std::size_t count, Prepare prepare, Options options, WorkerPool* pool)
    : state_(std::make_shared<State>()) {
  State& s = *state_;
  s.prepare = std::move(prepare);
  s.halt = std::move(options.halt);
  s.items.assign(count, State::Item::Waiting);
  s.errors.resize(count);
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  std::size_t helpers = options.helpers ? options.helpers : cores - 1;
  helpers = std::min(helpers, count > 0 ? count - 1 : 0);
  s.ahead = options.ahead ? options.ahead : 2 * (helpers + 1);
  if (helpers == 0) return;
  if (!pool) pool = WorkerPool::current();
  if (!pool) pool = &own_pool();
  for (std::size_t h = 0; h < helpers; ++h) pool->spawn([st = state_] { st->helper(); });
}

OrderedWork::~OrderedWork() { stop(); }

void OrderedWork::await(std::size_t index) {
  State& s = *state_;
  std::unique_lock l(s.m);
  if (index >= s.items.size()) return;
  if (s.position != index) {
    s.position = index;
    s.changed.notify_all();  // the window moved on
  }
  while (s.items[index] != State::Item::Done) {
    if (s.next <= index) {
      // Not taken yet: earlier items first, as a helper would.
      s.run(l, s.next++);
    } else if (s.may_start(s.next)) {
      s.run(l, s.next++);  // help while a helper finishes `index`
    } else {
      s.changed.wait(l);
    }
  }
  if (s.errors[index]) std::rethrow_exception(s.errors[index]);
}

void OrderedWork::stop() {
  State& s = *state_;
  std::unique_lock l(s.m);
  s.stopped = true;
  s.changed.notify_all();
  s.changed.wait(l, [&] { return s.running == 0; });
}

std::size_t part_count(std::size_t n, std::size_t part_items) {
  return n < 2 * part_items ? 1 : (n + part_items - 1) / part_items;
}

bool run_in_parts(std::size_t n, std::size_t part_items,
                  const std::function<bool(std::size_t k, std::size_t begin, std::size_t end)>& part) {
  const std::size_t count = part_count(n, part_items);
  if (count == 1) return part(0, 0, n);
  std::atomic<bool> failed{false};
  OrderedWork::Options options;
  options.halt = [&] { return failed.load(std::memory_order_relaxed); };
  OrderedWork work(
      count,
      [&](std::size_t k) {
        // A part the consumer runs itself after a failure is not needed.
        if (failed.load(std::memory_order_relaxed)) return;
        const std::size_t begin = k * part_items;
        if (!part(k, begin, std::min(n, begin + part_items))) failed.store(true, std::memory_order_relaxed);
      },
      std::move(options));
  for (std::size_t k = 0; k < count && !failed.load(std::memory_order_relaxed); ++k) work.await(k);
  work.stop();
  return !failed.load(std::memory_order_relaxed);
}

}  // namespace lk::sync
