/*
 * Converts between date-time text, civil fields and a count of seconds since 1970 with nanoseconds
 * beside it. Parsing moves a cursor over the text, checks each field as it is read, and throws an
 * Error at the first failure; the fields then become a day number and finally seconds. Writing
 * runs the other way, from seconds through the day number to civil fields and then characters. A
 * leap second travels as second 59 with 1e9 added to nanos, so the steps that build a value and
 * those that take it apart must agree on this.
 */
#include "record/datetime.hpp"

#include <time.h>

#include <limits>

#include "record/error.hpp"

namespace lk::json {
namespace {

constexpr std::string_view kOutOfRange = "input is out of range";
constexpr std::string_view kInvalid = "input contains invalid characters";
constexpr std::string_view kTooShort = "premature end of input";
constexpr std::string_view kTooLong = "trailing input";

[[noreturn]] void fail(std::string_view text) { throw Error(std::string(text)); }

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so a leap day is the last day of its year: 1970-01-01 becomes
  // month 10 of 1969, day-of-year 306, and the sum 719468 that the last line takes off to give 0.
  y -= m <= 2;
  // Subtracting 399 makes the division round down for negative years: -1 gives era -1 and yoe 399,
  // never a negative yoe.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  // The -3 wraps as unsigned and the sum wraps back, so March is 0 and February 11; (153 * mp + 2)
  // / 5 is the days before that month, 31 for April.
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // Takes out the leap days so that 365 divides evenly. On the era's last day, 146096 - 100 + 4 -
  // 1 = 145999 gives year 399; without the last term it would be 400.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = yoe + era * 400;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  // January and February were counted in the year that began the March before.
  y += m <= 2;
}

bool is_leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1 to 12, as it indexes the table.
unsigned days_in_month(std::int64_t y, unsigned m) {
  static constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

struct Scanner {
  std::string_view s;
  std::size_t i = 0;

  bool end() const { return i >= s.size(); }
  unsigned char at(std::size_t k) const { return static_cast<unsigned char>(s[k]); }

  // Length of a white-space character at i (Unicode White_Space), or 0.
  std::size_t space_len() const {
    // Compares UTF-8 bytes, and checks how many are left before looking past the first.
    if (end()) return 0;
    unsigned char c = at(i);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
    std::size_t left = s.size() - i;
    if (c == 0xC2 && left >= 2 && (at(i + 1) == 0x85 || at(i + 1) == 0xA0)) return 2;
    if (left >= 3) {
      unsigned char b = at(i + 1), d = at(i + 2);
      if (c == 0xE1 && b == 0x9A && d == 0x80) return 3;
      if (c == 0xE2 && b == 0x80 && ((d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF)) return 3;
      if (c == 0xE2 && b == 0x81 && d == 0x9F) return 3;
      if (c == 0xE3 && b == 0x80 && d == 0x80) return 3;
    }
    return 0;
  }
  void skip_space() {
    while (std::size_t l = space_len()) i += l;
  }
  static bool digit(unsigned char c) { return c >= '0' && c <= '9'; }

  // Digits after optional white space: at least `min`, at most `max`.
  std::int64_t number(std::size_t min, std::size_t max) {
    skip_space();
    std::size_t n = 0;
    std::int64_t v = 0;
    bool overflow = false;
    while (n < max && !end() && digit(at(i))) {
      int d = at(i) - '0';
      // Tests before multiplying, since signed overflow is undefined. The digits are still
      // consumed afterwards, so the cursor ends behind the whole number.
      if (v > (std::numeric_limits<std::int64_t>::max() - d) / 10) overflow = true;
      else v = v * 10 + d;
      ++i;
      ++n;
    }
    if (n < min) fail(end() ? kTooShort : kInvalid);
    if (overflow) fail(kOutOfRange);
    return v;
  }

  void literal(char c) {
    skip_space();
    if (end()) fail(kTooShort);
    if (s[i] != c) fail(kInvalid);
    ++i;
  }

  // Exactly two digits (no white space before them).
  int two_digits(bool minutes) {
    // "+5" ends here as too short; the cursor must not be past the end, or the subtraction would
    // wrap.
    if (s.size() - i < 2) fail(kTooShort);
    unsigned char a = at(i), b = at(i + 1);
    // Comes before the general check so that "75" is out of range while "7x" is invalid.
    if (minutes && a >= '6' && a <= '9' && digit(b)) fail(kOutOfRange);
    if (!digit(a) || !digit(b) || (minutes && a > '5')) fail(kInvalid);
    i += 2;
    return (a - '0') * 10 + (b - '0');
  }
};

}  // namespace

DateTime DateTime::parse(std::string_view text) {
  Scanner p{text};
  // Year: 1 to 4 digits, or a sign and any number of digits.
  p.skip_space();
  std::int64_t year;
  if (!p.end() && (p.s[p.i] == '+' || p.s[p.i] == '-')) {
    bool negative = p.s[p.i] == '-';
    ++p.i;
    if (p.end()) fail(kTooShort);
    // number() would skip white space, so this keeps "+ 2024" from being accepted.
    if (!Scanner::digit(p.at(p.i))) fail(kInvalid);
    year = p.number(1, std::numeric_limits<std::size_t>::max());
    if (negative) year = -year;
  } else {
    // A fifth digit is left for literal('-') to reject, so longer years need a sign.
    year = p.number(1, 4);
  }
  if (year < std::numeric_limits<std::int32_t>::min() || year > std::numeric_limits<std::int32_t>::max())
    fail(kOutOfRange);
  p.literal('-');
  std::int64_t month = p.number(1, 2);
  if (month < 1 || month > 12) fail(kOutOfRange);
  p.literal('-');
  std::int64_t day = p.number(1, 2);
  // Only a coarse limit; the month's real length is checked once the whole text has been read.
  if (day < 1 || day > 31) fail(kOutOfRange);
  if (p.end()) fail(kTooShort);
  if (p.s[p.i] != 'T' && p.s[p.i] != 't' && p.s[p.i] != ' ') fail(kInvalid);
  ++p.i;
  std::int64_t hour = p.number(1, 2);
  if (hour > 23) fail(kOutOfRange);
  p.literal(':');
  std::int64_t minute = p.number(1, 2);
  if (minute > 59) fail(kOutOfRange);
  p.literal(':');
  std::int64_t second = p.number(1, 2);
  if (second > 60) fail(kOutOfRange);
  std::uint32_t nanos = 0;
  if (!p.end() && p.s[p.i] == '.') {
    ++p.i;
    std::size_t n = 0;
    while (!p.end() && Scanner::digit(p.at(p.i))) {
      // Digits after the ninth are consumed but dropped, so the fraction is cut off, not rounded.
      if (n < 9) nanos = nanos * 10 + static_cast<std::uint32_t>(p.at(p.i) - '0');
      ++n;
      ++p.i;
    }
    if (n == 0) fail(p.end() ? kTooShort : kInvalid);
    // Scales a short fraction to nanoseconds: ".5" is 5 multiplied by ten eight times,
    // 500'000'000.
    for (; n < 9; ++n) nanos *= 10;
  }
  // Offset.
  p.skip_space();
  if (p.end()) fail(kTooShort);
  std::int64_t offset = 0;
  unsigned char c = p.at(p.i);
  if (c == 'Z' || c == 'z') {
    ++p.i;
  } else if (c == 'U' || c == 'u') {
    static constexpr std::string_view kUtc = "utc";
    for (std::size_t k = 0; k < 3; ++k) {
      if (p.end()) fail(kTooShort);
      // Setting bit 0x20 turns ASCII capitals into small letters, so "UTC" and "Utc" match too.
      char ch = static_cast<char>(p.at(p.i) | 0x20);
      if (ch != kUtc[k]) fail(kInvalid);
      ++p.i;
    }
  } else {
    bool negative;
    if (c == '+' || c == '-') {
      negative = c == '-';
      ++p.i;
    } else if (c == 0xE2 && p.s.size() - p.i >= 3 && p.at(p.i + 1) == 0x88 && p.at(p.i + 2) == 0x92) {
      negative = true;  // U+2212 MINUS SIGN
      p.i += 3;
    } else {
      fail(kInvalid);
    }
    int h = p.two_digits(false);
    while (!p.end() && (p.s[p.i] == ':' || p.space_len())) p.i += p.s[p.i] == ':' ? 1 : p.space_len();
    // Minutes are required, with any run of colons and white space before them: "+0230" and "+02 :
    // 30" both work, "+02" is too short.
    int m = p.two_digits(true);
    offset = h * 3600 + m * 60;
    // Hours have no check of their own; this one lets "+23:59" (86340) through and stops "+24:00".
    if (offset >= 86400) fail(kOutOfRange);
    if (negative) offset = -offset;
  }
  p.skip_space();
  if (!p.end()) fail(kTooLong);

  // Waits until the syntax has passed, so trailing input after a February 30 is reported as
  // trailing input.
  if (static_cast<unsigned>(day) > days_in_month(year, static_cast<unsigned>(month))) fail(kOutOfRange);
  if (year < kMinYear || year > kMaxYear) fail(kOutOfRange);
  bool leap = second == 60;
  DateTime dt;
  // Subtracting the offset gives UTC: 02:00+02:00 is 00:00Z.
  dt.seconds = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
               hour * 3600 + minute * 60 + (leap ? 59 : second) - offset;
  dt.nanos = nanos + (leap ? 1'000'000'000u : 0u);
  const std::int64_t lo = days_from_civil(kMinYear, 1, 1) * 86400;
  const std::int64_t hi = days_from_civil(kMaxYear + 1, 1, 1) * 86400;
  // The offset can carry a time over either edge of the year range, so the result is tested again;
  // hi is the first second after kMaxYear.
  if (dt.seconds < lo || dt.seconds >= hi) fail(kOutOfRange);
  return dt;
}

DateTime DateTime::now() {
  timespec ts{};
  // This is the wall clock, so later calls can return earlier times if the system time is set
  // back.
  clock_gettime(CLOCK_REALTIME, &ts);
  return DateTime{static_cast<std::int64_t>(ts.tv_sec), static_cast<std::uint32_t>(ts.tv_nsec)};
}

DateTime DateTime::from_civil(std::int64_t year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                              unsigned second, std::uint32_t nanos) {
  bool leap = second == 60;
  DateTime dt;
  // A day past the month's end rolls on: 2023-02-30 gives 2023-03-02.
  dt.seconds = days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + (leap ? 59 : second);
  dt.nanos = nanos + (leap ? 1'000'000'000u : 0u);
  return dt;
}

DateTime DateTime::from_unix_nanos(std::int64_t ns) {
  std::int64_t s = ns / 1'000'000'000;
  std::int64_t r = ns % 1'000'000'000;
  // Division truncates toward zero, but nanos can't be negative: -1 becomes second -1 with
  // 999'999'999.
  if (r < 0) {
    r += 1'000'000'000;
    --s;
  }
  return DateTime{s, static_cast<std::uint32_t>(r)};
}

DateTime::Civil DateTime::civil() const {
  std::int64_t days = seconds / 86400;
  std::int64_t rem = seconds % 86400;
  // Rounds down to the day in the same way: second -1 is day -1 with 86399 left,
  // 1969-12-31T23:59:59.
  if (rem < 0) {
    rem += 86400;
    --days;
  }
  Civil c{};
  civil_from_days(days, c.year, c.month, c.day);
  c.hour = static_cast<unsigned>(rem / 3600);
  c.minute = static_cast<unsigned>(rem / 60 % 60);
  c.second = static_cast<unsigned>(rem % 60);
  c.nanos = nanos;
  if (nanos >= 1'000'000'000u) {
    c.second += 1;
    c.nanos -= 1'000'000'000u;
  }
  return c;
}

std::size_t DateTime::format(char* out) const {
  Civil c = civil();
  char* p = out;
  // Fills from the right, which pads with zeros: 7 at width 2 is "07". Higher digits that don't
  // fit are lost.
  auto put = [&](unsigned v, int width) {
    for (int k = width - 1; k >= 0; --k) {
      p[k] = static_cast<char>('0' + v % 10);
      v /= 10;
    }
    p += width;
  };
  // Other years get a sign, without which parse would stop after four digits.
  if (c.year >= 0 && c.year <= 9999) {
    put(static_cast<unsigned>(c.year), 4);
  } else {
    *p++ = c.year < 0 ? '-' : '+';
    std::uint64_t y = c.year < 0 ? static_cast<std::uint64_t>(-c.year) : static_cast<std::uint64_t>(c.year);
    char digits[24];
    int n = 0;
    // Digits come out lowest first and are then copied in reverse: -5 is written "-0005".
    while (y) {
      digits[n++] = static_cast<char>('0' + y % 10);
      y /= 10;
    }
    while (n < 4) digits[n++] = '0';
    while (n) *p++ = digits[--n];
  }
  *p++ = '-';
  put(c.month, 2);
  *p++ = '-';
  put(c.day, 2);
  *p++ = 'T';
  put(c.hour, 2);
  *p++ = ':';
  put(c.minute, 2);
  *p++ = ':';
  put(c.second, 2);
  if (c.nanos) {
    *p++ = '.';
    // Picks the shortest of three widths that loses nothing: 500'000'000 is ".500", 1500 is
    // ".000001500".
    if (c.nanos % 1'000'000 == 0) put(c.nanos / 1'000'000, 3);
    else if (c.nanos % 1000 == 0) put(c.nanos / 1000, 6);
    else put(c.nanos, 9);
  }
  *p++ = 'Z';
  // No terminating NUL is written, so callers must use the length.
  return static_cast<std::size_t>(p - out);
}

void DateTime::append_to(std::string& out) const {
  char buf[64];
  out.append(buf, format(buf));
}

std::string DateTime::to_string() const {
  std::string s;
  append_to(s);
  return s;
}

}  // namespace lk::json
