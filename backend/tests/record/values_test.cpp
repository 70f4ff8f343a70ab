// Value types: descriptions of found values, integer ranges, numbers.
#include <gtest/gtest.h>

#include <cmath>

#include "support/test_records.hpp"

namespace {

using lk::json::Value;

// Target record with a member for each kind of value under test. The initial values matter,
// because a test may supply just some of the fields and the others must still have a defined
// value.
struct Probe {
  std::string s;
  std::int32_t i32 = 0;
  std::int64_t i64 = 0;
  std::uint32_t u32 = 0;
  bool b = false;
  std::vector<std::string> list;
};

}  // namespace

namespace {
// The unnamed pointer is never read; its type alone ties this description to Probe. The static is
// built on the first call and lives until the program ends, so the returned reference stays valid.
// All fields are defaulted, which lets a test send a single one. The order here is also the order
// in which to_compact writes them.
const lk::json::Record<Probe>& json_record(const Probe*) {
  static const lk::json::Record<Probe> r = std::move(lk::json::Record<Probe>("Probe")
                                                         .defaulted("s", &Probe::s)
                                                         .defaulted("i32", &Probe::i32)
                                                         .defaulted("i64", &Probe::i64)
                                                         .defaulted("u32", &Probe::u32)
                                                         .defaulted("b", &Probe::b)
                                                         .defaulted("list", &Probe::list));
  return r;
}

// Reads {"<field>": <json>} with both readers: the text error must be the
// value error plus a position.
void expect_both(std::string_view field, std::string_view json, std::string_view error) {
  // Both pieces are pasted in unescaped, so json must already be valid JSON text, quotes included.
  std::string text = "{\"" + std::string(field) + "\": " + std::string(json) + "}";
  std::string value = rt::value_error<Probe>(text);
  std::string from_text = rt::text_error<Probe>(text);
  EXPECT_EQ(value, error) << text;
  // Compares just the prefix, because the text reader appends its position to the same message.
  EXPECT_EQ(from_text.substr(0, error.size()), error) << text;
  // A successful read has no position to look for. The line is 1 as long as the pasted JSON
  // contains no raw newline.
  if (error != "<no error>") {
    EXPECT_NE(from_text.find(" at line 1 column "), std::string::npos) << from_text;
  }
}

TEST(Values, InvalidTypeDescriptions) {
  const struct {
    std::string_view field, json, error;
  } cases[] = {
      {"s", "null", "invalid type: null, expected a string"},
      {"s", "true", "invalid type: boolean `true`, expected a string"},
      {"s", "false", "invalid type: boolean `false`, expected a string"},
      {"s", "5", "invalid type: integer `5`, expected a string"},
      {"s", "-5", "invalid type: integer `-5`, expected a string"},
      {"s", "18446744073709551615", "invalid type: integer `18446744073709551615`, expected a string"},
      {"s", "1.0", "invalid type: floating point `1.0`, expected a string"},
      {"s", "1e2", "invalid type: floating point `100.0`, expected a string"},
      {"s", "-2.5E-3", "invalid type: floating point `-0.0025`, expected a string"},
      {"s", "1.5e300", "invalid type: floating point `1.5e300`, expected a string"},
      {"s", "1e-7", "invalid type: floating point `1e-7`, expected a string"},
      {"s", "123456789012345678901", "invalid type: floating point `1.2345678901234568e20`, expected a string"},
      {"s", "[]", "invalid type: sequence, expected a string"},
      {"s", "{}", "invalid type: map, expected a string"},
      {"b", "\"x\"", "invalid type: string \"x\", expected a boolean"},
      {"b", R"("q\"b\\s\n\t\r\u0000\u0001\u001f\u007f")",
       R"(invalid type: string "q\"b\\s\n\t\r\0\u{1}\u{1f}\u{7f}", expected a boolean)"},
      {"b", "\"\u00e9\"", "invalid type: string \"\u00e9\", expected a boolean"},
      {"b", "0", "invalid type: integer `0`, expected a boolean"},
      {"list", "\"a\"", "invalid type: string \"a\", expected a sequence"},
      {"list", "[\"a\", 1]", "invalid type: integer `1`, expected a string"},
      {"list", "{}", "invalid type: map, expected a sequence"},
  };
  for (const auto& c : cases) expect_both(c.field, c.json, c.error);
}

