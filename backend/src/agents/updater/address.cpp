/*
 * Fills the updater's endpoint templates. A template is copied and searched once per name and
 * spelling; the version passes through the percent-encoder first, while the other values go in as
 * they are given.
 */
#include "agents/updater/address.hpp"

#include <array>
#include <utility>

#include "text/percent.hpp"

namespace lk::updater {
namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    // The search resumes behind the inserted text, so a value that itself contains the pattern is
    // not matched again and the loop ends.
    at += to.size();
  }
}

}  // namespace

std::string encode_version(std::string_view version) {
  std::string out;
  for (char ch : version) {
    const auto c = static_cast<unsigned char>(ch);
    // A "+" in a query is commonly read as a space, so "1.0.0+5" becomes "1.0.0%2B5".
    if (c < 0x20 || c == 0x7F || c == '+' || c > 0x7F) {
      text::append_percent_escape(c, out);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

std::string fill_placeholders(std::string_view endpoint, const Placeholders& values) {
  const std::string version = encode_version(values.current_version);
  const std::array<std::pair<std::string_view, const std::string*>, 4> names{{
      {"current_version", &version},
      {"target", &values.target},
      {"arch", &values.arch},
      {"bundle_type", &values.bundle_type},
  }};
  std::string text(endpoint);
  for (const auto& [name, value] : names) replace_all(text, "%7B%7B" + std::string(name) + "%7D%7D", *value);
  for (const auto& [name, value] : names) replace_all(text, "{{" + std::string(name) + "}}", *value);
  return text;
}

}  // namespace lk::updater
