#pragma once
// Process-wide settings of the C heap, made once at start-up.

namespace lk {

// Lets each heap grow in large steps: reading a large library allocates
// hundreds of megabytes in small pieces on worker threads, and growing their
// heaps by the default small steps costs thousands of system calls. Only
// address space is reserved ahead; pages become resident when used.
void tune_heap();

}  // namespace lk
