#include "base/hex.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace lk {
namespace {

TEST(HexLower, EveryByteAsTwoDigits) {
  // Every writing form against printf's own lower-case digits; the pointer
  // forms must stop at their end and leave the byte after it alone.
  for (int b = 0; b < 256; ++b) {
    char want[3];
    std::snprintf(want, sizeof want, "%02x", b);
    const auto byte = static_cast<unsigned char>(b);
    char buf[3] = {0, 0, '#'};
    EXPECT_EQ(put_hex_lower(buf, byte), buf + 2) << b;
    EXPECT_EQ(std::string(buf, 3), std::string(want) + "#") << b;
    std::string appended = "x";
    append_hex_lower(appended, byte);
    EXPECT_EQ(appended, "x" + std::string(want)) << b;
  }
}

TEST(HexLower, RunsOfBytes) {
  const unsigned char bytes[] = {0x00, 0x0f, 0x10, 0x7f, 0x80, 0xab, 0xff};
  EXPECT_EQ(hex_lower(bytes, sizeof bytes), "000f107f80abff");
  EXPECT_EQ(hex_lower(bytes, 0), "");
  std::string out = "id-";
  append_hex_lower(out, bytes + 5, 2);
  EXPECT_EQ(out, "id-abff");
  append_hex_lower(out, bytes, 0);
  EXPECT_EQ(out, "id-abff");
}

TEST(HexLower, UnicodeEscapeOfAUnit) {
  struct Case {
    std::uint16_t unit;
    const char* text;
  };
  const std::vector<Case> cases = {
      {0x0000, "\\u0000"}, {0x001f, "\\u001f"}, {0x007f, "\\u007f"}, {0x00ff, "\\u00ff"},
      {0x0100, "\\u0100"}, {0x0fa0, "\\u0fa0"}, {0x2028, "\\u2028"}, {0xabcd, "\\uabcd"},
      {0xd83d, "\\ud83d"},  // a high surrogate, as the ASCII form of a JSON text writes one
      {0xffff, "\\uffff"},
  };
  for (const auto& c : cases) {
    char buf[7] = {0, 0, 0, 0, 0, 0, '#'};
    EXPECT_EQ(put_u_escape(buf, c.unit), buf + 6) << c.text;
    EXPECT_EQ(std::string(buf, 7), std::string(c.text) + "#");
    std::string appended = "\"";
    append_u_escape(appended, c.unit);
    EXPECT_EQ(appended, "\"" + std::string(c.text));
  }
}

}  // namespace
}  // namespace lk
