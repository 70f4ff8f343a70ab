/*
 * Collects the lines handed to the logging sink while an object lives, for a test to read back;
 * one mutex guards the list between sink and readers.
 */
#pragma once
// Captures the diagnostic lines of the logging module for one test.
#include <mutex>
#include <string>
#include <vector>

#include "base/log.hpp"

namespace lk::test {

class LogCapture {
 public:
  LogCapture() {
    lk::log::set_sink([this](lk::log::Stream, const std::string& line) {
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
    });
  }
  // The sink holds this object's address, so it is replaced before the members go.
  ~LogCapture() { lk::log::set_sink({}); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  bool contains(const std::string& needle) const {
    std::lock_guard lock(mutex_);
    for (const auto& l : lines_)
      if (l.find(needle) != std::string::npos) return true;
    return false;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace lk::test
