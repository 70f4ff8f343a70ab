#pragma once
// The bodies of the commands `search`, `get_tag_suggestions` and
// `normalize_tags` over the library's items.
//
// Calling them from the command layer:
//   search:              lock `library`, then `search_agent`; call
//                        search_library(library.gifs, query, sort); release
//                        `search_agent`, then `library`; then write the reply.
//   get_tag_suggestions: lock `library`, then `tag_agent`; call
//                        suggest_tags(library.gifs, prefix); release in the
//                        reverse order; then write the reply.
//   normalize_tags:      lock `tag_agent` only; call normalize_tag_list(tags).
// None of them fails.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agents/search/search.hpp"
#include "agents/search/tags.hpp"
#include "agents/store/enums/enums.hpp"
#include "agents/store/records/gif_item.hpp"

namespace lk::search {

SearchOrder search_order(store::SearchSortOption sort);

// Copies of the matching items in the chosen order.
std::vector<store::GifItem> search_library(std::span<const store::GifItem> items, std::string_view query,
                                           store::SearchSortOption sort);

std::vector<std::string> suggest_tags(std::span<const store::GifItem> items, std::string_view prefix);

// A JSON array of texts, compact, as the two tag commands reply.
std::string text_list_reply_json(std::span<const std::string> texts);

}  // namespace lk::search
