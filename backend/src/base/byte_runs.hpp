#pragma once
// Where a run of ordinary bytes ends in a text, eight bytes at a time: a
// library's texts are megabytes of plain ASCII with a few bytes that need
// a closer look (a character past ASCII, a quotation mark, an escape).
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace lk::bytes {

namespace detail {

inline constexpr std::uint64_t kOnes = 0x0101010101010101ull;
inline constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

// The high bit of each byte of `w` that is below `limit` (at most 0x80).
// A byte above the first one found may be marked too (a borrow), never one
// below it, so the lowest mark is exact.
constexpr std::uint64_t bytes_below(std::uint64_t w, unsigned limit) {
  return (w - kOnes * limit) & ~w & kHighBits;
}

// The same for each byte equal to `c`.
constexpr std::uint64_t bytes_equal(std::uint64_t w, unsigned char c) {
  return bytes_below(w ^ (kOnes * c), 1);
}

// Marks in the eight bytes at `s` of what ends a run in a JSON string: a
// quotation mark, a backslash, a control character, and with `high` a byte
// past ASCII.
template <bool high>
inline std::uint64_t json_stops(const unsigned char* s) {
  std::uint64_t w;
  std::memcpy(&w, s, 8);
  std::uint64_t m = bytes_below(w, 0x20) | bytes_equal(w, '"') | bytes_equal(w, '\\');
  if constexpr (high) m |= w & kHighBits;
  if constexpr (std::endian::native != std::endian::little) m = __builtin_bswap64(m);
  return m;
}

template <bool high>
inline bool json_stop(unsigned char c) {
  return c < 0x20 || c == '"' || c == '\\' || (high && c >= 0x80);
}

template <bool high>
inline std::size_t json_run_end(const unsigned char* s, std::size_t i, std::size_t n) {
  for (; i + 8 <= n; i += 8) {
    if (std::uint64_t m = json_stops<high>(s + i)) return i + static_cast<std::size_t>(std::countr_zero(m) / 8);
  }
  while (i < n && !json_stop<high>(s[i])) ++i;
  return i;
}

}  // namespace detail

// The first byte past ASCII in `text` from `i`, or its end.
inline std::size_t ascii_run_end(std::string_view text, std::size_t i) {
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, text.data() + i, 8);
    if (w & detail::kHighBits) break;
  }
  while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  return i;
}

// The first byte of s[i, n) that does not stand for itself inside a JSON
// string as read (a quotation mark, a backslash, a control character or a
// byte past ASCII, which has to be checked as UTF-8), or n.
inline std::size_t json_plain_run_end(const unsigned char* s, std::size_t i, std::size_t n) {
  return detail::json_run_end<true>(s, i, n);
}

// The same as written: bytes past ASCII are copied as they are.
inline std::size_t json_unescaped_run_end(const unsigned char* s, std::size_t i, std::size_t n) {
  return detail::json_run_end<false>(s, i, n);
}

}  // namespace lk::bytes
