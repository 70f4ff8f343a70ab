/*
 * Converts parsed GIPHY items into ExternalGifItem values, without any I/O. map_giphy_gif moves
 * each list item into pick_giphy_renditions, which picks renditions by name and reads their sizes
 * with parse_u32_decimal. A missing rendition or an unreadable size leaves its fields at their
 * defaults and the item is still kept, so the list keeps its length and order.
 */
#include "agents/external_api/giphy/giphy_mapping.hpp"

#include <initializer_list>

#include "text/text.hpp"

namespace lk::external {
namespace {

// The order of `names` is the order of preference. Only presence counts: an entry with an empty
// url still wins over later names. The pointer leads into item.images, so it must not outlive
// `item`.
const GiphyImage* first_present(const GiphyGifData& item, std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) {
    auto it = item.images.find(std::string(name));
    if (it != item.images.end()) return &it->second;
  }
  return nullptr;
}

}  // namespace

std::optional<std::uint32_t> parse_u32_decimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Checked after each digit, so value fits 32 bits before the next multiplication and the
    // 64-bit sum can't wrap: "4294967296" is refused at its last digit.
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

store::ExternalGifItem pick_giphy_renditions(GiphyGifData item, std::string_view provider,
                                             std::string_view web_base) {
  store::ExternalGifItem out;
  if (const GiphyImage* full = first_present(item, {"original", "downsized"})) {
    out.gif_url = full->url;
    out.width = parse_u32_decimal(full->width);
    out.height = parse_u32_decimal(full->height);
  }
  if (const GiphyImage* preview =
          first_present(item, {"fixed_width_still", "downsized_still", "original_still", "preview_gif"})) {
    out.preview_url = preview->url;
  }
  if (text::is_blank(item.url)) {
    out.source_url = std::string(web_base) + "/gifs/" + item.slug;
  } else {
    out.source_url = std::move(item.url);
  }
  out.external_id = std::move(item.id);
  out.provider = std::string(provider);
  out.title = text::is_blank(item.title) ? std::string("Untitled GIF") : std::move(item.title);
  return out;
}

std::vector<store::ExternalGifItem> map_giphy_gif(std::vector<GiphyGifData> items, std::string_view web_base) {
  std::vector<store::ExternalGifItem> out;
  out.reserve(items.size());
  for (auto& item : items) out.push_back(pick_giphy_renditions(std::move(item), "giphy", web_base));
  return out;
}

}  // namespace lk::external
