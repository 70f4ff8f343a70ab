#include "agents/duplicate/name_key.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <bit>
#include <cstdint>

#include "text/text.hpp"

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
    if (start != std::string_view::npos) words.push_back(lk::text::to_lower(stem.substr(start, end - start)));
    start = std::string_view::npos;
  };
  while (i < stem.size()) {
    const std::size_t at = i;
    const char32_t c = lk::text::next_scalar(stem, i);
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
  while (i < text.size()) out.push_back(lk::text::next_scalar(text, i));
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
  // `over`, which is enough since only "at most limit" matters. The row is
  // reused between calls: this runs once per candidate pair.
  thread_local std::vector<std::size_t> row;
  row.resize(m + 1);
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

namespace {

uint64_t mix(uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ull;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebull;
  x ^= x >> 31;
  return x;
}

uint64_t piece_hash(std::size_t len, std::size_t limit, std::size_t piece, std::u32string_view text) {
  uint64_t h = mix((static_cast<uint64_t>(len) << 40) ^ (static_cast<uint64_t>(limit) << 20) ^ piece);
  for (char32_t c : text) h = mix(h ^ c);
  return h;
}

// Start and length of piece i when a text of `len` is cut into `count`
// pieces whose lengths differ by at most one, the longer ones last.
std::pair<std::size_t, std::size_t> piece_span(std::size_t len, std::size_t count, std::size_t i) {
  const std::size_t base = len / count;
  const std::size_t longer = len % count;
  const std::size_t shorter = count - longer;
  if (i < shorter) return {i * base, base};
  return {shorter * base + (i - shorter) * (base + 1), base + 1};
}

// A hash multimap from piece hashes to key numbers. Filled first, then
// frozen: the keys of one hash lie side by side, so a lookup scans one
// contiguous run.
class PieceIndex {
 public:
  explicit PieceIndex(std::size_t expected) { pending_.reserve(expected); }
  void add(uint64_t h, uint32_t key) { pending_.push_back({h, key}); }
  void freeze() {
    std::sort(pending_.begin(), pending_.end(),
              [](const Pending& a, const Pending& b) { return a.hash != b.hash ? a.hash < b.hash : a.key < b.key; });
    std::size_t cap = 16;
    while (cap < 2 * pending_.size()) cap <<= 1;
    slots_.assign(cap, Slot{});
    keys_.resize(pending_.size());
    for (std::size_t i = 0; i < pending_.size();) {
      std::size_t j = i;
      while (j < pending_.size() && pending_[j].hash == pending_[i].hash) {
        keys_[j] = pending_[j].key;
        ++j;
      }
      Slot& s = find(pending_[i].hash);
      s = Slot{pending_[i].hash, static_cast<uint32_t>(i), static_cast<uint32_t>(j)};
      i = j;
    }
    pending_.clear();
    pending_.shrink_to_fit();
  }
  template <class F>
  void each(uint64_t h, F&& f) const {
    const Slot& s = find(h);
    for (uint32_t e = s.begin; e < s.end; ++e) f(keys_[e]);
  }

 private:
  struct Pending {
    uint64_t hash;
    uint32_t key;
  };
  struct Slot {
    uint64_t hash = 0;
    uint32_t begin = 0, end = 0;  // empty when begin == end
  };
  const Slot& find(uint64_t h) const { return const_cast<PieceIndex*>(this)->find(h); }
  Slot& find(uint64_t h) {
    std::size_t at = h & (slots_.size() - 1);
    while (slots_[at].end != 0 && slots_[at].hash != h) at = (at + 1) & (slots_.size() - 1);
    return slots_[at];
  }
  std::vector<Pending> pending_;
  std::vector<Slot> slots_;
  std::vector<uint32_t> keys_;
};

// Pieces per key under a limit t: with t + 2 pieces at least two are left
// untouched by t edits, which filters far better than one; one mask word
// holds which pieces were found.
std::size_t piece_count(std::size_t t) { return t + 2 <= 64 ? t + 2 : t + 1; }

// The limits under which a key of length `len` may meet a longer or equal
// key: max_similar_distance(L) for every L >= len with L - limit <= len.
std::vector<std::size_t> limits_meeting(std::size_t len) {
  std::vector<std::size_t> out;
  for (std::size_t L = len;; ++L) {
    const std::size_t t = max_similar_distance(L);
    if (L - t > len) break;
    if (t > 0 && (out.empty() || out.back() != t)) out.push_back(t);
  }
  return out;
}

}  // namespace

std::vector<std::pair<std::size_t, std::size_t>> similar_key_pairs(const std::vector<const std::u32string*>& keys) {
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  const std::size_t n = keys.size();
  if (n < 2) return pairs;
  std::size_t max_len = 0;
  for (const auto* k : keys) max_len = std::max(max_len, k->size());
  std::vector<std::vector<std::size_t>> limits(max_len + 1);
  std::size_t expected = 0;
  for (std::size_t l = 1; l <= max_len; ++l) limits[l] = limits_meeting(l);
  for (const auto* k : keys)
    for (std::size_t t : limits[k->size()]) expected += piece_count(t);
  PieceIndex index(expected);
  for (std::size_t r = 0; r < n; ++r) {
    const std::u32string_view key = *keys[r];
    for (std::size_t t : limits[key.size()])
      for (std::size_t i = 0; i < piece_count(t); ++i) {
        const auto [at, len] = piece_span(key.size(), piece_count(t), i);
        index.add(piece_hash(key.size(), t, i, key.substr(at, len)), static_cast<uint32_t>(r));
      }
  }
  index.freeze();
  std::vector<uint64_t> masks(n);
  for (std::size_t k = 0; k < n; ++k)
    for (char32_t c : *keys[k]) masks[k] |= uint64_t{1} << (static_cast<uint32_t>(c) * 2654435761u >> 26);
  // Per probing key: which pieces of each candidate were found.
  std::vector<uint32_t> seen(n, static_cast<uint32_t>(-1));
  std::vector<uint64_t> found_pieces(n, 0);
  std::vector<uint32_t> candidates;
  for (std::size_t s = 0; s < n; ++s) {
    const std::u32string_view key = *keys[s];
    const std::size_t L = key.size();
    const std::size_t t = max_similar_distance(L);
    if (t == 0) continue;  // only equal keys, which are not distinct
    const std::size_t count = piece_count(t);
    candidates.clear();
    for (std::size_t l = L - t; l <= L; ++l) {
      if (l == 0) continue;
      const auto delta = static_cast<std::ptrdiff_t>(L - l);
      const auto tt = static_cast<std::ptrdiff_t>(t);
      // A piece left untouched by the edits sits at a shift d with
      // |d| + |delta - d| <= t.
      const std::ptrdiff_t d_lo = (delta - tt) >= 0 ? (delta - tt + 1) / 2 : -((tt - delta) / 2);
      const std::ptrdiff_t d_hi = (delta + tt) / 2;
      for (std::size_t i = 0; i < count; ++i) {
        const auto [at, len] = piece_span(l, count, i);
        for (std::ptrdiff_t d = d_lo; d <= d_hi; ++d) {
          const std::ptrdiff_t q = static_cast<std::ptrdiff_t>(at) + d;
          if (q < 0 || q + static_cast<std::ptrdiff_t>(len) > static_cast<std::ptrdiff_t>(L)) continue;
          index.each(piece_hash(l, t, i, key.substr(static_cast<std::size_t>(q), len)), [&](uint32_t r) {
            // Each pair once: from the longer key, or from the later of two
            // keys of equal length.
            if (r == s || keys[r]->size() != l || (l == L && r > s)) return;
            if (seen[r] != s) {
              seen[r] = static_cast<uint32_t>(s);
              found_pieces[r] = 0;
              candidates.push_back(r);
            }
            found_pieces[r] |= uint64_t{1} << i;
          });
        }
      }
    }
    // Pieces that no edit can reach: two, or one for very long keys.
    const bool two_needed = count - t >= 2;
    for (uint32_t r : candidates) {
      const uint64_t found = found_pieces[r];
      if (two_needed && (found & (found - 1)) == 0) continue;
      // Characters of one key that the other lacks each need an edit.
      const uint64_t a = masks[r], b = masks[s];
      if (static_cast<std::size_t>(std::popcount(a & ~b)) > t || static_cast<std::size_t>(std::popcount(b & ~a)) > t)
        continue;
      if (bounded_levenshtein(*keys[r], key, t) <= t)
        pairs.emplace_back(std::min<std::size_t>(r, s), std::max<std::size_t>(r, s));
    }
  }
  return pairs;
}

}  // namespace lk::duplicate