TEST(Values, IntegerRanges) {
  // An integer that does not fit is an invalid value, but a number with a fraction or exponent is
  // an invalid type, even when it is whole and would fit, as 1e2 does for i32. Minus zero is
  // accepted as unsigned. The rows sit on each limit and one step past it.
  const struct {
    std::string_view field, json, error;
  } cases[] = {
      {"i32", "2147483647", "<no error>"},
      {"i32", "-2147483648", "<no error>"},
      {"i32", "2147483648", "invalid value: integer `2147483648`, expected i32"},
      {"i32", "-2147483649", "invalid value: integer `-2147483649`, expected i32"},
      {"i32", "1.0", "invalid type: floating point `1.0`, expected i32"},
      {"i32", "1e2", "invalid type: floating point `100.0`, expected i32"},
      {"i64", "9223372036854775807", "<no error>"},
      {"i64", "-9223372036854775808", "<no error>"},
      {"i64", "9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64"},
      {"u32", "4294967295", "<no error>"},
      {"u32", "0", "<no error>"},
      {"u32", "-0", "<no error>"},
      {"u32", "4294967296", "invalid value: integer `4294967296`, expected u32"},
      {"u32", "-1", "invalid value: integer `-1`, expected u32"},
      {"u32", "\"5\"", "invalid type: string \"5\", expected u32"},
  };
  for (const auto& c : cases) expect_both(c.field, c.json, c.error);
}

TEST(Values, IntegersReadBackExactly) {
  Probe p = lk::json::from_text<Probe>(R"({"i32": -3, "i64": -9223372036854775808, "u32": 4294967295})");
  EXPECT_EQ(p.i32, -3);
  EXPECT_EQ(p.i64, INT64_MIN);
  EXPECT_EQ(p.u32, 4294967295u);
  // The fields absent from the input are written too, with their defaults.
  EXPECT_EQ(lk::json::to_compact(p),
            R"({"s":"","i32":-3,"i64":-9223372036854775808,"u32":4294967295,"b":false,"list":[]})");
}

TEST(Values, ParsedNumbersKeepTheirKind) {
  // The spelling decides the kind: 7 is an integer and 7.0 a float. The two extreme integers would
  // lose precision as doubles, so they must be kept as integers. An exponent too small to
  // represent gives 0.0 without an error, unlike one that is too large.
  Value v = lk::json::parse("[0, 7, -7, 7.0, 1e2, 18446744073709551615, -9223372036854775808, 1e-400]");
  const auto& a = v.as_array();
  EXPECT_EQ(a[0].kind(), Value::Kind::Unsigned);
  EXPECT_EQ(a[1].as_unsigned(), 7u);
  EXPECT_EQ(a[2].as_signed(), -7);
  EXPECT_EQ(a[3].kind(), Value::Kind::Float);
  EXPECT_EQ(a[4].as_float(), 100.0);
  EXPECT_EQ(a[5].as_unsigned(), UINT64_MAX);
  EXPECT_EQ(a[6].as_signed(), INT64_MIN);
  EXPECT_EQ(a[7].as_float(), 0.0);
}

TEST(Values, FloatsAreWrittenShortestAndReadBackTheSame) {
  // Plain notation runs from 0.00001 up to 1e15 in these rows; 1e-6 and 1e16 already use an
  // exponent. Whole values keep ".0", so that they read back as floats and not as integers. The
  // smallest and largest positive doubles are included.
  const struct {
    double v;
    std::string_view text;
  } cases[] = {{1.0, "1.0"},       {0.1, "0.1"},         {-0.0, "-0.0"},   {100.0, "100.0"},
               {1e15, "1000000000000000.0"}, {1e16, "1e16"}, {0.00001, "0.00001"}, {0.000001, "1e-6"},
               {1.5e-7, "1.5e-7"}, {5e-324, "5e-324"}, {1.7976931348623157e308, "1.7976931348623157e308"},
               {0.30000000000000004, "0.30000000000000004"}, {123.456, "123.456"}};
  for (const auto& c : cases) {
    std::string out;
    lk::json::append_float(out, c.v);
    EXPECT_EQ(out, c.text);
    double back = lk::json::parse(out).as_float();
    EXPECT_EQ(back, c.v);
    // Minus zero equals zero, so the comparison above cannot notice a lost sign.
    EXPECT_EQ(std::signbit(back), std::signbit(c.v));
  }
}

TEST(Values, ParsedObjectsAreInByteOrderAndKeepTheLaterDuplicate) {
  // Byte order puts "B" (0x42) before "a" (0x61), and the é key last because it starts with 0xc3.
  // The second "b" replaces the first, leaving 5 and a single entry.
  Value v = lk::json::parse(R"({"b": 1, "a": 2, "B": 3, "\u00e9": 4, "b": 5})");
  std::vector<std::string> names;
  for (const auto& [k, _] : v.as_object()) names.push_back(k);
  EXPECT_EQ(names, (std::vector<std::string>{"B", "a", "b", "\xc3\xa9"}));
  EXPECT_EQ(v.find("b")->as_unsigned(), 5u);
  // A missing key gives a null pointer, so callers must check the result before using it.
  EXPECT_EQ(v.find("c"), nullptr);
  // The é key was read from an escape but is written as plain UTF-8.
  EXPECT_EQ(lk::json::to_compact(v), "{\"B\":3,\"a\":2,\"b\":5,\"\xc3\xa9\":4}");
}

}  // namespace
