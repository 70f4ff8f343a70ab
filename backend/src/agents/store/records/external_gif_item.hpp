#pragma once
// One GIF or sticker offered by an external provider, as it travels between
// the back end and the front end. Never stored in the library.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "record/json.hpp"

namespace lk::store {

struct ExternalGifItem {
  std::string external_id;
  std::string provider;
  std::string title;
  std::string gif_url;
  std::optional<std::string> preview_url;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  std::vector<std::string> tags;
  std::optional<std::string> source_url;

  friend bool operator==(const ExternalGifItem&, const ExternalGifItem&) = default;
};

// Every key is always written (null for an unset field); in the array form
// all nine elements must be given.
const lk::json::Record<ExternalGifItem>& json_record(const ExternalGifItem*);

// Appends the item's compact JSON object to `out`.
void serialize_external_gif_item(const ExternalGifItem& item, std::string& out);
// Reads an item from a parsed object (by name) / the elements of a parsed
// array (by position). Throw lk::json::Error.
ExternalGifItem deserialize_external_gif_item(const lk::json::Value& object);
ExternalGifItem deserialize_external_gif_item_seq(const lk::json::Value& array);
// The field position (0..8) a key names, or none.
std::optional<int> external_gif_item_field_id(std::string_view key);

}  // namespace lk::store
