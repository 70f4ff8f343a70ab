/*
 * Checks the locking and thread pool code by forcing particular thread timings and then comparing
 * counts, orders and messages. The lock tests put Shared values at numbered levels and collect
 * order violations through RecordViolations instead of letting them abort the process. The pool
 * and OrderedWork tests count what ran, and where, while tasks are blocked, stopped or failing.
 * The lock order check and its handler are process-wide, so a test sets what it needs before
 * taking its first lock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "sync/ordered_work.hpp"
#include "sync/shared.hpp"
#include "sync/worker_pool.hpp"

using namespace lk::sync;
using namespace std::chrono_literals;

namespace {

constexpr LockLevel kFirst{1, "first"};
constexpr LockLevel kSecond{2, "second"};
// Same level as kSecond under another name, so nesting the two shows that levels must strictly
// increase: 2 inside 2 is a violation just as 1 inside 2 is.
constexpr LockLevel kPeer{2, "peer"};

// Catches violations for one test. Declare it before the holds it watches, so that it is still
// there while they are taken and released. With the handler in place a violation is recorded and
// the lock is still taken, so the test carries on.
struct RecordViolations {
  std::vector<std::string> seen;
  std::mutex m;
  RecordViolations() {
    set_lock_order_check_enabled(true);
    set_lock_order_handler([this](const std::string& s) {
      std::lock_guard<std::mutex> l(m);
      seen.push_back(s);
    });
  }
  // The handler captures this, so it is removed before the members it writes to are destroyed. The
  // check itself stays enabled.
  ~RecordViolations() { set_lock_order_handler(nullptr); }
};

}  // namespace

TEST(FifoMutex, ServesWaitersInArrivalOrder) {
  Shared<std::vector<int>> order(kFirst);
  // Holding the lock here makes every thread below queue up, so the order they are served in
  // depends on the mutex and not on thread start-up.
  auto held = order.lock();
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&order, i] { order.lock()->push_back(i); });
    // Each thread must be queued before the next one starts waiting.
    while (order.waiters() < static_cast<std::uint64_t>(i + 1)) std::this_thread::sleep_for(1ms);
  }
  // Must come before the joins, since the threads cannot finish while this hold lasts.
  held.release();
  for (auto& t : threads) t.join();
  EXPECT_EQ(*order.lock(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

// Every hold that may write counts as a change, taken or tried and got;
// reads, a failed try and the release count none. A read holds the same
// lock, in the same order, and gives the value only to read.
TEST(Shared, HoldsThatMayWriteCountAsChanges) {
  RecordViolations v;
  Shared<int> value(kSecond, 1);
  const Shared<int> first(kFirst);
  // The starting count is taken as a base, so the checks below compare differences: the write
  // makes it start + 1, the successful try start + 2 and the unused lock start + 3.
  const std::uint64_t start = value.read().changes();
  *value.lock() = 2;
  {
    auto held = value.read();
    static_assert(std::is_same_v<decltype(*held), const int&>);
    EXPECT_EQ(*held, 2);
    EXPECT_EQ(held.changes(), start + 1);
    bool got = true;
    // The try runs on another thread while this one holds the read. got starts as true, so finding
    // it false proves that the try ran and was refused.
    std::thread([&] { got = static_cast<bool>(value.try_lock()); }).join();
    EXPECT_FALSE(got);
  }
  EXPECT_EQ(value.read().changes(), start + 1);
  // The hold from this try is a temporary that reports a count already including itself, and it is
  // released at the end of the statement.
  EXPECT_EQ(value.try_lock().changes(), start + 2);
  { auto only_looked = value.lock(); }
  EXPECT_EQ(value.read().changes(), start + 3);
  {
    auto a = first.lock();
    auto b = value.read();
  }
  EXPECT_TRUE(v.seen.empty());
  {
    auto b = value.read();
    auto a = first.read();
  }
  // The reads above went from level 2 to level 1, which is one violation; the nesting before them,
  // 1 then 2, added none.
  EXPECT_EQ(v.seen.size(), 1u);
}

TEST(LockOrder, AllowsIncreasingNestingAndSequentialTakes) {
  RecordViolations v;
  Shared<int> a(kFirst), b(kSecond), c(kPeer);
  {
    auto ga = a.lock();
    auto gb = b.lock();
  }
  {
    auto gb = b.lock();
  }
  {
    auto gc = c.lock();
  }
  // Level 1 is taken after both level 2 locks were released, which shows that a finished hold no
  // longer counts against later ones.
  auto ga = a.lock();
  EXPECT_TRUE(v.seen.empty());
}

TEST(LockOrder, ReportsReverseAndPeerNesting) {
  RecordViolations v;
  Shared<int> a(kFirst), b(kSecond), c(kPeer);
  {
    auto gb = b.lock();
    auto ga = a.lock();
  }
  {
    auto gb = b.lock();
    auto gc = c.lock();
  }
  // Stops the test here on a wrong count, because the next lines index into the list.
  ASSERT_EQ(v.seen.size(), 2u);
  EXPECT_EQ(v.seen[0], "waiting for `first` while holding `second`");
  EXPECT_EQ(v.seen[1], "waiting for `peer` while holding `second`");
}

TEST(LockOrderDeathTest, AbortsWithoutAHandler) {
  // No RecordViolations here: without a handler a violation ends the process, which the death test
  // observes in a child process.
  set_lock_order_check_enabled(true);
  Shared<int> a(kFirst), b(kSecond);
  EXPECT_DEATH(
      {
        auto gb = b.lock();
        auto ga = a.lock();
      },
      "lock order violation: waiting for `first` while holding `second`");
}

TEST(WorkerPool, BlockedTasksDoNotStarveLaterOnes) {
  // More blocked tasks than core workers: the task that unblocks them must
  // still get a thread.
  WorkerPool pool(2);
  // Six tasks wait on this latch, three times the two core workers, and the seventh task opens it.
  // A pool that never grew would hang in wait_idle.
  std::latch release(1);
  std::atomic<int> done{0};
  for (int i = 0; i < 6; ++i) {
    pool.spawn([&] {
      release.wait();
      ++done;
    });
  }
  pool.spawn([&] { release.count_down(); });
  // The tasks refer to release and done, which are destroyed before the pool, so they must have
  // finished by the end of this call.
  pool.wait_idle();
  EXPECT_EQ(done.load(), 6);
}

TEST(WorkerPool, DestructorFinishesQueuedTasks) {
  // Declared outside the block because tasks may still be counting while the pool's destructor
  // runs.
  std::atomic<int> done{0};
  {
    WorkerPool pool(1, 1);
    for (int i = 0; i < 50; ++i) pool.spawn([&] { ++done; });
  }
  EXPECT_EQ(done.load(), 50);
}

TEST(OrderedWork, EachItemOnceWithinTheWindowAndVisibleInOrder) {
  WorkerPool pool(4);
  constexpr std::size_t kCount = 300;
  constexpr std::size_t kAhead = 5;
  std::vector<std::size_t> results(kCount, 0);
  std::vector<std::atomic<int>> calls(kCount);
  std::atomic<std::size_t> consumer_at{0};
  std::atomic<bool> outside_window{false};
  OrderedWork::Options o;
  o.helpers = 4;
  o.ahead = kAhead;
  {
    OrderedWork work(
        kCount,
        [&](std::size_t i) {
          // With the consumer at 10, items 10 to 14 may start and 15 would set the flag. The flag
          // is used because this code runs on helper threads as well.
          if (i >= consumer_at.load() + kAhead) outside_window = true;
          results[i] = i * i + 1;
          ++calls[i];
        },
        std::move(o), &pool);
    for (std::size_t i = 0; i < kCount; ++i) {
      // Stored before await, which may let helpers go further. If it still held 9 while await(10)
      // allowed item 14, the test 14 >= 9 + 5 would raise a false alarm.
      consumer_at = i;
      work.await(i);
      ASSERT_EQ(results[i], i * i + 1) << i;
    }
  }
  for (std::size_t i = 0; i < kCount; ++i) EXPECT_EQ(calls[i].load(), 1) << i;
  EXPECT_FALSE(outside_window.load());
  pool.wait_idle();
}

TEST(OrderedWork, AfterStopOrHaltTheConsumerRunsWhatIsLeft) {
  WorkerPool pool(3);
  // Halted from the start, no helper starts anything; stopped after the
  // first item, helpers did at most the window ahead.
  for (const bool by_halt : {true, false}) {
    SCOPED_TRACE(by_halt);
    constexpr std::size_t kCount = 40;
    std::mutex m;
    std::vector<std::thread::id> ran_on(kCount);
    std::atomic<int> calls{0};
    OrderedWork::Options o;
    o.helpers = 3;
    o.ahead = 4;
    if (by_halt) o.halt = [] { return true; };
    // Declared after the mutex, the list and the counter that its items use, so it is destroyed
    // before them.
    OrderedWork work(
        kCount,
        [&](std::size_t i) {
          std::lock_guard l(m);
          ran_on[i] = std::this_thread::get_id();
          ++calls;
        },
        std::move(o), &pool);
    // Index of the first item nobody has run, recognised by a default thread id. It stays 0 in the
    // halted case, where this thread must run all 40.
    std::size_t first_left = 0;
    int before = 0;
    if (!by_halt) {
      work.await(0);
      work.stop();
      std::lock_guard l(m);
      // Read under the lock that the items take, which is released again before the awaits below.
      // If helpers got through items 0 to 2, before and first_left are both 3 and 37 calls remain,
      // 40 in total.
      before = calls.load();
      while (first_left < kCount && ran_on[first_left] != std::thread::id()) ++first_left;
      ASSERT_LE(first_left, 4u);
    }
    for (std::size_t i = 0; i < kCount; ++i) work.await(i);
    EXPECT_EQ(calls.load(), before + static_cast<int>(kCount - first_left));
    for (std::size_t i = first_left; i < kCount; ++i) EXPECT_EQ(ran_on[i], std::this_thread::get_id()) << i;
  }
  pool.wait_idle();
}

TEST(OrderedWork, AFailureIsRethrownAtItsOwnIndexOnly) {
  WorkerPool pool(2);
  OrderedWork::Options o;
  o.helpers = 2;
  OrderedWork work(
      8,
      [](std::size_t i) {
        if (i == 3) throw std::runtime_error("item three");
      },
      std::move(o), &pool);
  for (std::size_t i = 0; i < 8; ++i) {
    // Items 4 to 7 must still succeed after the failure at 3, so one exception neither ends the
    // work nor leaks into a later await.
    if (i == 3)
      EXPECT_THROW(work.await(i), std::runtime_error);
    else
      EXPECT_NO_THROW(work.await(i));
  }
}
