#include "base/heap.hpp"

#include <malloc.h>

#include <atomic>
#include <thread>

namespace lk {

void tune_heap() {
  // 16 MiB. glibc also keeps this much free memory at the top of each
  // worker thread's heap, where releasing the free memory does not reach:
  // with 64 MiB (each heap growing in one step) a 100,000-item library left
  // the program some 280 MB larger after a load and a save, with 16 MiB
  // some 70 MB, and the load was no slower. glibc then keeps its mmap
  // threshold fixed at 128 KiB.
  constexpr int kTopPad = 16 << 20;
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
