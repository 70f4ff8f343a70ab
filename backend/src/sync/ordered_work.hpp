#pragma once
// Work on the items of a list done ahead, on several threads at once, while
// one consumer takes the items strictly in list order: the consumer waits
// for item i only once it reaches it, and everything it does with the items
// (events, log lines, files made visible) stays in list order. The consumer
// works too while it waits, so the list is finished even when no helper
// ever gets a thread. Work starts at most `ahead` items past the consumer,
// and none once stop() was called or `halt` answers true.
#include <cstddef>
#include <functional>
#include <memory>

namespace lk::sync {

class WorkerPool;

class OrderedWork {
 public:
  using Prepare = std::function<void(std::size_t index)>;

  struct Options {
    std::size_t helpers = 0;  // besides the consumer; 0: one per core, less one
    std::size_t ahead = 0;    // 0: twice the threads
    // Asked before each item is started; true starts no further item.
    std::function<bool()> halt;
  };

  // Helpers run on `pool`, or when it is null on the pool whose worker runs
  // this thread, or else on a pool of this module's own.
  OrderedWork(std::size_t count, Prepare prepare, Options options, WorkerPool* pool = nullptr);
  OrderedWork(std::size_t count, Prepare prepare) : OrderedWork(count, std::move(prepare), Options()) {}
  ~OrderedWork();  // stop()
  OrderedWork(const OrderedWork&) = delete;
  OrderedWork& operator=(const OrderedWork&) = delete;

  // Returns once prepare(index) has run, on whichever thread; what it wrote
  // is then visible here. Indices must come in ascending order. Rethrows
  // what prepare(index) threw. An item that was not started because of
  // stop() or `halt` is run here.
  void await(std::size_t index);

  // Starts no further item and returns once none is running: prepare is
  // not called after this.
  void stop();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace lk::sync
