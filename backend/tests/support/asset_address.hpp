#pragma once
// The path part of an asset address as the front end builds it: every byte
// but the unreserved marks escaped, so "/" travels as %2F and the whole path
// is one component.
#include <cctype>
#include <string>
#include <string_view>

namespace lk::test {

inline std::string encode_asset_path(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    if (std::isalnum(c) || std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace lk::test
