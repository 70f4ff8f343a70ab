#pragma once
// A reference-counted value behind a FIFO-fair mutex: one handle of the
// shared application state. Copies of the handle share the value.
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

#include "sync/fifo_mutex.hpp"
#include "sync/lock_order.hpp"

namespace lk::sync {

template <class T>
class Shared {
  struct Inner {
    template <class... A>
    Inner(LockLevel l, A&&... a) : level(l), value(std::forward<A>(a)...) {}
    LockLevel level;
    FifoMutex mutex;
    T value;
  };

 public:
  class Guard {
   public:
    explicit Guard(std::shared_ptr<Inner> inner) : inner_(std::move(inner)) {
      note_acquire(inner_->level);
      inner_->mutex.lock();
    }
    // Takes the lock only when nobody holds it or waits for it.
    Guard(std::shared_ptr<Inner> inner, std::try_to_lock_t) : inner_(std::move(inner)) {
      note_acquire(inner_->level);
      if (!inner_->mutex.try_lock()) {
        note_release(inner_->level);
        inner_.reset();
      }
    }
    Guard(Guard&& o) noexcept : inner_(std::move(o.inner_)) {}
    Guard& operator=(Guard&&) = delete;
    Guard(const Guard&) = delete;
    ~Guard() { release(); }

    // False for a try_lock() that found the lock taken.
    explicit operator bool() const { return inner_ != nullptr; }
    T& operator*() const { return inner_->value; }
    T* operator->() const { return &inner_->value; }
    // Ends the hold early (before the guard leaves scope).
    void release() {
      if (inner_) {
        inner_->mutex.unlock();
        note_release(inner_->level);
        inner_.reset();
      }
    }

   private:
    std::shared_ptr<Inner> inner_;
  };

  template <class... A>
  explicit Shared(LockLevel level, A&&... args)
      : inner_(std::make_shared<Inner>(level, std::forward<A>(args)...)) {}

  Guard lock() const { return Guard(inner_); }
  Guard try_lock() const { return Guard(inner_, std::try_to_lock); }
  const char* name() const { return inner_->level.name; }
  // Threads queued for the lock; for tests that need a known arrival order.
  std::uint64_t waiters() const { return inner_->mutex.waiters(); }

 private:
  std::shared_ptr<Inner> inner_;
};

}  // namespace lk::sync
