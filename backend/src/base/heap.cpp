#include "base/heap.hpp"

#include <malloc.h>

namespace lk {

void tune_heap() {
  // 64 MiB: a worker thread's heap is at most that large, so each one grows
  // in one step (16 MiB still left most of the calls). glibc then keeps its
  // mmap threshold fixed at 128 KiB; a load measured faster all the same.
  constexpr int kTopPad = 64 << 20;
  ::mallopt(M_TOP_PAD, kTopPad);
}

}  // namespace lk
