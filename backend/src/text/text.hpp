#pragma once
// Unicode text helpers shared by the back end: white-space trimming by the
// White_Space property and full lower-casing, over UTF-8.
#include <string>
#include <string_view>

namespace lk::text {

// True when `s` is well-formed UTF-8.
bool is_valid_utf8(std::string_view s);

// `s` with every ill-formed sequence replaced by U+FFFD, one per maximal
// ill-formed subpart (as browsers decode).
std::string valid_utf8_lossy(std::string_view s);

// Removes characters with the White_Space property at both ends.
std::string_view trim(std::string_view s);
bool is_blank(std::string_view s);

// Full Unicode lower-casing (language-neutral, with final sigma).
std::string to_lower(std::string_view s);

}  // namespace lk::text
