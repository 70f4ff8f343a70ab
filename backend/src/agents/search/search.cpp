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
    const char32_t c = lk::text::next_scalar(text, i);
    if (lk::text::is_white_space(c)) {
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
  word = lk::text::trim(word);
  if (word.empty()) return std::nullopt;
  std::string lower = lk::text::to_lower(word);
  if (starts_with_bytes(lower, "tag:")) {
    // The rest is taken from the word as typed; only the test is on the
    // lower-cased form, so "TAG:" and "Tag:" open a tag term too.
    std::string rest = lk::text::to_lower(text::trim(word.substr(std::min<std::size_t>(4, word.size()))));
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
  for (std::string_view word : split_words(lk::text::trim(query))) {
    auto term = parse_query_term(word);
    if (!term) continue;
    (term->kind == QueryTerm::Kind::Tag ? parsed.tags : parsed.texts).push_back(std::move(term->text));
  }
  sort_unique(parsed.tags);
  sort_unique(parsed.texts);
  return parsed;
}

namespace {

// Reusable buffers, so that building one item's data allocates nothing once
// they have grown.
struct DataBuilder {
  std::string joined;
  std::string canonical;

  void build(const SearchEntry& entry, SearchData& data) {
    std::size_t n = 0;
    for (const std::string& tag : entry.tags) {
      if (data.tag_set.size() <= n) data.tag_set.emplace_back();
      std::string& slot = data.tag_set[n++];
      slot.clear();
      lk::text::append_lower(text::trim(tag), slot);
    }
    data.tag_set.resize(n);
    sort_unique(data.tag_set);
    joined.clear();
    joined.append(entry.title);
    joined.push_back(' ');
    joined.append(entry.file_name);
    for (const std::string& tag : data.tag_set) {
      joined.push_back(' ');
      joined.append(tag);
    }
    data.text.clear();
    lk::text::append_lower(joined, data.text);
  }
};

}  // namespace

SearchData build_search_data(const SearchEntry& entry) {
  SearchData data;
  DataBuilder().build(entry, data);
  return data;
}

bool matches_search_query(const ParsedQuery& query, const SearchData& data) {
  for (const std::string& tag : query.tags)
    if (!std::binary_search(data.tag_set.begin(), data.tag_set.end(), tag)) return false;
  for (const std::string& text : query.texts)
    if (data.text.find(text) == std::string::npos) return false;
  return true;
}

namespace {

// The first eight bytes of a text as a big-endian number: comparing two of
// them orders the texts as far as those bytes go (a shorter text pads with
// zero bytes, so it sorts first, as a prefix must).
uint64_t prefix_key(std::string_view s) {
  uint64_t k = 0;
  for (std::size_t i = 0; i < 8; ++i) k = (k << 8) | (i < s.size() ? static_cast<uint8_t>(s[i]) : 0u);
  return k;
}

struct SortRow {
  int64_t primary;     // seconds, or usage count
  uint32_t nanos;      // with seconds
  uint32_t slot;       // position before sorting: keeps the sort stable
  uint64_t title_key;  // prefix_key of the lower-cased title
  uint32_t title_at, title_len;
};

}  // namespace

void sort_search_results(std::span<const SearchEntry> entries, std::vector<std::size_t>& indices,
                         SearchOrder order) {
  // The lower-cased titles once per sorted entry, in one buffer.
  std::string titles;
  std::vector<SortRow> rows(indices.size());
  for (std::size_t k = 0; k < indices.size(); ++k) {
    const SearchEntry& e = entries[indices[k]];
    SortRow& r = rows[k];
    r.title_at = static_cast<uint32_t>(titles.size());
    lk::text::append_lower(e.title, titles);
    r.title_len = static_cast<uint32_t>(titles.size() - r.title_at);
    r.slot = static_cast<uint32_t>(k);
    if (order == SearchOrder::UsageCountDescending) {
      r.primary = e.usage_count;
      r.nanos = 0;
    } else {
      r.primary = e.date_added.seconds;
      r.nanos = e.date_added.nanos;
    }
  }
  for (SortRow& r : rows) r.title_key = prefix_key(std::string_view(titles).substr(r.title_at, r.title_len));
  auto title_cmp = [&](const SortRow& a, const SortRow& b) -> int {
    if (a.title_key != b.title_key) return a.title_key < b.title_key ? -1 : 1;
    const int c = std::string_view(titles).substr(a.title_at, a.title_len)
                      .compare(std::string_view(titles).substr(b.title_at, b.title_len));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  };
  // Newer or higher first.
  auto primary_cmp = [](const SortRow& a, const SortRow& b) -> int {
    if (a.primary != b.primary) return a.primary > b.primary ? -1 : 1;
    if (a.nanos != b.nanos) return a.nanos > b.nanos ? -1 : 1;
    return 0;
  };
  auto less = [&](const SortRow& a, const SortRow& b) {
    int c = order == SearchOrder::NameAscending ? title_cmp(a, b) : primary_cmp(a, b);
    if (c == 0) c = order == SearchOrder::NameAscending ? primary_cmp(a, b) : title_cmp(a, b);
    return c != 0 ? c < 0 : a.slot < b.slot;
  };
  // The slot makes the order total, so an unstable sort gives the stable result.
  std::sort(rows.begin(), rows.end(), less);
  std::vector<std::size_t> sorted(indices.size());
  for (std::size_t k = 0; k < rows.size(); ++k) sorted[k] = indices[rows[k].slot];
  indices = std::move(sorted);
}

namespace {
// For each entry, the index of the last entry with the same id. An open-
// addressing table of indices keeps this to one cache miss per entry.
std::vector<std::size_t> last_index_with_same_id(std::span<const SearchEntry> entries) {
  const std::size_t n = entries.size();
  std::size_t cap = 16;
  while (cap < 2 * n) cap <<= 1;
  constexpr uint32_t kEmpty = static_cast<uint32_t>(-1);
  struct Slot {
    uint32_t hash = 0;  // low bits of the hash, to skip most id compares
    uint32_t index = kEmpty;
  };
  std::vector<Slot> table(cap);
  std::vector<std::size_t> slot_of(n);
  const std::hash<std::string_view> hasher;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t full = hasher(entries[i].id);
    const auto h = static_cast<uint32_t>(full >> 32);
    std::size_t at = full & (cap - 1);
    while (table[at].index != kEmpty && !(table[at].hash == h && entries[table[at].index].id == entries[i].id))
      at = (at + 1) & (cap - 1);
    table[at].hash = h;
    table[at].index = static_cast<uint32_t>(i);  // later entries win
    slot_of[i] = at;
  }
  std::vector<std::size_t> last(n);
  for (std::size_t i = 0; i < n; ++i) last[i] = table[slot_of[i]].index;
  return last;
}

}  // namespace

std::vector<std::size_t> search_entries(std::span<const SearchEntry> entries, std::string_view query,
                                        SearchOrder order) {
  const ParsedQuery parsed = parse_query(query);
  std::vector<std::size_t> result;
  if (parsed.empty()) {
    result.resize(entries.size());
    std::iota(result.begin(), result.end(), std::size_t{0});
  } else {
    // When ids repeat, the data of the later item serves every item with
    // that id; it is built once per distinct id.
    const std::vector<std::size_t> source = last_index_with_same_id(entries);
    std::vector<char> matched(entries.size(), 0);
    DataBuilder builder;
    SearchData data;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (source[i] != i) continue;
      builder.build(entries[i], data);
      matched[i] = matches_search_query(parsed, data);
    }
    for (std::size_t i = 0; i < entries.size(); ++i)
      if (matched[source[i]]) result.push_back(i);
  }
  sort_search_results(entries, result, order);
  return result;
}

}  // namespace lk::search
