// Handing work to the thread that owns the default main context.
#include "platform/glib/main_thread.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace lk::glib {
namespace {

using namespace std::chrono_literals;

// A main loop on the default context, run by a thread of the test. With
// `claim_first`, the thread takes the context and waits for start() before
// its loop runs, the way the desktop host holds it while it sets up.
class MainLoop {
 public:
  explicit MainLoop(bool claim_first = false) {
    std::promise<void> claimed;
    thread_ = std::thread([this, claim_first, &claimed] {
      std::unique_ptr<MainThreadClaim> claim;
      if (claim_first) {
        claim = std::make_unique<MainThreadClaim>();
        claimed_main_ = claim->held() && on_main_thread();
        claimed.set_value();
        start_.get_future().wait();
      }
      loop_ = g_main_loop_new(g_main_context_default(), FALSE);
      g_idle_add(
          [](gpointer p) {
            static_cast<std::promise<void>*>(p)->set_value();
            return G_SOURCE_REMOVE;
          },
          &running_);
      g_main_loop_run(loop_);
    });
    if (claim_first) claimed.get_future().wait();
    else running_future_.wait();
  }
  ~MainLoop() {
    start();
    running_future_.wait();
    g_main_loop_quit(loop_);
    thread_.join();
    g_main_loop_unref(loop_);
  }
  // Lets a claiming thread go on to run its loop.
  void start() {
    std::call_once(started_, [this] { start_.set_value(); });
  }
  std::thread::id id() const { return thread_.get_id(); }
  bool claimed_main() const { return claimed_main_; }

 private:
  std::thread thread_;
  GMainLoop* loop_ = nullptr;
  std::promise<void> start_;
  std::once_flag started_;
  std::promise<void> running_;
  std::future<void> running_future_ = running_.get_future();
  bool claimed_main_ = false;
};

TEST(MainThread, WithoutAnOwnerNothingWaits) {
  auto start = std::chrono::steady_clock::now();
  bool ran = false;
  EXPECT_FALSE(on_main_thread());
  EXPECT_FALSE(run_on_main_thread([&] { ran = true; }, 30s));
  EXPECT_EQ(call_on_main_thread([] { return 1; }, 30s), std::nullopt);
  EXPECT_FALSE(ran);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(MainThread, ManyThreadsGetTheirWorkRunOnTheLoopThread) {
  MainLoop loop;
  std::atomic<int> on_loop{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < 8; ++i) {
    callers.emplace_back([&] {
      for (int j = 0; j < 50; ++j) {
        bool inside = false;
        ASSERT_TRUE(run_on_main_thread([&] { inside = on_main_thread() && std::this_thread::get_id() == loop.id(); }));
        if (inside) ++on_loop;
      }
    });
  }
  for (auto& t : callers) t.join();
  EXPECT_EQ(on_loop.load(), 400);
  EXPECT_EQ(call_on_main_thread([&] { return std::this_thread::get_id(); }), std::optional(loop.id()));
}

TEST(MainThread, WorkTheBusyLoopDidNotReachInTimeIsWithdrawn) {
  MainLoop loop;
  std::promise<void> release, busy;
  std::shared_future<void> released = release.get_future().share();
  // Keep the loop busy.
  std::thread busy_caller([&busy, released] {
    run_on_main_thread(
        [&busy, released] {
          busy.set_value();
          released.wait();
        },
        30s);
  });
  busy.get_future().wait();

  std::atomic<bool> ran{false};
  EXPECT_FALSE(run_on_main_thread([&] { ran = true; }, 100ms));
  release.set_value();
  busy_caller.join();
  // Once the loop is free again it runs new work, but never the withdrawn one.
  EXPECT_TRUE(run_on_main_thread([] {}));
  EXPECT_FALSE(ran.load());
}

TEST(MainThread, PostedWorkRunsLaterOnTheLoopInOrder) {
  MainLoop loop;
  std::mutex m;
  std::vector<int> order;
  std::promise<void> all;
  auto note = [&](int i) {
    std::lock_guard lock(m);
    order.push_back(i);
    if (order.size() == 4) all.set_value();
  };
  post_to_main_thread([&] { note(1); });
  ASSERT_TRUE(run_on_main_thread([&] {
    // Posted from the main thread itself: queued behind what is there, not
    // run inline.
    post_to_main_thread([&] { note(3); });
    note(2);
  }));
  post_to_main_thread([&] {
    EXPECT_EQ(std::this_thread::get_id(), loop.id());
    note(4);
  });
  ASSERT_EQ(all.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

TEST(MainThread, AClaimMakesTheMainThreadBeforeItsLoopRuns) {
  MainLoop loop(/*claim_first=*/true);
  EXPECT_TRUE(loop.claimed_main());
  EXPECT_FALSE(on_main_thread());
  // The context has an owner, so work waits for its loop instead of failing.
  auto asked = std::async(std::launch::async, [] {
    return call_on_main_thread([] { return std::this_thread::get_id(); }, 30s);
  });
  EXPECT_EQ(asked.wait_for(200ms), std::future_status::timeout);
  loop.start();
  ASSERT_EQ(asked.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(asked.get(), std::optional(loop.id()));
}

}  // namespace
}  // namespace lk::glib
