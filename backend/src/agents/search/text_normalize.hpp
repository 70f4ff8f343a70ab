#pragma once
// The text forms search, tags and the duplicate finder compare: the
// canonical form of a tag and byte-wise prefixes. Trimming and lower-casing
// themselves are text/'s. Sorting is by bytes, which std::string already
// does (a prefix sorts before its extensions).
#include <string>
#include <string_view>

#include "text/text.hpp"

namespace lk::search {

// The canonical form of a tag: trimmed, then lower-cased.
std::string canonical_tag(std::string_view tag);

// Whether the text starts with `prefix`, byte for byte.
constexpr bool starts_with_bytes(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace lk::search
