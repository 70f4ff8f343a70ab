#pragma once
// UTF-8 well-formedness, for the reader and for error texts.
#include <cstddef>
#include <cstdint>

namespace lk::json {

// Length of the valid UTF-8 sequence starting at p (lead byte >= 0x80), or 0.
inline std::size_t utf8_sequence(const unsigned char* p, std::size_t avail) {
  unsigned char c = p[0];
  auto cont = [&](std::size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return i < avail && p[i] >= lo && p[i] <= hi;
  };
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
  if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return cont(1) && cont(2) ? 3 : 0;
  if (c == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
  if (c == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
  if (c >= 0xF1 && c <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
  if (c == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
  return 0;
}

// The code point of the valid sequence of `len` bytes at p (as utf8_sequence gives).
inline std::uint32_t utf8_code_point(const unsigned char* p, std::size_t len) {
  std::uint32_t cp = p[0] & (len == 2 ? 0x1f : len == 3 ? 0x0f : 0x07);
  for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (p[k] & 0x3f);
  return cp;
}

}  // namespace lk::json
