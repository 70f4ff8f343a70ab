// UUID forms and failure reasons; date-time reading relaxations, errors and writing.
#include <gtest/gtest.h>

#include "support/test_records.hpp"

namespace {

using lk::json::DateTime;
using lk::json::Uuid;

// Gives the rewritten UUID on success and the error message on failure, so one string comparison
// covers both outcomes. Text accepted by mistake returns a UUID, which cannot match an expected
// error.
std::string uuid_result(std::string_view text) {
  try {
    return Uuid::parse(text).to_string();
  } catch (const lk::json::Error& e) {
    return e.what();
  }
}

TEST(Uuid, FourFormsInEitherCaseWriteHyphenatedLowerCase) {
  const std::string want = "67e55044-10b1-426f-9247-bb680e5fe0c8";
  // The forms are bare digits, hyphenated, braced and with the urn prefix. The last one mixes
  // upper and lower case inside a single UUID.
  for (std::string_view text : {"67e5504410b1426f9247bb680e5fe0c8", "67E55044-10B1-426F-9247-BB680E5FE0C8",
                                "{67e55044-10b1-426f-9247-bb680e5fe0c8}", "urn:uuid:67e55044-10b1-426F-9247-bb680e5fe0c8"})
    EXPECT_EQ(uuid_result(text), want) << text;
}

TEST(Uuid, FailureReasons) {
  // The rows also fix which reason wins when several apply. A bad character comes before length
  // and grouping, so "zz" names the `z` and not the length 2. The number of groups comes before
  // their sizes, and sizes are checked from the left, with groups numbered from 0. Positions are
  // byte offsets from 0, though a multi-byte character is quoted whole. In the braced row the bad
  // digit is at 35 inside and 36 overall; the nine-byte urn prefix moves it to 44. An opening
  // brace without its partner is itself the bad character.
  const struct {
    std::string_view text, error;
  } cases[] = {
      {"", "UUID parsing failed: invalid length: found 0"},
      {"67e55044-10b1-426f-9247-bb680e5fe0c8-67e55044-1", "UUID parsing failed: invalid length: found 47"},
      {"67e5504410b1426f9247bb680e5fe0c", "UUID parsing failed: invalid length: found 31"},
      {"67e5504410b1426f9247bb680e5fe0c8a", "UUID parsing failed: invalid length: found 33"},
      {"67e55044-10b1-426f-9247-bb680e5fe0cg", "UUID parsing failed: invalid character: found `g` at 35"},
      {"zz", "UUID parsing failed: invalid character: found `z` at 0"},
      {"67e5\xc3\xa9", "UUID parsing failed: invalid character: found `\xc3\xa9` at 4"},
      {"67e55044-10b1-426f-9247bb680e5fe0c8", "UUID parsing failed: invalid group count: expected 5, found 4"},
      {"6-7-e-5-5-0", "UUID parsing failed: invalid group count: expected 5, found 6"},
      {"67e55044-10b1-426f9-247-bb680e5fe0c8", "UUID parsing failed: invalid group length in group 2: expected 4, found 5"},
      {"67e5504-410b1-426f-9247-bb680e5fe0c8", "UUID parsing failed: invalid group length in group 0: expected 8, found 7"},
      {"67e55044-10b1-426f-9247-bb680e5fe0c", "UUID parsing failed: invalid group length in group 4: expected 12, found 11"},
      // Braced and prefixed forms: the reason is about the inner text, with
      // positions counted in the whole text.
      {"{67e55044-10b1-426f-9247-bb680e5fe0cx}", "UUID parsing failed: invalid character: found `x` at 36"},
      {"urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0cx", "UUID parsing failed: invalid character: found `x` at 44"},
      {"{67e55044-10b1-426f-9247-bb680e5fe0c8", "UUID parsing failed: invalid character: found `{` at 0"},
      {"{67e55044-10b1-426f-9247bb680e5fe0c8-}", "UUID parsing failed: invalid group length in group 3: expected 4, found 16"},
  };
  for (const auto& c : cases) EXPECT_EQ(uuid_result(c.text), c.error) << c.text;
}

// The value reader has no source text to point at, so its message ends without a position. In the
// text reader's message, "at 0" counts within the UUID string, while column 13 is the closing
// quote of that string in the document.
TEST(Uuid, FieldErrorsInBothReaders) {
  EXPECT_EQ(rt::value_error<rt::IndexedFolder>(R"({"id": 5})"),
            "invalid type: integer `5`, expected a formatted UUID string");
  EXPECT_EQ(rt::text_error<rt::IndexedFolder>(R"({"id": "nope"})"),
            "UUID parsing failed: invalid character: found `n` at 0 at line 1 column 13");
  EXPECT_EQ(rt::value_error<rt::IndexedFolder>(R"({"id": "nope"})"),
            "UUID parsing failed: invalid character: found `n` at 0");
}

TEST(Uuid, RandomIsVersion4) {
  Uuid a = Uuid::random(), b = Uuid::random();
  // Two random UUIDs could in theory be equal, but with 122 random bits the chance is negligible.
  EXPECT_NE(a, b);
  // The high half of byte 6 holds the version, which is the first digit of the third group.
  EXPECT_EQ(a.bytes[6] >> 4, 4);
  // The top two bits of byte 8 must be binary 10, the standard variant, so the mask keeps just
  // those bits.
  EXPECT_EQ(a.bytes[8] & 0xC0, 0x80);
  EXPECT_EQ(Uuid::parse(a.to_string()), a);
}

// Writes the parsed time back as text, which also shows the conversion to UTC, or returns the
// error message.
std::string dt_result(std::string_view text) {
  try {
    return DateTime::parse(text).to_string();
  } catch (const lk::json::Error& e) {
    return e.what();
  }
}

TEST(DateTime, RelaxedForms) {
  // Offsets are subtracted to reach UTC, so 12:00 at +02:00 becomes 10:00 and 12:00 at -0130
  // becomes 13:30. Fractions are written with three, six or nine digits, and a zero fraction is
  // left out. Second 60 survives, even when the offset moves it to another day. A two-digit year
  // is taken literally: 24 is year 0024. The literal with the Unicode minus sign is split because
  // the hex escape would otherwise swallow the digits of "05".
  const struct {
    std::string_view text, written;
  } cases[] = {
      {"2024-05-01T12:00:00Z", "2024-05-01T12:00:00Z"},
      {"2024-05-01T12:00:00+02:00", "2024-05-01T10:00:00Z"},
      {"2024-05-01t12:00:00z", "2024-05-01T12:00:00Z"},
      {"2024-05-01 12:00:00Z", "2024-05-01T12:00:00Z"},
      {"2024-5-1T1:2:3Z", "2024-05-01T01:02:03Z"},
      {"24-05-01T00:00:00Z", "0024-05-01T00:00:00Z"},
      {" 2024 - 05 - 01T 12 : 00 : 00 Z ", "2024-05-01T12:00:00Z"},
      {"2024-05-01T12:00:00 UTC", "2024-05-01T12:00:00Z"},
      {"2024-05-01T12:00:00uTc", "2024-05-01T12:00:00Z"},
      {"2024-05-01T12:00:00-0130", "2024-05-01T13:30:00Z"},
      {"2024-05-01T12:00:00+01 : :30", "2024-05-01T10:30:00Z"},
      {"2024-05-01T12:00:00\xe2\x88\x92" "05:00", "2024-05-01T17:00:00Z"},
      {"2024-05-01T12:00:00.5Z", "2024-05-01T12:00:00.500Z"},
      {"2024-05-01T12:00:00.000001Z", "2024-05-01T12:00:00.000001Z"},
      {"2024-05-01T12:00:00.000000001Z", "2024-05-01T12:00:00.000000001Z"},
      {"2024-05-01T12:00:00.1234567891234Z", "2024-05-01T12:00:00.123456789Z"},
      {"2024-05-01T12:00:00.000Z", "2024-05-01T12:00:00Z"},
      {"2016-12-31T23:59:60Z", "2016-12-31T23:59:60Z"},
      {"2016-12-31T23:59:60.25+00:00", "2016-12-31T23:59:60.250Z"},
      {"2017-01-01T00:59:60+01:00", "2016-12-31T23:59:60Z"},
      {"+12345-01-01T00:00:00Z", "+12345-01-01T00:00:00Z"},
      {"-0001-12-31T23:59:59Z", "-0001-12-31T23:59:59Z"},
      {"2024-02-29T00:00:00Z", "2024-02-29T00:00:00Z"},
      {"0000-01-01T00:00:00+00:01", "-0001-12-31T23:59:00Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(dt_result(c.text), c.written) << c.text;
}

TEST(DateTime, ErrorTexts) {
  // Well-formed fields with impossible values are out of range, including a year with too many
  // digits for 64 bits. Second 60 is allowed but 61 is not, and hour 24 is refused. Text that
  // stops early, such as a missing offset or a lone "U", is premature, whereas "EST" has invalid
  // characters. A year of more than four digits needs a sign, and the offset hour needs two
  // digits. Anything left after a complete offset is trailing input.
  const struct {
    std::string_view text, error;
  } cases[] = {
      {"2024-13-01T00:00:00Z", "input is out of range"},
      {"2024-05-01T00:61:00Z", "input is out of range"},
      {"2024-05-01T24:00:00Z", "input is out of range"},
      {"2024-05-01T00:00:61Z", "input is out of range"},
      {"2024-05-00T00:00:00Z", "input is out of range"},
      {"2023-02-29T00:00:00Z", "input is out of range"},
      {"2024-05-01T00:00:00+24:00", "input is out of range"},
      {"2024-05-01T00:00:00+01:60", "input is out of range"},
      {"+262144-01-01T00:00:00Z", "input is out of range"},
      {"+99999999999999999999-01-01T00:00:00Z", "input is out of range"},
      {"2024-05-01T00:00:00", "premature end of input"},
      {"2024-05-01", "premature end of input"},
      {"2024-05-01T00:00:00.Z", "input contains invalid characters"},
      {"2024-05-01T00:00:00.", "premature end of input"},
      {"2024-05-01T00:00:00+01", "premature end of input"},
      {"2024-05-01T00:00:00U", "premature end of input"},
      {"2024/05/01T00:00:00Z", "input contains invalid characters"},
      {"2024-05-01X00:00:00Z", "input contains invalid characters"},
      {"20245-05-01T00:00:00Z", "input contains invalid characters"},
      {"2024-05-01T00:00:00+1:00", "input contains invalid characters"},
      {"2024-05-01T00:00:00EST", "input contains invalid characters"},
      {"2024-05-01T00:00:00Z x", "trailing input"},
      {"2024-05-01T00:00:00+01:00:00", "trailing input"},
      {"", "premature end of input"},
  };
  for (const auto& c : cases) EXPECT_EQ(dt_result(c.text), c.error) << c.text;
}

TEST(DateTime, FieldErrorsInBothReaders) {
  // Stops just before the date value, so each check appends its own value and the closing brace.
  // With this prefix of 69 bytes, the closing quote of the 21-byte date string falls on column 90.
  const std::string head = R"({"id":"67e55044-10b1-426f-9247-bb680e5fe0c8","path":"p","date_added":)";
  EXPECT_EQ(rt::text_error<rt::IndexedFolder>(head + R"("2024-05-01T00:00:00"})"),
            "premature end of input at line 1 column 90");
  EXPECT_EQ(rt::value_error<rt::IndexedFolder>(head + R"("2024-05-01T00:00:00"})"), "premature end of input");
  EXPECT_EQ(rt::value_error<rt::IndexedFolder>(head + "7}"),
            "invalid type: integer `7`, expected an RFC 3339 formatted date and time string");
}

TEST(DateTime, CivilRoundTripAndOrdering) {
  DateTime a = DateTime::from_civil(1969, 12, 31, 23, 59, 59, 999'999'999);
  // Seconds round down and the fraction counts forward: one nanosecond before the epoch is -1
  // second plus 999,999,999 nanoseconds.
  EXPECT_EQ(a.seconds, -1);
  EXPECT_EQ(a.to_string(), "1969-12-31T23:59:59.999999999Z");
  DateTime b = DateTime::from_unix_nanos(0);
  EXPECT_LT(a, b);
  // These are the outermost years checked in each direction; the error table refuses 262144. Both
  // need a sign in the text, so the round trip also covers writing and reading signed years.
  EXPECT_EQ(DateTime::parse(DateTime::from_civil(262143, 12, 31, 23, 59, 59).to_string()).civil().year, 262143);
  EXPECT_EQ(DateTime::parse(DateTime::from_civil(-262143, 1, 1).to_string()).civil().year, -262143);
}

}  // namespace
