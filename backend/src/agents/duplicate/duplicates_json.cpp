#include <algorithm>

#include "agents/duplicate/duplicates.hpp"
#include "record/json.hpp"

namespace lk::duplicate {

namespace {

// About the text of an item: its texts, as they stand, and the rest. A
// reply of large groups runs to tens of MB, so the buffer is sized once
// instead of being grown (and copied) on the way; an escaped character only
// makes it grow after all.
constexpr std::size_t kItemFixedBytes = 420;  // names of the members, numbers, dates
std::size_t item_bytes(const store::GifItem& item, std::size_t& longest) {
  std::size_t n = kItemFixedBytes + item.file_path.size() + item.file_name.size() + item.title.size() +
                  item.file_type.size() + item.preview_path.value_or("").size() + item.preview_url.value_or("").size();
  longest = std::max({longest, item.file_path.size(), item.file_name.size(), item.title.size(),
                      item.preview_path.value_or("").size(), item.preview_url.value_or("").size()});
  for (const std::string& t : item.tags) {
    n += t.size() + 3;
    longest = std::max(longest, t.size());
  }
  return n;
}

std::size_t count(const DuplicateGroup& g) { return g.items.size(); }
std::size_t count(const IndexGroup& g) { return g.members.size(); }

// `member(g, k)` is the k-th member of group g.
template <class Groups, class Member>
std::string reply_json(const Groups& groups, Member member) {
  std::size_t bytes = 2;
  std::size_t longest = 0;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    bytes += groups[g].id.size() + 24;
    for (std::size_t k = 0; k < count(groups[g]); ++k) bytes += item_bytes(member(g, k), longest);
  }
  std::string out;
  // The writer asks for room for a text's every byte escaped.
  out.reserve(bytes + 6 * longest + 64);
  json::Writer w(out);
  w.begin_array();
  for (std::size_t g = 0; g < groups.size(); ++g) {
    w.begin_object();
    w.key("id");
    w.string(groups[g].id);
    w.key("items");
    w.begin_array();
    for (std::size_t k = 0; k < count(groups[g]); ++k) store::write_gif_item_json_pretty(member(g, k), w);
    w.end_array();
    w.end_object();
  }
  w.end_array();
  return out;
}

}  // namespace

std::string duplicate_groups_reply_json(std::span<const DuplicateGroup> groups) {
  return reply_json(groups, [&](std::size_t g, std::size_t k) -> const store::GifItem& { return groups[g].items[k]; });
}

std::string duplicate_groups_reply_json(std::span<const IndexGroup> found, std::span<const store::GifItem> items) {
  return reply_json(found, [&](std::size_t g, std::size_t k) -> const store::GifItem& {
    return items[found[g].members[k]];
  });
}

}  // namespace lk::duplicate
