#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sync/shared.hpp"
#include "sync/worker_pool.hpp"

using namespace lk::sync;
using namespace std::chrono_literals;

namespace {

constexpr LockLevel kFirst{1, "first"};
constexpr LockLevel kSecond{2, "second"};
constexpr LockLevel kPeer{2, "peer"};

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
  ~RecordViolations() { set_lock_order_handler(nullptr); }
};

}  // namespace

TEST(FifoMutex, ServesWaitersInArrivalOrder) {
  Shared<std::vector<int>> order(kFirst);
  auto held = order.lock();
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&order, i] { order.lock()->push_back(i); });
    // Each thread must be queued before the next one starts waiting.
    while (order.waiters() < static_cast<std::uint64_t>(i + 1)) std::this_thread::sleep_for(1ms);
  }
  held.release();
  for (auto& t : threads) t.join();
  EXPECT_EQ(*order.lock(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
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
  ASSERT_EQ(v.seen.size(), 2u);
  EXPECT_EQ(v.seen[0], "waiting for `first` while holding `second`");
  EXPECT_EQ(v.seen[1], "waiting for `peer` while holding `second`");
}

TEST(LockOrderDeathTest, AbortsWithoutAHandler) {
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
  std::latch release(1);
  std::atomic<int> done{0};
  for (int i = 0; i < 6; ++i) {
    pool.spawn([&] {
      release.wait();
      ++done;
    });
  }
  pool.spawn([&] { release.count_down(); });
  pool.wait_idle();
  EXPECT_EQ(done.load(), 6);
}

TEST(WorkerPool, DestructorFinishesQueuedTasks) {
  std::atomic<int> done{0};
  {
    WorkerPool pool(1, 1);
    for (int i = 0; i < 50; ++i) pool.spawn([&] { ++done; });
  }
  EXPECT_EQ(done.load(), 50);
}
