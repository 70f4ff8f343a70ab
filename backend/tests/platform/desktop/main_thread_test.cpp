// Handing work to the thread that runs the default main context.
#include "platform/desktop/main_thread.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

namespace lk::desktop {
namespace {

// A main loop on the default context, run by a thread of the test.
class MainLoop {
 public:
  MainLoop() {
    std::promise<void> ready;
    thread_ = std::thread([this, &ready] {
      loop_ = g_main_loop_new(g_main_context_default(), FALSE);
      g_idle_add(
          [](gpointer p) {
            static_cast<std::promise<void>*>(p)->set_value();
            return G_SOURCE_REMOVE;
          },
          &ready);
      g_main_loop_run(loop_);
    });
    ready.get_future().get();
  }
  ~MainLoop() {
    g_main_loop_quit(loop_);
    thread_.join();
    g_main_loop_unref(loop_);
  }
  std::thread::id id() const { return thread_.get_id(); }

 private:
  std::thread thread_;
  GMainLoop* loop_ = nullptr;
};

TEST(MainThread, WithoutALoopNothingWaits) {
  auto start = std::chrono::steady_clock::now();
  bool ran = false;
  EXPECT_FALSE(run_on_main_thread([&] { ran = true; }, std::chrono::seconds(30)));
  EXPECT_FALSE(ran);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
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
        std::chrono::seconds(30));
  });
  busy.get_future().wait();

  std::atomic<bool> ran{false};
  EXPECT_FALSE(run_on_main_thread([&] { ran = true; }, std::chrono::milliseconds(100)));
  release.set_value();
  busy_caller.join();
  // Once the loop is free again it runs new work, but never the withdrawn one.
  EXPECT_TRUE(run_on_main_thread([] {}));
  EXPECT_FALSE(ran.load());
}

}  // namespace
}  // namespace lk::desktop
