#include "agents/search/library_search.hpp"

#include <algorithm>

#include "record/json.hpp"

namespace lk::search {

SearchOrder search_order(store::SearchSortOption sort) {
  switch (sort) {
    case store::SearchSortOption::DateAddedDescending:
      return SearchOrder::DateAddedDescending;
    case store::SearchSortOption::NameAscending:
      return SearchOrder::NameAscending;
    case store::SearchSortOption::UsageCountDescending:
      return SearchOrder::UsageCountDescending;
  }
  return SearchOrder::DateAddedDescending;
}

std::vector<store::GifItem> search_library(std::span<const store::GifItem> items, std::string_view query,
                                           store::SearchSortOption sort) {
  std::vector<SearchEntry> entries;
  entries.reserve(items.size());
  for (const store::GifItem& item : items) {
    // The id's sixteen bytes: equal exactly when the ids are equal.
    const std::string_view id(reinterpret_cast<const char*>(item.id.bytes.data()), item.id.bytes.size());
    entries.push_back({id, item.title, item.file_name, item.tags,
                       DateKey{item.date_added.seconds, item.date_added.nanos}, item.usage_count});
  }
  const std::vector<std::size_t> found = search_entries(entries, query, search_order(sort));
  // Copy in library order, each into its place in the result: reading the
  // library front to back is much faster than in result order.
  std::vector<std::pair<std::size_t, std::size_t>> by_source(found.size());
  for (std::size_t k = 0; k < found.size(); ++k) by_source[k] = {found[k], k};
  std::sort(by_source.begin(), by_source.end());
  std::vector<store::GifItem> out(found.size());
  for (const auto& [source, place] : by_source) out[place] = items[source];  // a copy shares nothing
  return out;
}

std::vector<std::string> suggest_tags(std::span<const store::GifItem> items, std::string_view prefix) {
  TagTally tally;
  for (const store::GifItem& item : items)
    for (const std::string& tag : item.tags) tally.add(tag);
  return tally.suggestions(prefix);
}

std::string text_list_reply_json(std::span<const std::string> texts) {
  std::string out;
  json::Writer w(out);
  w.begin_array();
  for (const std::string& t : texts) w.string(t);
  w.end_array();
  return out;
}

}  // namespace lk::search
