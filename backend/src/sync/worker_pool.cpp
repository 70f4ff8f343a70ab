/*
 * Runs queued tasks on a set of threads that grows on demand, with one mutex guarding the queue
 * and the counters. A spawned task is left to a waiting worker when enough are idle, otherwise a
 * new thread starts, up to the maximum. Workers take tasks in queue order and run them unlocked.
 * Destruction sets the stop flag, which a worker obeys once the queue is empty, so queued tasks
 * still run.
 */
#include "sync/worker_pool.hpp"

#include <exception>

#include "base/log.hpp"

namespace lk::sync {

namespace {
thread_local WorkerPool* t_current = nullptr;
}  // namespace

WorkerPool* WorkerPool::current() { return t_current; }

WorkerPool::WorkerPool(std::size_t core_threads, std::size_t max_threads,
                       std::chrono::milliseconds idle_retire)
    : core_(core_threads ? core_threads : std::max(2u, std::thread::hardware_concurrency())),
      max_(std::max(max_threads, core_)),
      idle_retire_(idle_retire) {}

WorkerPool::~WorkerPool() {
  {
    std::unique_lock<std::mutex> l(m_);
    stopping_ = true;
  }
  work_cv_.notify_all();
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> l(m_);
    threads.swap(threads_);
  }
  for (auto& t : threads) t.join();
  // Retired workers detached themselves from the list; wait until none is live.
  std::unique_lock<std::mutex> l(m_);
  idle_cv_.wait(l, [&] { return live_ == 0; });
}

void WorkerPool::spawn(Task task) {
  std::unique_lock<std::mutex> l(m_);
  queue_.push_back(std::move(task));
  // A worker stays counted in idle_ until it wakes and relocks, so idle_ is compared with the
  // whole queue. With 2 idle workers and 3 queued tasks, a thread is added.
  if (idle_ >= queue_.size() || live_ >= max_) {
    l.unlock();
    work_cv_.notify_one();
    return;
  }
  const bool core = live_ < core_;
  ++live_;
  // Joined at destruction; retired workers are detached by themselves.
  threads_.emplace_back([this, core] { worker_loop(core); });
}

void WorkerPool::wait_idle() {
  std::unique_lock<std::mutex> l(m_);
  // running_ counts the calling task too, so a task must not wait here for its own pool.
  idle_cv_.wait(l, [&] { return queue_.empty() && running_ == 0; });
}

void WorkerPool::worker_loop(bool core) {
  t_current = this;
  std::unique_lock<std::mutex> l(m_);
  for (;;) {
    if (queue_.empty()) {
      if (stopping_) break;
      ++idle_;
      bool got;
      if (core) {
        work_cv_.wait(l, [&] { return stopping_ || !queue_.empty(); });
        got = true;
      } else {
        got = work_cv_.wait_for(l, idle_retire_, [&] { return stopping_ || !queue_.empty(); });
      }
      --idle_;
      if (!got) {
        // Retire: detach our own thread object so nobody joins it later.
        const auto me = std::this_thread::get_id();
        for (auto it = threads_.begin(); it != threads_.end(); ++it) {
          if (it->get_id() == me) {
            it->detach();
            threads_.erase(it);
            break;
          }
        }
        break;
      }
      // Back to the top, where a queued task is taken even while stopping.
      continue;
    }
    Task task = std::move(queue_.front());
    queue_.pop_front();
    ++running_;
    l.unlock();
    try {
      task();
    } catch (const std::exception& e) {
      lk::log::error("", std::string("worker task failed: ") + e.what());
    } catch (...) {
      lk::log::error("", "worker task failed");
    }
    l.lock();
    --running_;
    if (queue_.empty() && running_ == 0) idle_cv_.notify_all();
  }
  --live_;
  idle_cv_.notify_all();
}

}  // namespace lk::sync
