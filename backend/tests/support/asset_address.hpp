#pragma once
// The path part of an asset address as the front end builds it: every byte
// but the unreserved marks escaped, so "/" travels as %2F and the whole path
// is one component.
#include <cctype>
#include <string>
#include <string_view>

#include "text/percent.hpp"

namespace lk::test {

inline std::string encode_asset_path(std::string_view path) {
  std::string out;
  for (unsigned char c : path) {
    if (std::isalnum(c) || std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      text::append_percent_escape(c, out);
    }
  }
  return out;
}

}  // namespace lk::test
