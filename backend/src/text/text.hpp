#pragma once
// Unicode text helpers shared by the back end, over UTF-8: validation, the
// White_Space property and trimming by it, and full lower-casing. Malformed
// bytes are never white space and pass through lower-casing unchanged, so
// no helper here loses or invents bytes of a text it was handed.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lk::text {

// The White_Space characters: U+0009..U+000D, U+0020, U+0085, U+00A0,
// U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
constexpr bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// `s` with every ill-formed sequence replaced by U+FFFD, one per maximal
// ill-formed subpart (as browsers decode).
std::string valid_utf8_lossy(std::string_view s);

// Decodes one scalar value at s[i] and advances i. A malformed sequence
// yields U+FFFD and consumes one byte, so callers never loop forever and
// never treat stray bytes as white space.
char32_t next_scalar(std::string_view s, std::size_t& i);

// The byte offset of the first sequence that is not well-formed UTF-8
// (overlong forms, surrogates and values above U+10FFFF included), or none.
std::optional<std::size_t> first_invalid_utf8(std::string_view s);
inline bool is_valid_utf8(std::string_view s) { return !first_invalid_utf8(s); }

// `s` without White_Space characters at either end (a view into `s`).
// Trimming stops at a malformed byte.
std::string_view trim(std::string_view s);
inline bool is_blank(std::string_view s) { return trim(s).empty(); }

// Full Unicode lower-case mapping, language-neutral, with a capital sigma at
// the end of a word becoming final sigma. Malformed UTF-8 bytes are kept as
// they are; the well-formed stretches around them are lower-cased.
std::string to_lower(std::string_view s);
// Appends to_lower(s) to `out`.
void append_lower(std::string_view s, std::string& out);
// `s` with only A to Z lower-cased; every other byte stays as it is. For
// names that compare without regard to case but are no words (file types,
// content kinds).
std::string ascii_lower(std::string_view s);
// Equal but for the case of A to Z (header and host names, file types).
bool ascii_iequals(std::string_view a, std::string_view b);

}  // namespace lk::text
