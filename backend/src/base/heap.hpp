#pragma once
// Process-wide settings of the C heap.
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

namespace lk {

// Lets each heap grow in large steps: reading a large library allocates
// hundreds of megabytes in small pieces on worker threads, and growing their
// heaps by the default small steps costs thousands of system calls. Only
// address space is reserved ahead; pages become resident when used.
void tune_heap();

// Hands the C heap's free memory back to the system, in a thread of its own
// (it walks every heap, which takes a while after a large library went by).
// A library passing through as text leaves hundreds of megabytes free in
// the heaps that glibc would otherwise keep.
void release_free_heap_soon();

// Destroys `value` (a replaced library: a million small blocks) on a thread
// of its own and then releases the free memory, so that a command's reply
// waits for neither.
template <class T>
void free_soon(T&& value) {
  static_assert(!std::is_lvalue_reference_v<T>, "free_soon takes the value over");
  try {
    std::thread([v = std::move(value)]() mutable {
      { T gone = std::move(v); }
      release_free_heap_soon();
    }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the value was freed here, which is no failure.
  }
}

}  // namespace lk
