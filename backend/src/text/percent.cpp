/*
 * Writes a byte as a percent escape and turns escaped text back into bytes. The strict decoder
 * builds on the appending one and drops its partial output when that reports a broken escape.
 */
#include "text/percent.hpp"

namespace lk::text {

void append_percent_escape(unsigned char c, std::string& out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.push_back('%');
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 15]);
}

std::optional<std::size_t> append_percent_decoded(std::string_view s, std::string& out) {
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t escape = s.find('%', i);
    if (escape == std::string_view::npos) break;
    out.append(s.substr(i, escape - i));
    // Both digits must lie inside s: in "100%2" the escape is at 3, 3 + 2 is not below 5, and 3 is
    // returned.
    const int hi = escape + 2 < s.size() ? hex_digit_value(s[escape + 1]) : -1;
    const int lo = hi >= 0 ? hex_digit_value(s[escape + 2]) : -1;
    if (lo < 0) return escape;
    out.push_back(static_cast<char>(hi * 16 + lo));
    i = escape + 3;
  }
  out.append(s.substr(i));
  return std::nullopt;
}

std::optional<std::string> percent_decoded(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  if (append_percent_decoded(s, out)) return std::nullopt;
  return out;
}

}  // namespace lk::text
