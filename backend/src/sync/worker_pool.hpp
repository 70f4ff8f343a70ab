#pragma once
// Runs command tasks. Tasks may block (on state locks, files, the network),
// so the pool grows when every worker is busy instead of letting queued
// commands wait behind blocked ones; idle extra workers retire.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace lk::sync {

class WorkerPool {
 public:
  using Task = std::function<void()>;

  explicit WorkerPool(std::size_t core_threads = 0, std::size_t max_threads = 256,
                      std::chrono::milliseconds idle_retire = std::chrono::seconds(30));
  ~WorkerPool();  // finishes queued tasks, then joins every worker
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void spawn(Task task);
  // Blocks until no task is queued or running.
  void wait_idle();

  // The pool whose worker runs the calling thread, or null.
  static WorkerPool* current();

 private:
  void worker_loop(bool core);

  std::mutex m_;
  std::condition_variable work_cv_;
  std::condition_variable idle_cv_;
  std::deque<Task> queue_;
  std::vector<std::thread> threads_;
  std::size_t core_;
  std::size_t max_;
  std::chrono::milliseconds idle_retire_;
  std::size_t live_ = 0;
  std::size_t idle_ = 0;
  std::size_t running_ = 0;
  bool stopping_ = false;
};

}  // namespace lk::sync
