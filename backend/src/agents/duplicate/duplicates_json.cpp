#include "agents/duplicate/duplicates.hpp"
#include "record/json.hpp"

namespace lk::duplicate {

std::string duplicate_groups_reply_json(std::span<const DuplicateGroup> groups) {
  std::string out;
  json::Writer w(out);
  std::string item_json;
  w.begin_array();
  for (const DuplicateGroup& g : groups) {
    w.begin_object();
    w.key("id");
    w.string(g.id);
    w.key("items");
    w.begin_array();
    for (const store::GifItem& item : g.items) {
      item_json.clear();
      store::write_gif_item_json(item, item_json);
      w.raw(item_json);
    }
    w.end_array();
    w.end_object();
  }
  w.end_array();
  return out;
}

}  // namespace lk::duplicate
