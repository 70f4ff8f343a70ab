// The indexer's one piece of shared state: the cancel flag that cancellable
// walks and indexing passes read and that cancel_indexing sets.
#pragma once

#include <atomic>
#include <memory>
#include <string>

namespace lk::indexer {

// A handle on the flag; readers test it without the agent's lock.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

inline bool is_cancelled(const CancelFlag& flag) { return flag && flag->load(std::memory_order_relaxed); }

class IndexerAgent {
 public:
  IndexerAgent() : cancel_flag_(std::make_shared<std::atomic<bool>>(false)) {}

  // What cancel_indexing does under the agent's lock: the only writer of true.
  void request_cancel() { cancel_flag_->store(true, std::memory_order_relaxed); }

  // For the commands that start a cancellable operation, under the agent's
  // lock: clear the flag, then hand out a handle on it. A cancel requested
  // before the command started therefore never stops it.
  CancelFlag begin_cancellable() {
    cancel_flag_->store(false, std::memory_order_relaxed);
    return cancel_flag_;
  }

  // A handle without touching the flag (for passes that honour a cancel
  // already in force).
  CancelFlag cancel_flag() const { return cancel_flag_; }

 private:
  CancelFlag cancel_flag_;
};

// cancel_indexing's work once the command layer holds the agent's lock; it
// never fails and does not wait for anything to stop.
inline void cancel_indexing(IndexerAgent& agent) { agent.request_cancel(); }

// The error with which indexing stops when it sees the flag between two files.
std::string indexing_cancelled_error();

}  // namespace lk::indexer
