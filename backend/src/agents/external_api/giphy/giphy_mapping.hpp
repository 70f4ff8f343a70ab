#pragma once
// Turning GIPHY items into the provider-neutral ExternalGifItem: the full
// rendition ("original", else "downsized"), the preview (the first of
// "fixed_width_still", "downsized_still", "original_still", "preview_gif"),
// the sizes read from their texts, and fallbacks for a blank title or page
// address. Never fails.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/external_api/giphy/giphy_records.hpp"
#include "agents/store/records/external_gif_item.hpp"

namespace lk::external {

// One or more ASCII digits after at most one "+", nothing else, at most
// 4294967295 (leading zeros allowed); none for anything else. Page tokens
// and GIPHY's size texts are both read this way.
std::optional<std::uint32_t> parse_u32_decimal(std::string_view text);

// `web_base` is the GIPHY web site ("https://giphy.com"), for the page
// address built from the slug when the item's url is blank.
store::ExternalGifItem pick_giphy_renditions(GiphyGifData item, std::string_view provider,
                                             std::string_view web_base);
std::vector<store::ExternalGifItem> map_giphy_gif(std::vector<GiphyGifData> items, std::string_view web_base);

}  // namespace lk::external
