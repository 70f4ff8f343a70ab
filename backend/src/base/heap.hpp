#pragma once
// Process-wide settings of the C heap.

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

}  // namespace lk
