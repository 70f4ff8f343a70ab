#pragma once
// Library search: query parsing, matching and the three result orders.
// The core works on light views of the items (SearchEntry) so that it holds
// no copies while it filters; the caller copies the matching items.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lk::search {

struct QueryTerm {
  enum class Kind { Tag, Text };
  Kind kind;
  std::string text;  // lower-cased, never empty
  bool operator==(const QueryTerm&) const = default;
};

// One word of the query as a term, or none for a word that carries nothing
// ("tag:" with an empty rest, or an empty word).
std::optional<QueryTerm> parse_query_term(std::string_view word);

// The distinct tag terms and text terms of a query, each sorted by bytes.
struct ParsedQuery {
  std::vector<std::string> tags;
  std::vector<std::string> texts;
  bool empty() const { return tags.empty() && texts.empty(); }
};
ParsedQuery parse_query(std::string_view query);

// Splits on runs of white space; never yields an empty word.
std::vector<std::string_view> split_words(std::string_view text);

// An instant to the nanosecond, ordered as time runs.
struct DateKey {
  int64_t seconds = 0;  // since the Unix epoch
  uint32_t nanos = 0;
  auto operator<=>(const DateKey&) const = default;
};

enum class SearchOrder { DateAddedDescending, NameAscending, UsageCountDescending };

// What the search reads of one item. `id` is any text whose byte equality
// is the equality of item ids (the canonical UUID text, say).
struct SearchEntry {
  std::string_view id;
  std::string_view title;
  std::string_view file_name;
  std::span<const std::string> tags;
  DateKey date_added;
  int32_t usage_count = 0;
};

// Per-item data of one search: the canonical tag set (sorted, distinct) and
// the lower-cased search text.
struct SearchData {
  std::vector<std::string> tag_set;
  std::string text;
};
SearchData build_search_data(const SearchEntry& entry);

bool matches_search_query(const ParsedQuery& query, const SearchData& data);

// Orders entry indices in place, stably.
void sort_search_results(std::span<const SearchEntry> entries, std::vector<std::size_t>& indices, SearchOrder order);

// The indices of the matching entries in the chosen order: the whole library
// for a query without any usable term.
std::vector<std::size_t> search_entries(std::span<const SearchEntry> entries, std::string_view query,
                                        SearchOrder order);

}  // namespace lk::search
