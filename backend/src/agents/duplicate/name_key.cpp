#include "agents/duplicate/name_key.hpp"

#include <unicode/uchar.h>

#include <algorithm>

#include "agents/search/text_normalize.hpp"

namespace lk::duplicate {

namespace {

bool is_alphanumeric(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  const auto u = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC)) return true;
  const int8_t type = u_charType(u);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_droppable_tail(std::string_view word) {
  if (word == "copy" || word == "duplicate") return true;
  return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string duplicate_name_stem(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  const std::string_view stem = dot == std::string_view::npos ? file_name : file_name.substr(0, dot);
  std::vector<std::string> words;
  std::size_t i = 0;
  std::size_t start = std::string_view::npos;
  auto close_word = [&](std::size_t end) {
    if (start != std::string_view::npos) words.push_back(search::to_lower_full(stem.substr(start, end - start)));
    start = std::string_view::npos;
  };
  while (i < stem.size()) {
    const std::size_t at = i;
    const char32_t c = search::next_scalar(stem, i);
    // A malformed byte decodes as U+FFFD, which is not alphanumeric.
    if (is_alphanumeric(c)) {
      if (start == std::string_view::npos) start = at;
    } else {
      close_word(at);
    }
  }
  close_word(stem.size());
  while (!words.empty() && is_droppable_tail(words.back())) words.pop_back();
  std::string key;
  for (const std::string& w : words) key += w;
  return key;
}

std::u32string to_scalars(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) out.push_back(search::next_scalar(text, i));
  return out;
}

std::size_t max_similar_distance(std::size_t longer) {
  if (longer == 0) return 0;
  const double n = static_cast<double>(longer);
  std::size_t d = longer / 5 + 2;
  if (d > longer) d = longer;
  while (d > 0 && !(1.0 - static_cast<double>(d) / n >= 0.8)) --d;
  return d;
}

std::size_t bounded_levenshtein(std::u32string_view a, std::u32string_view b, std::size_t limit) {
  if (a.size() > b.size()) std::swap(a, b);
  const std::size_t n = a.size();
  const std::size_t m = b.size();
  if (m - n > limit) return limit + 1;
  if (n == 0) return m;
  const std::size_t over = limit + 1;
  // row[j] = distance of a[0..i) and b[0..j); cells outside the band hold
  // `over`, which is enough since only "at most limit" matters.
  std::vector<std::size_t> row(m + 1);
  for (std::size_t j = 0; j <= m; ++j) row[j] = j <= limit ? j : over;
  for (std::size_t i = 1; i <= n; ++i) {
    const std::size_t lo = i > limit ? i - limit : 1;
    const std::size_t hi = std::min(m, i + limit);
    std::size_t diag = row[lo - 1];  // row[i-1][lo-1]
    row[lo - 1] = lo - 1 == 0 ? std::min(i, over) : over;
    std::size_t best = row[lo - 1];
    for (std::size_t j = lo; j <= hi; ++j) {
      const std::size_t up = row[j];
      std::size_t v = diag + (a[i - 1] == b[j - 1] ? 0 : 1);
      v = std::min(v, up + 1);
      v = std::min(v, row[j - 1] + 1);
      if (v > over) v = over;
      diag = up;
      row[j] = v;
      best = std::min(best, v);
    }
    if (hi < m) row[hi + 1] = over;
    if (best > limit) return over;
  }
  return std::min(row[m], over);
}

bool name_keys_similar(std::u32string_view a, std::u32string_view b) {
  if (a.empty() || b.empty()) return false;
  if (a == b) return true;
  const std::size_t longer = std::max(a.size(), b.size());
  const std::size_t limit = max_similar_distance(longer);
  return bounded_levenshtein(a, b, limit) <= limit;
}

}  // namespace lk::duplicate
