#pragma once
// Shared by the GIPHY tests: the test key, fixture files, and the watch that
// every error text, reply and log line of the whole test binary passes
// through, so that the last step can prove the key never showed up in any.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "base/log.hpp"

namespace giphy_test {

// Shaped like a real GIPHY key (32 letters and digits).
inline const std::string kKey = "LkTestKey0123456789abcdefGHIJKL9";

inline std::string data_file(const std::string& name) {
  std::ifstream f(std::string(LK_TEST_DATA_DIR) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

class KeyWatch {
 public:
  static KeyWatch& get() {
    static KeyWatch w;
    return w;
  }
  void note(const std::string& text) {
    std::lock_guard l(m_);
    texts_.push_back(text);
  }
  std::vector<std::string> texts() {
    std::lock_guard l(m_);
    return texts_;
  }

 private:
  std::mutex m_;
  std::vector<std::string> texts_;
};

// Notes an error text (or a reply) and hands it back.
inline const std::string& seen(const std::string& text) {
  KeyWatch::get().note(text);
  return text;
}

// Every log line goes to the watch (and on to standard error); when the
// binary ends, no watched text may hold the key, in any of its forms.
class KeyWatchEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    lk::log::set_sink([](lk::log::Stream, const std::string& line) {
      KeyWatch::get().note(line);
      std::fprintf(stderr, "%s\n", line.c_str());
    });
  }
  void TearDown() override {
    lk::log::set_sink({});
    const auto texts = KeyWatch::get().texts();
    for (const auto& t : texts) {
      EXPECT_EQ(t.find(kKey), std::string::npos) << "the key leaked into: " << t;
    }
  }
};

}  // namespace giphy_test
