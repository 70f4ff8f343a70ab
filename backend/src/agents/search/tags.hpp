#pragma once
// Tag suggestions (tags in use that begin with a prefix, most used first) and
// the canonical form of a tag list as typed.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lk::search {

// Counts tag occurrences. Raw texts are tallied first and canonicalised once
// per distinct text, since a library repeats the same few tags many times.
// The tallied views must outlive the tally.
class TagTally {
 public:
  void add(std::string_view raw_tag) { ++raw_counts_[raw_tag]; }
  // The canonical tags beginning with the lower-cased prefix (not trimmed),
  // by count (highest first), then by bytes.
  std::vector<std::string> suggestions(std::string_view prefix) const;

 private:
  std::unordered_map<std::string_view, uint32_t> raw_counts_;
};

// `items` is any range of records with a `tags` list of texts.
template <class ItemRange>
std::vector<std::string> suggest_tags(const ItemRange& items, std::string_view prefix) {
  TagTally tally;
  for (const auto& item : items)
    for (const auto& tag : item.tags) tally.add(tag);
  return tally.suggestions(prefix);
}

// Canonical forms in order of first occurrence, without empty texts and
// without repeats.
std::vector<std::string> normalize_tag_list(std::span<const std::string> tags);

}  // namespace lk::search
