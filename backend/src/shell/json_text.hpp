#pragma once
// JSON string quoting for the few texts the shell writes itself, and the
// ASCII form of a JSON text.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "base/byte_runs.hpp"
#include "base/hex.hpp"

namespace lk::shell {

inline std::string json_quote(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          lk::append_u_escape(out, c);
        } else {
          out.push_back(char(c));
        }
    }
  }
  // U+2028/U+2029 are valid in JSON but end a line in older script parsers.
  std::string safe;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i + 2 < out.size() && (unsigned char)out[i] == 0xe2 && (unsigned char)out[i + 1] == 0x80 &&
        ((unsigned char)out[i + 2] == 0xa8 || (unsigned char)out[i + 2] == 0xa9)) {
      safe += (unsigned char)out[i + 2] == 0xa8 ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      safe.push_back(out[i]);
    }
  }
  return safe + "\"";
}

// The same JSON text with every character past ASCII written as a \u
// escape (two for one past U+FFFF). Those characters stand only inside
// strings, where the escape means the same. Returns false, leaving `text`
// as it is, when it is ASCII already or holds bytes that are not UTF-8.
inline bool escape_past_ascii(std::string& text) {
  std::size_t i = lk::bytes::ascii_run_end(text, 0);
  if (i == text.size()) return false;
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  out.append(text, 0, i);
  auto unit = [&](unsigned u) { lk::append_u_escape(out, static_cast<std::uint16_t>(u)); };
  const std::size_t n = text.size();
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      const std::size_t end = lk::bytes::ascii_run_end(text, i);
      out.append(text, i, end - i);
      i = end;
      continue;
    }
    const int len = c >= 0xf0 && c < 0xf5 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 && c < 0xe0 ? 2 : 0;
    if (len == 0 || c >= 0xf5 || i + len > n) return false;
    unsigned cp = c & (len == 2 ? 0x1f : len == 3 ? 0x0f : 0x07);
    for (int k = 1; k < len; ++k) {
      const unsigned char t = static_cast<unsigned char>(text[i + k]);
      if ((t & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (t & 0x3f);
    }
    // Overlong forms, surrogates and values past U+10FFFF are no UTF-8.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10ffff)) || (cp >= 0xd800 && cp < 0xe000))
      return false;
    if (cp < 0x10000) {
      unit(cp);
    } else {
      cp -= 0x10000;
      unit(0xd800 + (cp >> 10));
      unit(0xdc00 + (cp & 0x3ff));
    }
    i += static_cast<std::size_t>(len);
  }
  text = std::move(out);
  return true;
}

}  // namespace lk::shell
