#include "record/error.hpp"

#include <charconv>

#include "record/writer.hpp"

namespace lk::json {

Error::Error(std::string_view message, std::size_t line, std::size_t column)
    : line_(line), column_(column) {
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
    auto r = std::to_chars(buf, buf + sizeof buf, cp, 16);
    s.append("\\u{").append(buf, r.ptr).push_back('}');
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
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

}  // namespace lk::json
