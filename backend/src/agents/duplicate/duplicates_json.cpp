#include <algorithm>
#include <optional>

#include "agents/duplicate/duplicates.hpp"
#include "agents/store/records/snapshot.hpp"
#include "record/json.hpp"
#include "sync/ordered_work.hpp"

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

// A large reply's members are written in runs of this many (never across
// a group) on several threads, each run's text put in its place in order.
constexpr std::size_t kRunItems = 1000;
constexpr std::size_t kRunsFrom = 4 * kRunItems;

struct Run {
  std::size_t group, first, end;  // members [first, end) of the group
  std::size_t bytes;               // about the size of their text
};

// `member(g, k)` is the k-th member of group g.
template <class Groups, class Member>
std::string reply_json(const Groups& groups, Member member) {
  std::size_t bytes = 2;
  std::size_t longest = 0;
  std::size_t members = 0;
  std::vector<Run> runs;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    bytes += groups[g].id.size() + 24;
    for (std::size_t k = 0; k < count(groups[g]); ++k) {
      if (k % kRunItems == 0) runs.push_back({g, k, std::min(count(groups[g]), k + kRunItems), 0});
      const std::size_t b = item_bytes(member(g, k), longest);
      runs.back().bytes += b;
      bytes += b;
    }
    members += count(groups[g]);
  }
  std::string out;
  // The writer asks for room for a text's every byte escaped.
  out.reserve(bytes + 6 * longest + 64);
  json::Writer w(out);
  // As the library's reply: a text this long travels to the page in its
  // ASCII form, so it is written in that form here rather than made again.
  const bool ascii = members >= store::kAsciiReplyItems;
  if (ascii) w.escape_past_ascii();
  // The runs' texts, written ahead of their turn: a member array in the
  // writer's form, without its brackets.
  std::string scratch;
  json::Writer array_form(scratch);
  if (ascii) array_form.escape_past_ascii();
  array_form.begin_array();
  std::vector<std::string> texts(runs.size());
  std::optional<sync::OrderedWork> ahead;
  if (members >= kRunsFrom)
    ahead.emplace(runs.size(), [&](std::size_t r) {
      texts[r].reserve(runs[r].bytes + 6 * longest + 64);
      json::Writer part = array_form.continuation(texts[r], false);
      for (std::size_t k = runs[r].first; k < runs[r].end; ++k)
        store::write_gif_item_json_pretty(member(runs[r].group, k), part);
    });
  std::size_t next_run = 0;
  w.begin_array();
  for (std::size_t g = 0; g < groups.size(); ++g) {
    w.begin_object();
    w.key("id");
    w.string(groups[g].id);
    w.key("items");
    w.begin_array();
    if (!ahead) {
      for (std::size_t k = 0; k < count(groups[g]); ++k) store::write_gif_item_json_pretty(member(g, k), w);
    } else {
      // The writer's own separators join the runs, as one value each.
      for (; next_run < runs.size() && runs[next_run].group == g; ++next_run) {
        ahead->await(next_run);
        w.raw(texts[next_run]);
        std::string().swap(texts[next_run]);
      }
    }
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

std::string duplicate_group_ids_reply_json(std::span<const IndexGroup> found) {
  std::size_t bytes = 2;
  for (const IndexGroup& g : found) bytes += g.id.size() + 3;
  std::string out;
  out.reserve(bytes);
  {
    json::Writer w(out);
    w.begin_array();
    for (const IndexGroup& g : found) w.string(g.id);
    w.end_array();
  }
  return out;
}

}  // namespace lk::duplicate
