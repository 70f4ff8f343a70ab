#pragma once
// Lower-case hexadecimal writing for every text the back end writes in hex:
// digests, ids, temporary file names, the \u escapes of JSON text and the
// shown form of a path's bytes. Header-level, as the JSON writers use it
// inside their loops over every character of a library's texts.
#include <cstddef>
#include <cstdint>
#include <string>

namespace lk {

inline constexpr char kHexLower[] = "0123456789abcdef";

// The two digits of `byte` at `out`; returns the end of what was written.
constexpr char* put_hex_lower(char* out, unsigned char byte) {
  out[0] = kHexLower[byte >> 4];
  out[1] = kHexLower[byte & 15];
  return out + 2;
}

// "\u" and the four digits of a UTF-16 unit at `out`; returns the end.
constexpr char* put_u_escape(char* out, std::uint16_t unit) {
  out[0] = '\\';
  out[1] = 'u';
  put_hex_lower(out + 2, static_cast<unsigned char>(unit >> 8));
  return put_hex_lower(out + 4, static_cast<unsigned char>(unit));
}

// A code point as JSON writes it with escapes only: one \u escape, or two
// (a surrogate pair) past U+FFFF.
constexpr char* put_code_point_escape(char* out, std::uint32_t cp) {
  if (cp < 0x10000) return put_u_escape(out, static_cast<std::uint16_t>(cp));
  cp -= 0x10000;
  out = put_u_escape(out, static_cast<std::uint16_t>(0xd800 + (cp >> 10)));
  return put_u_escape(out, static_cast<std::uint16_t>(0xdc00 + (cp & 0x3ff)));
}

inline void append_hex_lower(std::string& out, unsigned char byte) {
  char buf[2];
  out.append(buf, put_hex_lower(buf, byte));
}

inline void append_hex_lower(std::string& out, const unsigned char* bytes, std::size_t size) {
  const std::size_t at = out.size();
  out.resize(at + size * 2);
  char* p = out.data() + at;
  for (std::size_t i = 0; i < size; ++i) p = put_hex_lower(p, bytes[i]);
}

inline std::string hex_lower(const unsigned char* bytes, std::size_t size) {
  std::string out;
  append_hex_lower(out, bytes, size);
  return out;
}

inline void append_u_escape(std::string& out, std::uint16_t unit) {
  char buf[6];
  out.append(buf, put_u_escape(buf, unit));
}

}  // namespace lk
