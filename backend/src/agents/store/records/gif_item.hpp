#pragma once
// One file of the library: an animated GIF or WebP file with what is known
// about it and what the user added to it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "record/json.hpp"

namespace lk::store {

struct GifItem {
  lk::json::Uuid id;
  std::string file_path;
  std::string file_name;
  std::int64_t file_size = 0;
  lk::json::DateTime date_added;
  std::string title;
  std::vector<std::string> tags;
  std::int32_t usage_count = 0;
  std::string file_type = "gif";
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  std::optional<std::uint32_t> frame_count;
  std::optional<std::uint32_t> duration_ms;
  std::optional<std::string> preview_path;
  std::optional<std::string> preview_url;
  std::optional<bool> has_transparency;
  bool is_sticker = false;
  bool indexed = true;

  friend bool operator==(const GifItem&, const GifItem&) = default;
};

// Unset optional fields are left out on writing, never written as null.
const lk::json::Record<GifItem>& json_record(const GifItem*);

// "gif", the default of file_type.
std::string default_file_type();

// A copy equal in every field; it shares nothing with `item`.
GifItem clone_gif_item(const GifItem& item);

// One more use, staying at the largest count instead of wrapping to a
// negative one.
std::int32_t raised_usage_count(std::int32_t count);

// Readers (throw lk::json::Error). The text readers read at the reader's
// position; read_gif_item_list starts just inside the list's '[' and reads
// up to and including its ']'.
GifItem deserialize_gif_item(lk::json::TextReader& reader);
std::vector<GifItem> read_gif_item_list(lk::json::TextReader& reader);
GifItem deserialize_gif_item_map(const lk::json::Value& object);
GifItem deserialize_gif_item_seq(const lk::json::Value& array);
// An item from any value: an object or an array, else an invalid type
// against "struct GifItem". A list of items reads element by element.
GifItem gif_item_from_value(const lk::json::Value& value);
std::vector<GifItem> gif_items_from_value(const lk::json::Value& value);

// The field position (0..17) of a member name, or none for a name to ignore.
std::optional<int> gif_item_field_id(std::string_view name);

// Append the item's object to `out`.
void write_gif_item_json(const GifItem& item, std::string& out);
void write_gif_item_json_pretty(const GifItem& item, lk::json::Writer& writer);
// The compact JSON text of the item, as a reply body.
std::string gif_item_reply_json(GifItem item);

}  // namespace lk::store
