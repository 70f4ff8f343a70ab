/*
 * Carries library items between GifItem and JSON. One static field table drives both directions,
 * so the readers, the writers and the key lookup agree on names and order. Input arrives either as
 * text through a TextReader, filled straight into the item, or as an already parsed Value; output
 * is appended to a string the caller owns or goes through a Writer.
 */
#include "agents/store/records/gif_item.hpp"

#include <limits>

namespace lk::store {
using lk::json::Record;

const Record<GifItem>& json_record(const GifItem*) {
  using R = GifItem;
  // Built once, on the first call. Items can also be read from arrays, whose elements carry no
  // names, so keep the order of these fields.
  static const Record<R> r = std::move(Record<R>("GifItem")
                                           .required("id", &R::id)
                                           .required("file_path", &R::file_path)
                                           .required("file_name", &R::file_name)
                                           .required("file_size", &R::file_size)
                                           .required("date_added", &R::date_added)
                                           .required("title", &R::title)
                                           .required("tags", &R::tags)
                                           .required("usage_count", &R::usage_count)
                                           .defaulted("file_type", &R::file_type)
                                           .optional("width", &R::width)
                                           .optional("height", &R::height)
                                           .optional("frame_count", &R::frame_count)
                                           .optional("duration_ms", &R::duration_ms)
                                           .optional("preview_path", &R::preview_path)
                                           .optional("preview_url", &R::preview_url)
                                           .optional("has_transparency", &R::has_transparency)
                                           .defaulted("is_sticker", &R::is_sticker)
                                           .defaulted("indexed", &R::indexed));
  return r;
}

namespace {
// The null pointer only picks the overload; json_record never looks at it.
const Record<GifItem>& record() { return json_record(static_cast<const GifItem*>(nullptr)); }
}  // namespace

std::string default_file_type() { return "gif"; }

GifItem clone_gif_item(const GifItem& item) { return item; }

// Stops at the maximum, since adding one there would be signed overflow, which is undefined: 4
// gives 5, but 2147483647 stays 2147483647.
std::int32_t raised_usage_count(std::int32_t count) {
  return count == std::numeric_limits<std::int32_t>::max() ? count : count + 1;
}

GifItem deserialize_gif_item(lk::json::TextReader& reader) {
  GifItem item;
  record().read(reader, item);
  return item;
}

// Each item is created in the vector and filled in place, which spares a move per item; a list
// without elements gives an empty vector.
std::vector<GifItem> read_gif_item_list(lk::json::TextReader& reader) {
  std::vector<GifItem> items;
  while (reader.next_element()) record().read(reader, items.emplace_back());
  return items;
}

// from_value takes the array form too, so the kind is tested first to hold callers to objects.
GifItem deserialize_gif_item_map(const lk::json::Value& object) {
  if (!object.is_object()) lk::json::invalid_type(object, record().expected());
  return lk::json::from_value<GifItem>(object);
}

GifItem deserialize_gif_item_seq(const lk::json::Value& array) {
  if (!array.is_array()) lk::json::invalid_type(array, record().expected());
  return lk::json::from_value<GifItem>(array);
}

GifItem gif_item_from_value(const lk::json::Value& value) { return lk::json::from_value<GifItem>(value); }

std::vector<GifItem> gif_items_from_value(const lk::json::Value& value) {
  return lk::json::from_value<std::vector<GifItem>>(value);
}

// Position 0 is a real field, so only a negative index means that the name is unknown.
std::optional<int> gif_item_field_id(std::string_view name) {
  int i = record().field_index(name);
  if (i < 0) return std::nullopt;
  return i;
}

void write_gif_item_json(const GifItem& item, std::string& out) { lk::json::write_compact(out, item); }

void write_gif_item_json_pretty(const GifItem& item, lk::json::Writer& writer) { record().write(writer, item); }

// The reserve is just a starting size; longer items make the string grow.
std::string gif_item_reply_json(GifItem item) {
  std::string out;
  out.reserve(128);
  write_gif_item_json(item, out);
  return out;
}

}  // namespace lk::store
