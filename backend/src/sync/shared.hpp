#pragma once
// A reference-counted value behind a FIFO-fair mutex: one handle of the
// shared application state. Copies of the handle share the value. A holder
// of lock() may change the value, so each such hold counts as a change
// (changes()); read() holds the same lock for reading only and counts as
// none, so what was derived from the value at one count still holds while
// the count stays.
#include <cstdint>
#include <memory>
#include <mutex>
#include <type_traits>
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
    std::uint64_t changes = 0;  // holds of lock(), under the mutex
    T value;
  };

  // Writes: whether the hold may change the value.
  template <bool Writes>
  class BasicGuard {
    using Value = std::conditional_t<Writes, T, const T>;

   public:
    explicit BasicGuard(std::shared_ptr<Inner> inner) : inner_(std::move(inner)) {
      note_acquire(inner_->level);
      inner_->mutex.lock();
      if constexpr (Writes) ++inner_->changes;
    }
    // Takes the lock only when nobody holds it or waits for it.
    BasicGuard(std::shared_ptr<Inner> inner, std::try_to_lock_t) : inner_(std::move(inner)) {
      note_acquire(inner_->level);
      if (!inner_->mutex.try_lock()) {
        note_release(inner_->level);
        inner_.reset();
      } else if constexpr (Writes) {
        ++inner_->changes;
      }
    }
    BasicGuard(BasicGuard&& o) noexcept : inner_(std::move(o.inner_)) {}
    BasicGuard& operator=(BasicGuard&&) = delete;
    BasicGuard(const BasicGuard&) = delete;
    ~BasicGuard() { release(); }

    // False for a try_lock() that found the lock taken.
    explicit operator bool() const { return inner_ != nullptr; }
    Value& operator*() const { return inner_->value; }
    Value* operator->() const { return &inner_->value; }
    // The holds of lock() so far, this one included.
    std::uint64_t changes() const { return inner_->changes; }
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

 public:
  using Guard = BasicGuard<true>;
  using ReadGuard = BasicGuard<false>;

  template <class... A>
  explicit Shared(LockLevel level, A&&... args)
      : inner_(std::make_shared<Inner>(level, std::forward<A>(args)...)) {}

  Guard lock() const { return Guard(inner_); }
  ReadGuard read() const { return ReadGuard(inner_); }
  Guard try_lock() const { return Guard(inner_, std::try_to_lock); }
  const char* name() const { return inner_->level.name; }
  // Threads queued for the lock; for tests that need a known arrival order.
  std::uint64_t waiters() const { return inner_->mutex.waiters(); }

 private:
  std::shared_ptr<Inner> inner_;
};

}  // namespace lk::sync
