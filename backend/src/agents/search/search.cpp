#include "agents/search/search.hpp"

#include <algorithm>
#include <numeric>
#include <unordered_map>

#include "agents/search/text_normalize.hpp"

namespace lk::search {

std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  std::size_t word_start = std::string_view::npos;
  while (i < text.size()) {
    const std::size_t at = i;
    const char32_t c = next_scalar(text, i);
    if (is_white_space(c)) {
      if (word_start != std::string_view::npos) words.push_back(text.substr(word_start, at - word_start));
      word_start = std::string_view::npos;
    } else if (word_start == std::string_view::npos) {
      word_start = at;
    }
  }
  if (word_start != std::string_view::npos) words.push_back(text.substr(word_start));
  return words;
}

std::optional<QueryTerm> parse_query_term(std::string_view word) {
  word = trim_white_space(word);
  if (word.empty()) return std::nullopt;
  std::string lower = to_lower_full(word);
  if (starts_with_bytes(lower, "tag:")) {
    // The rest is taken from the word as typed; only the test is on the
    // lower-cased form, so "TAG:" and "Tag:" open a tag term too.
    std::string rest = to_lower_full(trim_white_space(word.substr(std::min<std::size_t>(4, word.size()))));
    if (rest.empty()) return std::nullopt;
    return QueryTerm{QueryTerm::Kind::Tag, std::move(rest)};
  }
  return QueryTerm{QueryTerm::Kind::Text, std::move(lower)};
}

namespace {
void sort_unique(std::vector<std::string>& v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}
}  // namespace

ParsedQuery parse_query(std::string_view query) {
  ParsedQuery parsed;
  for (std::string_view word : split_words(trim_white_space(query))) {
    auto term = parse_query_term(word);
    if (!term) continue;
    (term->kind == QueryTerm::Kind::Tag ? parsed.tags : parsed.texts).push_back(std::move(term->text));
  }
  sort_unique(parsed.tags);
  sort_unique(parsed.texts);
  return parsed;
}

SearchData build_search_data(const SearchEntry& entry) {
  SearchData data;
  data.tag_set.reserve(entry.tags.size());
  for (const std::string& tag : entry.tags) data.tag_set.push_back(canonical_tag(tag));
  sort_unique(data.tag_set);
  std::string joined;
  std::size_t size = entry.title.size() + entry.file_name.size() + 1;
  for (const std::string& tag : data.tag_set) size += tag.size() + 1;
  joined.reserve(size);
  joined.append(entry.title);
  joined.push_back(' ');
  joined.append(entry.file_name);
  for (const std::string& tag : data.tag_set) {
    joined.push_back(' ');
    joined.append(tag);
  }
  data.text = to_lower_full(joined);
  return data;
}

bool matches_search_query(const ParsedQuery& query, const SearchData& data) {
  for (const std::string& tag : query.tags)
    if (!std::binary_search(data.tag_set.begin(), data.tag_set.end(), tag)) return false;
  for (const std::string& text : query.texts)
    if (data.text.find(text) == std::string::npos) return false;
  return true;
}

void sort_search_results(std::span<const SearchEntry> entries, std::vector<std::size_t>& indices,
                         SearchOrder order) {
  // Lower-cased titles once per sorted entry, not once per comparison.
  std::vector<std::string> titles(indices.size());
  std::vector<std::size_t> slot(indices.size());
  for (std::size_t k = 0; k < indices.size(); ++k) {
    titles[k] = to_lower_full(entries[indices[k]].title);
    slot[k] = k;
  }
  auto by_title = [&](std::size_t a, std::size_t b) { return titles[a] < titles[b]; };
  const auto& e = [&](std::size_t k) -> const SearchEntry& { return entries[indices[k]]; };
  auto less = [&](std::size_t a, std::size_t b) {
    switch (order) {
      case SearchOrder::DateAddedDescending:
        if (e(a).date_added != e(b).date_added) return e(a).date_added > e(b).date_added;
        return by_title(a, b);
      case SearchOrder::NameAscending:
        if (titles[a] != titles[b]) return titles[a] < titles[b];
        return e(a).date_added > e(b).date_added;
      case SearchOrder::UsageCountDescending:
        if (e(a).usage_count != e(b).usage_count) return e(a).usage_count > e(b).usage_count;
        return by_title(a, b);
    }
    return false;
  };
  std::stable_sort(slot.begin(), slot.end(), less);
  std::vector<std::size_t> sorted(indices.size());
  for (std::size_t k = 0; k < slot.size(); ++k) sorted[k] = indices[slot[k]];
  indices = std::move(sorted);
}

std::vector<std::size_t> search_entries(std::span<const SearchEntry> entries, std::string_view query,
                                        SearchOrder order) {
  const ParsedQuery parsed = parse_query(query);
  std::vector<std::size_t> result;
  if (parsed.empty()) {
    result.resize(entries.size());
    std::iota(result.begin(), result.end(), std::size_t{0});
  } else {
    // When ids repeat, the data of the later item serves every item with
    // that id; build it once per distinct id.
    std::unordered_map<std::string_view, std::size_t> last_with_id;
    last_with_id.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) last_with_id[entries[i].id] = i;
    std::vector<std::size_t> source(entries.size());
    std::vector<char> verdict(entries.size(), 0);  // 0 unknown, 1 match, 2 no match
    for (std::size_t i = 0; i < entries.size(); ++i) source[i] = last_with_id.find(entries[i].id)->second;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (source[i] != i) continue;
      verdict[i] = matches_search_query(parsed, build_search_data(entries[i])) ? 1 : 2;
    }
    for (std::size_t i = 0; i < entries.size(); ++i)
      if (verdict[source[i]] == 1) result.push_back(i);
  }
  sort_search_results(entries, result, order);
  return result;
}

}  // namespace lk::search
