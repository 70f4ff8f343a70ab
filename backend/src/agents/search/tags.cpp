/*
 * Folds tags to one canonical form, both to rank suggestions by use and to clean a typed list.
 */
#include "agents/search/tags.hpp"

#include <algorithm>
#include <unordered_set>

#include "agents/search/text_normalize.hpp"

namespace lk::search {

std::vector<std::string> TagTally::suggestions(std::string_view prefix) const {
  std::unordered_map<std::string, uint32_t> counts;
  counts.reserve(raw_counts_.size());
  // Raw spellings that share a canonical form add up here: "Cat" twice and "cat" once give cat a
  // count of 3.
  for (const auto& [raw, n] : raw_counts_) counts[canonical_tag(raw)] += n;
  const std::string lowered = lk::text::to_lower(prefix);
  // Points at the keys of `counts`, which stays unchanged from here on, so no text is copied until
  // the output.
  std::vector<std::pair<const std::string*, uint32_t>> kept;
  for (const auto& [tag, n] : counts)
    if (starts_with_bytes(tag, lowered)) kept.emplace_back(&tag, n);
  std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
    if (a.second != b.second) return a.second > b.second;
    return *a.first < *b.first;
  });
  std::vector<std::string> out;
  out.reserve(kept.size());
  for (const auto& k : kept) out.push_back(*k.first);
  return out;
}

std::vector<std::string> normalize_tag_list(std::span<const std::string> tags) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const std::string& tag : tags) {
    std::string canonical = canonical_tag(tag);
    // `insert` copies the text, so `canonical` is still whole for the move below.
    if (canonical.empty() || !seen.insert(canonical).second) continue;
    out.push_back(std::move(canonical));
  }
  return out;
}

}  // namespace lk::search
