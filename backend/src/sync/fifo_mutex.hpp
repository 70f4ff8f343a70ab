#pragma once
// A mutex that serves waiters strictly in arrival order (ticket lock), so a
// burst of commands cannot starve an earlier one waiting on the same state.
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace lk::sync {

class FifoMutex {
 public:
  FifoMutex() = default;
  FifoMutex(const FifoMutex&) = delete;
  FifoMutex& operator=(const FifoMutex&) = delete;

  void lock() {
    std::unique_lock<std::mutex> l(m_);
    const uint64_t ticket = next_++;
    cv_.wait(l, [&] { return serving_ == ticket; });
  }

  bool try_lock() {
    std::lock_guard<std::mutex> l(m_);
    if (serving_ != next_) return false;
    ++next_;
    return true;
  }

  // Threads waiting for their turn (not counting the holder).
  uint64_t waiters() {
    std::lock_guard<std::mutex> l(m_);
    const uint64_t taken = next_ - serving_;
    return taken == 0 ? 0 : taken - 1;
  }

  void unlock() {
    {
      std::lock_guard<std::mutex> l(m_);
      ++serving_;
    }
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  uint64_t next_ = 0;
  uint64_t serving_ = 0;
};

}  // namespace lk::sync
