#pragma once
// Hexadecimal digits and percent-encoding ("%HH" for a byte), shared by the
// addresses the back end reads and writes. Each caller decides which bytes
// it escapes and what a broken escape means to it; the byte-level rules
// live here once.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lk::text {

namespace detail {
// Digit values, -1 for any other byte: one look-up a digit, as the record
// reader reads one for every id of a library.
struct HexDigits {
  signed char v[256];
  constexpr HexDigits() : v() {
    for (int c = 0; c < 256; ++c) v[c] = -1;
    for (int c = '0'; c <= '9'; ++c) v[c] = static_cast<signed char>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) v[c] = static_cast<signed char>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c) v[c] = static_cast<signed char>(c - 'A' + 10);
  }
};
inline constexpr HexDigits kHexDigits;
}  // namespace detail

// The value of a hexadecimal digit in either case, or -1 for any other byte.
constexpr int hex_digit_value(char c) { return detail::kHexDigits.v[static_cast<unsigned char>(c)]; }

// Appends "%HH" for the byte `c`, with upper-case digits.
void append_percent_escape(unsigned char c, std::string& out);

// Percent-decoding: "%" with two hexadecimal digits (either case) becomes
// that byte; every other byte, "+" included, is kept as it is. Appends the
// decoding of `s` to `out` up to the first "%" not followed by two digits and
// returns that "%"'s offset in `s`, or none when all of `s` was decoded.
std::optional<std::size_t> append_percent_decoded(std::string_view s, std::string& out);
// All of `s` decoded, or none when it holds a broken escape.
std::optional<std::string> percent_decoded(std::string_view s);

}  // namespace lk::text
