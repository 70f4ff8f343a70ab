#include "base/heap.hpp"

#include <malloc.h>

#include <atomic>
#include <thread>

namespace lk {

void tune_heap() {
  // 64 MiB: a worker thread's heap is at most that large, so each one grows
  // in one step (16 MiB still left most of the calls). glibc then keeps its
  // mmap threshold fixed at 128 KiB; a load measured faster all the same.
  constexpr int kTopPad = 64 << 20;
  ::mallopt(M_TOP_PAD, kTopPad);
}

void release_free_heap_soon() {
  // One release at a time is enough: a second asked for meanwhile runs once
  // the first is done, so memory freed in between is released too.
  static std::atomic<int> pending{0};
  if (pending.fetch_add(1) > 0) return;
  std::thread([] {
    do {
      pending.store(1);
      ::malloc_trim(0);
    } while (pending.fetch_sub(1) > 1);
  }).detach();
}

}  // namespace lk
