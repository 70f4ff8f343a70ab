#pragma once
// Text normalisation shared by search, tags and the duplicate finder: trimming
// of Unicode white space, full Unicode lower-casing and the canonical form of
// a tag. All texts are UTF-8; sorting is by bytes, which std::string already
// does (a prefix sorts before its extensions).
#include <cstdint>
#include <string>
#include <string_view>

namespace lk::search {

// The White_Space characters: U+0009..U+000D, U+0020, U+0085, U+00A0,
// U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
constexpr bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Decodes one scalar value at s[i] and advances i. A malformed sequence
// yields U+FFFD and consumes one byte, so callers never loop forever and
// never treat stray bytes as white space.
char32_t next_scalar(std::string_view s, std::size_t& i);

// `s` without white space at either end (a view into `s`).
std::string_view trim_white_space(std::string_view s);

// Full Unicode lower-case mapping, language-neutral, with a capital sigma at
// the end of a word becoming final sigma. Malformed UTF-8 bytes are kept as
// they are; the well-formed stretches around them are lower-cased.
std::string to_lower_full(std::string_view s);

// Appends to_lower_full(s) to `out`.
void append_lower_full(std::string_view s, std::string& out);

// The canonical form of a tag: trimmed, then lower-cased.
std::string canonical_tag(std::string_view tag);

// Whether the text starts with `prefix`, byte for byte.
constexpr bool starts_with_bytes(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace lk::search
