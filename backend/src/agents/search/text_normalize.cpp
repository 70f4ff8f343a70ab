/*
 * Trimming comes first, so only the kept part is lower-cased.
 */
#include "agents/search/text_normalize.hpp"

namespace lk::search {

std::string canonical_tag(std::string_view tag) { return text::to_lower(text::trim(tag)); }

}  // namespace lk::search
