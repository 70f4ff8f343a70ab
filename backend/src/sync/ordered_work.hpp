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

// Runs part(k, begin, end) over [0, n) cut into ranges of `part_items`, on
// several threads when there are at least two ranges' worth of items, else
// once on this thread over all of them. A pass over a list larger than the
// cache waits on memory item after item; parts on several cores overlap
// their waits. True when every call returned true; once one returns false,
// no further part is started and those running finish before it returns.
// The parts count is part_count(n, part_items); k counts from 0.
std::size_t part_count(std::size_t n, std::size_t part_items);
bool run_in_parts(std::size_t n, std::size_t part_items,
                  const std::function<bool(std::size_t k, std::size_t begin, std::size_t end)>& part);

}  // namespace lk::sync
