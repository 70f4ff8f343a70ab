#pragma once
// JSON string quoting for the few texts the shell writes itself.
#include <cstdio>
#include <string>
#include <string_view>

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
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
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

}  // namespace lk::shell
