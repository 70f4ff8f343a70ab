#pragma once
// Checks that a thread nests the shared-state locks in the one allowed order.
// A lock may only be taken while every lock the thread already holds has a
// strictly lower level; taking locks one after another is always fine.
#include <functional>
#include <string>

namespace lk::sync {

struct LockLevel {
  int level;         // 0 = may not be nested with anything
  const char* name;  // for the violation message
};

// Whether the check runs. On by default in debug builds, off otherwise.
bool lock_order_check_enabled();
void set_lock_order_check_enabled(bool on);

// Called on a violation with a description. The default prints it and aborts;
// tests may install a handler that records or throws.
using LockOrderHandler = std::function<void(const std::string&)>;
void set_lock_order_handler(LockOrderHandler handler);

// Bookkeeping used by the guards.
void note_acquire(const LockLevel& lvl);  // checks before blocking
void note_release(const LockLevel& lvl);

}  // namespace lk::sync
