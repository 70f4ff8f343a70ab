/*
 * Checks percent decoding and encoding against tables and, for single bytes, against every
 * possible value. The appending decoder keeps what it decoded before a broken escape and returns
 * that escape's position, while the whole-string decoder gives no value at all for the same input.
 * The encoder is tied to the decoder by sending each byte there and back.
 */
#include "text/percent.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace lk::text {
namespace {

using namespace std::string_literals;

TEST(TextPercent, DecodesUpToTheFirstBrokenEscape) {
  struct Case {
    std::string in;
    std::string decoded;  // what is appended: all of it, or up to the broken escape
    // Position of the escape's "%" in the input, not in the output. In "%41%g1%41" the first three
    // characters become "A", so the broken escape is at 3 although one character was written.
    std::optional<std::size_t> broken_at;
  };
  // The s suffix on "\0x" keeps the leading zero byte; as a plain literal it would turn into an
  // empty string.
  const std::vector<Case> cases = {
      {"", "", std::nullopt},
      {"plain/path.gif", "plain/path.gif", std::nullopt},
      {"a%20b", "a b", std::nullopt},
      {"%2f%2F%41%61", "//Aa", std::nullopt},               // either case of digit
      {"%e2%98%83 %F0%9F%98%80", "\u2603 \U0001F600", std::nullopt},  // multibyte characters
      {"caf\xc3\xa9%21", "caf\xc3\xa9!", std::nullopt},      // bytes that are not escapes stay
      {"a+b%2B", "a+b+", std::nullopt},                      // "+" is no space
      {"%00x", "\0x"s, std::nullopt},
      {"%252e", "%2e", std::nullopt},                        // decoded once only
      {"100%", "100", 3},                                    // "%" at the end
      {"%4", "", 0},
      {"ab%4", "ab", 2},
      {"%zz", "", 0},
      {"%4z", "", 0},
      {"%z4", "", 0},
      {"%%41", "", 0},
      {"%41%g1%41", "A", 3},                                 // the first broken one counts
      {"x%41%", "xA", 4},
  };
  for (const auto& c : cases) {
    // Existing text must survive, both on success and when decoding stops early.
    std::string out = "kept:";
    EXPECT_EQ(append_percent_decoded(c.in, out), c.broken_at) << c.in;
    EXPECT_EQ(out, "kept:" + c.decoded) << c.in;
    const auto whole = percent_decoded(c.in);
    if (c.broken_at) {
      // No partial result here: "ab%4" appends "ab" above but has no value as a whole.
      EXPECT_FALSE(whole) << c.in;
    } else {
      EXPECT_EQ(whole, c.decoded) << c.in;
    }
  }
}

TEST(TextPercent, HexDigitsAndEscapesOfEveryByte) {
  // An int counter, since an unsigned char would wrap from 255 to 0 and never end the loop.
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    // Worked out from the int and not from c, which is negative for bytes from 128 up where char
    // is signed. For 'b', 98 - 97 + 10 gives 11.
    const int expected = b >= '0' && b <= '9' ? b - '0'
                         : b >= 'a' && b <= 'f' ? b - 'a' + 10
                         : b >= 'A' && b <= 'F' ? b - 'A' + 10
                                                : -1;
    EXPECT_EQ(hex_digit_value(c), expected) << b;
    // Every byte escaped comes back as itself.
    std::string escaped;
    append_percent_escape(static_cast<unsigned char>(b), escaped);
    ASSERT_EQ(escaped.size(), 3u);
    // Built with a length of one, so the zero byte is compared as well.
    EXPECT_EQ(percent_decoded(escaped), std::string(1, c)) << b;
  }
  // The encoder writes upper-case digits, though the decoder takes either case, and escapes
  // whatever byte it is given.
  const std::vector<std::pair<unsigned char, std::string>> cases = {
      {0x00, "%00"}, {' ', "%20"}, {'%', "%25"}, {'+', "%2B"}, {0x7f, "%7F"}, {0xab, "%AB"}, {0xff, "%FF"},
  };
  for (const auto& [byte, text] : cases) {
    std::string out = "x";
    append_percent_escape(byte, out);
    // Printed as a number, because an unsigned char would come out as a character.
    EXPECT_EQ(out, "x" + text) << int(byte);
  }
}

}  // namespace
}  // namespace lk::text
