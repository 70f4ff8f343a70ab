#pragma once
// A moment in UTC with nanosecond precision. Years from -262143 to 262143
// are representable (far beyond std::chrono's clocks). A leap second, which
// only reading can produce, is kept as second 59 with nanos >= 1e9 and is
// written back as second 60.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lk::json {

struct DateTime {
  std::int64_t seconds = 0;   // since 1970-01-01T00:00:00Z, leap seconds not counted
  std::uint32_t nanos = 0;    // 0..999'999'999, or up to 1'999'999'999 in a leap second

  static constexpr std::int32_t kMinYear = -262143;
  static constexpr std::int32_t kMaxYear = 262143;

  // The relaxed RFC 3339 reader; fails with Error holding one of
  // "input is out of range", "no possible date and time matching input",
  // "input is not enough for unique date and time",
  // "input contains invalid characters", "premature end of input",
  // "trailing input", "bad or unsupported format string".
  static DateTime parse(std::string_view text);
  static DateTime now();
  // From a civil date and time in UTC (no range checks beyond arithmetic).
  static DateTime from_civil(std::int64_t year, unsigned month, unsigned day, unsigned hour = 0,
                             unsigned minute = 0, unsigned second = 0, std::uint32_t nanos = 0);
  static DateTime from_unix_nanos(std::int64_t ns);

  // Civil fields in UTC (second is 60 in a leap second).
  struct Civil {
    std::int64_t year;
    unsigned month, day, hour, minute, second;
    std::uint32_t nanos;  // within the second
  };
  Civil civil() const;

  // YYYY-MM-DDTHH:MM:SS[.fff|.ffffff|.fffffffff]Z
  std::string to_string() const;
  void append_to(std::string& out) const;
  // Writes the text to out (at least 48 bytes) and returns its length.
  std::size_t format(char* out) const;

  friend bool operator==(const DateTime&, const DateTime&) = default;
  friend auto operator<=>(const DateTime&, const DateTime&) = default;
};

}  // namespace lk::json
