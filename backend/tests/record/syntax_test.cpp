// JSON syntax errors of the text reader, each with its position.
#include <gtest/gtest.h>

#include "support/test_records.hpp"

namespace {

using lk::json::parse;

// Discards the parsed value and returns only the message of a thrown lk::json::Error, which
// includes the position. The "<no error>" result makes text that parses by mistake show up as a
// mismatch. An exception of another type escapes and fails the test.
std::string parse_error(std::string_view text) {
  try {
    (void)parse(text);
  } catch (const lk::json::Error& e) {
    return e.what();
  }
  return "<no error>";
}

struct SyntaxCase {
  std::string_view text;
  std::string_view error;
};

TEST(Syntax, EveryErrorTextWithItsPosition) {
  // Lines and columns count from 1, in bytes. At end of input the column is that of the last byte
  // read, so "[1,2" gives 4, but empty text gives 1, not 0. A bad surrogate pair is reported at
  // the last hex digit of the second escape: the quote is 1, the first escape 2 to 7 and the
  // second 8 to 13.
  const SyntaxCase cases[] = {
      {"[1,2", "EOF while parsing a list at line 1 column 4"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"", "EOF while parsing a value at line 1 column 1"},
      {"  \n", "EOF while parsing a value at line 2 column 1"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"nul1", "expected ident at line 1 column 4"},
      {"[x]", "expected value at line 1 column 2"},
      {"\"a\\x\"", "invalid escape at line 1 column 4"},
      {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
      {"-x", "invalid number at line 1 column 2"},
      {"01", "invalid number at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"[1e400]", "number out of range at line 1 column 6"},
      {"-1e999", "number out of range at line 1 column 6"},
      {"\"\\uD83D\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 2"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"a\":1,2:3}", "key must be a string at line 1 column 8"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"{}\n\n  x", "trailing characters at line 3 column 3"},
      {"\"\\uD83Dx\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\uD83D\\x\"", "unexpected end of hex escape at line 1 column 9"},
      {"\"\\uD83", "EOF while parsing a string at line 1 column 6"},
      {"[\n  1,\n  @]", "expected value at line 3 column 3"},
  };
  // The streamed text names the failing row, since EXPECT_EQ lets the loop go on.
  for (const auto& c : cases) EXPECT_EQ(parse_error(c.text), c.error) << c.text;
}

TEST(Syntax, OnlyFourWhiteSpaceCharactersBetweenTokens) {
  EXPECT_NO_THROW(parse(" \t\r\n[ \t\r\n1 \t\r\n] \t\r\n"));
  // Form feed is white space in C but not in JSON, so it is taken as the start of a value.
  EXPECT_EQ(parse_error("[\f1]"), "expected value at line 1 column 2");
  // A UTF-8 no-break space is rejected at its first byte.
  EXPECT_EQ(parse_error("\xc2\xa0[]"), "expected value at line 1 column 1");
}

TEST(Syntax, EscapesAreResolved) {
  lk::json::Value v = parse(R"(["\"\\\/\b\f\n\r\t", "\u00e9\u20AC\ud83d\ude00", "\u0000"])");
  const auto& a = v.as_array();
  EXPECT_EQ(a[0].as_string(), "\"\\/\b\f\n\r\t");
  EXPECT_EQ(a[1].as_string(), "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80");
  // Built by length, because a plain "\0" literal would convert to an empty string.
  EXPECT_EQ(a[2].as_string(), std::string(1, '\0'));
}

// Here "tru" is followed by a brace at column 24, so the error is a bad ident, not the end of
// input.
TEST(Syntax, MalformedSkippedMemberFailsTheRecord) {
  // Unknown members are skipped, but their text must still be JSON.
  EXPECT_EQ(rt::text_error<rt::Settings>(R"({"other": [1, {"x": tru}], "flag": true})"),
            "expected ident at line 1 column 24");
  EXPECT_EQ(rt::text_error<rt::Settings>("{\"other\": [1,]}"), "trailing comma at line 1 column 14");
  EXPECT_EQ(rt::text_error<rt::Settings>(R"({"other": {"a" 1}})"), "expected `:` at line 1 column 16");
  // The range check does not reach a skipped number: parse rejects such an exponent, yet here only
  // the grammar counts.
  EXPECT_EQ(rt::text_error<rt::Settings>(R"({"other": 1e999, "flag": true})"), "<no error>");
}

}  // namespace
