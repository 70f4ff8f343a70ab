#include "text/text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace lk::text {
namespace {

std::string utf8(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

TEST(TextNormalize, TrimsExactlyTheWhiteSpaceList) {
  const char32_t white[] = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x2005,
                            0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  // Look-alikes that are not White_Space stay.
  const char32_t kept[] = {0x200B, 0xFEFF, 0x180E, 0x1F, 0x2060};
  for (char32_t c : white) {
    EXPECT_TRUE(is_white_space(c)) << std::hex << static_cast<uint32_t>(c);
    EXPECT_EQ(trim(utf8(c) + "a b" + utf8(c) + utf8(c)), "a b") << std::hex << static_cast<uint32_t>(c);
  }
  for (char32_t c : kept) {
    EXPECT_FALSE(is_white_space(c));
    EXPECT_EQ(trim(utf8(c) + "a" + utf8(c)), utf8(c) + "a" + utf8(c));
  }
  EXPECT_EQ(trim(" \t\n"), "");
  EXPECT_EQ(trim("\xff "), "\xff");  // a malformed byte is not white space
  EXPECT_TRUE(is_blank("\xe3\x80\x80 \t"));
  EXPECT_FALSE(is_blank(" x "));
}

TEST(TextNormalize, FullLowerCasing) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Funny CAT", "funny cat"},
      {"ΟΔΟΣ", "οδος"},               // final sigma at the end
      {"ΟΔΟΣ ΦΩΣ.", "οδος φως."},     // and before a blank or a stop
      {"ΣΑ", "σα"},                   // not final at the start of a word
      {"İstanbul", "i\xcc\x87stanbul"},  // full mapping: I with dot becomes two characters
      {"ẞ STRASSE", "ß strasse"},
      {"ÀÉÎ Ω", "àéî ω"},
      {"ǅ", "ǆ"},
      {"Ab\xff" "Cd", "ab\xff" "cd"},  // malformed bytes pass through
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(to_lower(in), out) << in;
  std::string out = "x";
  append_lower("ΑB", out);
  EXPECT_EQ(out, "xαb");
  // ASCII lower-casing leaves every other character alone, the Kelvin sign included.
  EXPECT_EQ(ascii_lower("GIFs ΟΔΟΣ âªÿ"), "gifs ΟΔΟΣ âªÿ");
}

// Malformed bytes: never white space, never dropped, never re-read as other
// characters (an overlong "/" stays two bytes, a lone trail byte stays one).
TEST(TextNormalize, MalformedBytesPassThroughUnchanged) {
  struct Case {
    std::string in, trimmed, lowered;
  };
  const std::vector<Case> cases = {
      {" \xff ", "\xff", "\x20\xff\x20"},
      {"\xc2\xa0\x80", "\x80", "\xc2\xa0\x80"},          // a stray trail byte after a no-break space
      {"A\x80", "A\x80", "a\x80"},
      {"\xc3" "A", "\xc3" "A", "\xc3" "a"},              // truncated sequence before a letter
      {"A\xed\xa0\x80" "B", "A\xed\xa0\x80" "B", "a\xed\xa0\x80" "b"},  // a surrogate
      {"\xc0\xaf" "A", "\xc0\xaf" "A", "\xc0\xaf" "a"},  // an overlong "/"
      {"X\xf4\x90\x80\x80", "X\xf4\x90\x80\x80", "x\xf4\x90\x80\x80"},  // above U+10FFFF
      {"\xce\xa3\xff", "\xce\xa3\xff", "\xcf\x83\xff"},
      {"\xe3\x80", "\xe3\x80", "\xe3\x80"},              // an ideographic space cut short
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim(c.in), c.trimmed) << c.in;
    EXPECT_EQ(to_lower(c.in), c.lowered) << c.in;
  }
}

TEST(TextNormalize, Utf8Validation) {
  const std::vector<std::pair<std::string, std::optional<std::size_t>>> cases = {
      {"", std::nullopt},
      {"plain ascii text", std::nullopt},
      {"ok \xC3\xA9 \xF0\x9F\x98\x80 \xEF\xBF\xBE", std::nullopt},  // noncharacters are well-formed
      {"abcdefghij\xE2\x82\xAC\xE2\x82", 13u},  // cut short after eight ASCII bytes and a euro sign
      {"abcdefghij\xE2\x82\xAC", std::nullopt},
      {"\xFF", 0u},
      {"a\x80", 1u},
      {"ab\xC3", 2u},
      {"\xC0\xAF", 0u},           // overlong
      {"\xE0\x80\xAF", 0u},       // overlong
      {"\xED\xA0\x80", 0u},       // surrogate
      {"\xF4\x90\x80\x80", 0u},   // above U+10FFFF
      {"\xF5\x80\x80\x80", 0u},
      {"\xF4\x8F\xBF\xBF", std::nullopt},  // U+10FFFF
  };
  for (const auto& [in, at] : cases) {
    EXPECT_EQ(first_invalid_utf8(in), at) << in;
    EXPECT_EQ(is_valid_utf8(in), !at) << in;
  }
}

TEST(TextNormalize, NextScalarStepsOverMalformedBytesOneAtATime) {
  const std::string s = "a\xCE\xA3\xFF\xE3\x80";
  std::vector<char32_t> got;
  for (std::size_t i = 0; i < s.size();) got.push_back(next_scalar(s, i));
  EXPECT_EQ(got, (std::vector<char32_t>{U'a', 0x3A3, 0xFFFD, 0xFFFD, 0xFFFD}));
}


// One U+FFFD for each maximal ill-formed subpart, as browsers decode: a lead
// byte with the right trail bytes that then stops short is one, a byte that
// can start nothing is one on its own.
TEST(TextNormalize, LossyUtf8ReplacesEachMaximalIllFormedSubpart) {
  const std::string r = "\xEF\xBF\xBD";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"ok \xC3\xA9 \xE2\x98\x83 \xF0\x9F\x98\x80", "ok \xC3\xA9 \xE2\x98\x83 \xF0\x9F\x98\x80"},
      {"a\xFF" "b", "a" + r + "b"},
      {"\xC3", r},                       // cut at the end
      {"\xE2\x98" "x", r + "x"},         // two bytes of a three-byte form: one
      {"\xF0\x9F\x98", r},
      {"\xC0\xAF", r + r},               // overlong: neither byte starts a form
      {"\xE0\x80\x80", r + r + r},
      {"\xED\xA0\x80", r + r + r},       // surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
      {"a\xF1\x80\x80\xE1\x80\xC2" "b\x80" "c\x80\xBF" "d", "a" + r + r + r + "b" + r + "c" + r + r + "d"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(valid_utf8_lossy(in), out) << in;
}
}  // namespace
}  // namespace lk::text
