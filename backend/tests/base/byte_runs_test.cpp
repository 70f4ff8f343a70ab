#include "base/byte_runs.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lk::bytes {
namespace {

std::size_t naive_end(const std::string& s, std::size_t i, bool high) {
  for (; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == '"' || c == '\\' || (high && c >= 0x80)) break;
  }
  return i;
}

TEST(ByteRuns, JsonRunsEndWhereByteByByteTheyWould) {
  // Every byte at every place around the eight-byte step, among neighbours
  // that sit just beside the stopping values (a borrow or a near miss there
  // must not move the end), with a stopping byte after it or none.
  const unsigned char fillers[] = {'a', 0x20, 0x21, 0x23, 0x5b, 0x5d, 0x7f};
  const int afters[] = {-1, 0x00, '"', 0xff};
  for (unsigned char filler : fillers) {
    for (int after : afters) {
      for (int b = 0; b < 256; ++b) {
        for (std::size_t at = 0; at < 20; ++at) {
          std::string s(23, static_cast<char>(filler));
          s[at] = static_cast<char>(b);
          if (after >= 0 && at + 1 < s.size()) s[at + 1] = static_cast<char>(after);
          const auto* u = reinterpret_cast<const unsigned char*>(s.data());
          for (std::size_t from : {std::size_t{0}, std::size_t{3}}) {
            ASSERT_EQ(json_plain_run_end(u, from, s.size()), naive_end(s, from, true)) << b << " at " << at;
            ASSERT_EQ(json_unescaped_run_end(u, from, s.size()), naive_end(s, from, false)) << b << " at " << at;
          }
        }
      }
    }
  }
}

TEST(ByteRuns, AsciiRunsAndShortTexts) {
  EXPECT_EQ(ascii_run_end("", 0), 0u);
  EXPECT_EQ(ascii_run_end("abc", 0), 3u);
  for (std::size_t at = 0; at < 20; ++at) {
    std::string s(21, 'x');
    s[at] = '\xc3';
    EXPECT_EQ(ascii_run_end(s, 0), at);
    EXPECT_EQ(ascii_run_end(s, at + 1), s.size());
  }
  const auto* empty = reinterpret_cast<const unsigned char*>("");
  EXPECT_EQ(json_plain_run_end(empty, 0, 0), 0u);
  // Only the bytes up to n are read.
  const auto* quoted = reinterpret_cast<const unsigned char*>("abcdefghij\"");
  EXPECT_EQ(json_plain_run_end(quoted, 0, 10), 10u);
  EXPECT_EQ(json_plain_run_end(quoted, 0, 11), 10u);
}

}  // namespace
}  // namespace lk::bytes
