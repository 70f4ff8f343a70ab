#include "agents/duplicate/duplicates.hpp"
#include "record/json.hpp"

namespace lk::duplicate {

std::string duplicate_groups_reply_json(std::span<const DuplicateGroup> groups) {
  std::string out;
  // Room for the usual item at once: a reply of large groups runs to tens
  // of MB, and growing it step by step fills each new part first.
  constexpr std::size_t kItemBytes = 448;
  std::size_t members = 0;
  for (const DuplicateGroup& g : groups) members += g.items.size();
  out.reserve(members * kItemBytes);
  json::Writer w(out);
  w.begin_array();
  for (const DuplicateGroup& g : groups) {
    w.begin_object();
    w.key("id");
    w.string(g.id);
    w.key("items");
    w.begin_array();
    for (const store::GifItem& item : g.items) store::write_gif_item_json_pretty(item, w);
    w.end_array();
    w.end_object();
  }
  w.end_array();
  return out;
}

}  // namespace lk::duplicate
