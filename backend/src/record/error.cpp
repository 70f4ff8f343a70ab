/*
 * Builds the wording of the record engine's errors. One group of functions describes a found
 * value, and its result fits as the found part of the "invalid ..., expected ..." texts. Text that
 * is quoted in a message has its control characters escaped, so it can't break the line it is
 * shown on. The two escapers differ: one quotes its input and passes other bytes through
 * unchecked, the other adds no quotes and also marks bytes that are not UTF-8.
 */
#include "record/error.hpp"

#include <charconv>

#include "record/utf8.hpp"
#include "record/writer.hpp"

namespace lk::json {

Error::Error(std::string_view message, std::size_t line, std::size_t column)
    : line_(line), column_(column) {
  // The fixed words take 17 characters, leaving 15 for the digits of both numbers before the
  // string has to grow.
  message_.reserve(message.size() + 32);
  message_.append(message);
  message_.append(" at line ");
  message_.append(std::to_string(line));
  message_.append(" column ");
  message_.append(std::to_string(column));
}

std::string invalid_type_text(std::string_view found, std::string_view expected) {
  std::string s = "invalid type: ";
  s.append(found).append(", expected ").append(expected);
  return s;
}

std::string invalid_value_text(std::string_view found, std::string_view expected) {
  std::string s = "invalid value: ";
  s.append(found).append(", expected ").append(expected);
  return s;
}

std::string invalid_length_text(std::size_t n, std::string_view expected) {
  std::string s = "invalid length ";
  s.append(std::to_string(n)).append(", expected ").append(expected);
  return s;
}

std::string describe_integer(std::uint64_t v) { return "integer `" + std::to_string(v) + "`"; }
std::string describe_integer(std::int64_t v) { return "integer `" + std::to_string(v) + "`"; }

std::string describe_float(double v) {
  std::string s = "floating point `";
  append_float(s, v);
  s.push_back('`');
  return s;
}

// Quotation marks and backslashes get a backslash; \t \n \r and \0 are
// named; every other control character (C0, DEL, C1) is written \u{hex}.
std::string describe_string(std::string_view text) {
  std::string s = "string \"";
  s.reserve(text.size() + 10);
  auto hex = [&](unsigned cp) {
    char buf[8];
    // to_chars writes no NUL, so r.ptr marks the end; the values passed need at most two hex
    // digits.
    auto r = std::to_chars(buf, buf + sizeof buf, cp, 16);
    s.append("\\u{").append(buf, r.ptr).push_back('}');
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      // continue goes on with the for loop, past the control character tests below the switch.
      case '"': s.append("\\\""); continue;
      case '\\': s.append("\\\\"); continue;
      case '\t': s.append("\\t"); continue;
      case '\n': s.append("\\n"); continue;
      case '\r': s.append("\\r"); continue;
      case '\0': s.append("\\0"); continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7F) {
      hex(c);
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      hex(static_cast<unsigned char>(text[i + 1]));
      ++i;
    } else {
      s.push_back(static_cast<char>(c));
    }
  }
  s.push_back('"');
  return s;
}

std::string escape_text(std::string_view text) {
  std::string s;
  s.reserve(text.size());
  auto hex = [&](const char* prefix, unsigned v) {
    char buf[8];
    auto r = std::to_chars(buf, buf + sizeof buf, v, 16);
    s.append(prefix).append(buf, r.ptr).push_back('}');
  };
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  // The header has no increment, so each branch must move i on by the bytes it used.
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      switch (c) {
        case '\0': s.append("\\0"); break;
        case '\t': s.append("\\t"); break;
        case '\n': s.append("\\n"); break;
        case '\r': s.append("\\r"); break;
        default:
          // Quotation marks and backslashes stay as they are, so the result can't be turned back
          // into the input with certainty.
          if (c < 0x20 || c == 0x7F) hex("\\u{", c);
          else s.push_back(char(c));
      }
      ++i;
      continue;
    }
    const std::size_t len = utf8_sequence(p + i, n - i);
    if (len == 0) {
      // Takes one byte only, so reading picks up again at the next: FF 61 becomes \x{ff}a.
      hex("\\x{", c);
      ++i;
    } else if (len == 2 && c == 0xC2 && p[i + 1] <= 0x9F) {
      hex("\\u{", p[i + 1]);  // a C1 control character
      i += 2;
    } else {
      s.append(text.substr(i, len));
      i += len;
    }
  }
  return s;
}

}  // namespace lk::json
