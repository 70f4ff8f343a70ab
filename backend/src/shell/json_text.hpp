#pragma once
// JSON string quoting for the few texts the shell writes itself, and the
// ASCII form of a JSON text.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "base/byte_runs.hpp"
#include "base/hex.hpp"
#include "record/utf8.hpp"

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
  const auto* u = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  while (i < n) {
    if (u[i] < 0x80) {
      const std::size_t end = lk::bytes::ascii_run_end(text, i);
      out.append(text, i, end - i);
      i = end;
      continue;
    }
    const std::size_t len = lk::json::utf8_sequence(u + i, n - i);
    if (len == 0) return false;
    char buf[12];
    out.append(buf, lk::put_code_point_escape(buf, lk::json::utf8_code_point(u + i, len)));
    i += len;
  }
  text = std::move(out);
  return true;
}

}  // namespace lk::shell
