#include "agents/duplicate/name_key.hpp"

#include <unicode/uchar.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <numeric>
#include <utility>

#include "sync/ordered_work.hpp"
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

std::u32string name_key_scalars(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  const std::string_view stem = dot == std::string_view::npos ? file_name : file_name.substr(0, dot);
  if (!std::all_of(stem.begin(), stem.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return to_scalars(duplicate_name_stem(file_name));
  auto alnum = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  // The key ends where the last word that is not dropped ends.
  std::size_t end = stem.size();
  for (;;) {
    std::size_t word_end = end;
    while (word_end > 0 && !alnum(stem[word_end - 1])) --word_end;
    std::size_t word_begin = word_end;
    while (word_begin > 0 && alnum(stem[word_begin - 1])) --word_begin;
    end = word_end;
    if (word_end == 0) break;
    const std::string_view word = stem.substr(word_begin, word_end - word_begin);
    char low[9];  // as long as "duplicate", the longest word dropped by name
    if (word.size() <= sizeof low) std::transform(word.begin(), word.end(), low, lower);
    if (!is_droppable_tail(word.size() <= sizeof low ? std::string_view(low, word.size()) : word)) break;
    end = word_begin;
  }
  std::u32string key;
  key.reserve(end);
  for (std::size_t k = 0; k < end; ++k)
    if (alnum(stem[k])) key.push_back(static_cast<char32_t>(lower(stem[k])));
  return key;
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

// Polynomial hashes of every prefix of one key (modulo 2^64), so that the
// hash of any substring costs two multiplications. Equal texts hash equal;
// a collision of unequal ones only adds a candidate the distance rejects.
class SubstringHashes {
 public:
  explicit SubstringHashes(const std::vector<uint64_t>& powers) : powers_(powers) {}
  void set(std::u32string_view s) {
    prefix_.resize(s.size() + 1);
    prefix_[0] = 0;
    for (std::size_t i = 0; i < s.size(); ++i) prefix_[i + 1] = prefix_[i] * kBase + s[i] + 1;
  }
  uint64_t of(std::size_t at, std::size_t len) const { return prefix_[at + len] - prefix_[at] * powers_[len]; }

  static constexpr uint64_t kBase = 0x9E3779B97F4A7C15ull;
  static std::vector<uint64_t> powers(std::size_t max_len) {
    std::vector<uint64_t> p(max_len + 1, 1);
    for (std::size_t i = 1; i <= max_len; ++i) p[i] = p[i - 1] * kBase;
    return p;
  }

 private:
  const std::vector<uint64_t>& powers_;
  std::vector<uint64_t> prefix_;
};

constexpr std::size_t kNoPiece = 0xFFF;

// What a key is filed under: its length, the limit the filing serves, one
// piece number (j is kNoPiece) or two, and the hashes of those pieces.
uint64_t entry_hash(std::size_t len, std::size_t limit, std::size_t i, std::size_t j, uint64_t hi, uint64_t hj) {
  const uint64_t where = (static_cast<uint64_t>(len) << 40) ^ (static_cast<uint64_t>(limit) << 24) ^
                         (static_cast<uint64_t>(i) << 12) ^ j;
  return mix(mix(mix(where) ^ hi) ^ hj);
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

// A multimap from entry hashes to key numbers, by the upper 31 bits of the
// hash: hashes sharing them share one run, which only adds candidates.
// Filled first, then frozen: the keys of one run lie side by side, after
// their count. Most lookups find nothing, so a bitmap of the runs present
// (small enough to stay in cache) answers those without touching a slot.
class PieceIndex {
 public:
  // Entries are the run id over the key number, so that one sort groups them.
  static uint64_t entry(uint64_t h, uint32_t key) { return uint64_t{id(h)} << 32 | key; }
  void add(const std::vector<uint64_t>& entries) { pending_.insert(pending_.end(), entries.begin(), entries.end()); }
  void freeze() {
    sort_by_run();
    pending_.erase(std::unique(pending_.begin(), pending_.end()), pending_.end());
    auto run_of = [&](std::size_t i) { return static_cast<uint32_t>(pending_[i] >> 32); };
    std::size_t distinct = 0;
    for (std::size_t i = 0; i < pending_.size(); ++i) distinct += i == 0 || run_of(i) != run_of(i - 1);
    std::size_t cap = 16;
    while (cap < 2 * distinct) cap <<= 1;
    slots_.assign(cap, Slot{});
    home_shift_ = 31 - std::min(31u, static_cast<unsigned>(std::countr_zero(cap)));
    const std::size_t bits = std::min(cap * 4, std::size_t{1} << 31);
    present_.assign(bits / 64, 0);
    present_shift_ = 31 - static_cast<unsigned>(std::countr_zero(bits));
    keys_.clear();
    keys_.reserve(pending_.size() + distinct);
    for (std::size_t i = 0; i < pending_.size();) {
      std::size_t j = i;
      while (j < pending_.size() && run_of(j) == run_of(i)) ++j;
      const uint32_t run_id = run_of(i);
      std::size_t at = home(run_id);
      while (slots_[at].tag != 0) at = (at + 1) & (cap - 1);
      slots_[at] = Slot{run_id + 1, static_cast<uint32_t>(keys_.size())};
      keys_.push_back(static_cast<uint32_t>(j - i));
      for (std::size_t k = i; k < j; ++k) keys_.push_back(static_cast<uint32_t>(pending_[k]));
      const uint32_t bit = run_id >> present_shift_;
      present_[bit >> 6] |= uint64_t{1} << (bit & 63);
      i = j;
    }
    pending_.clear();
    pending_.shrink_to_fit();
  }
  // The keys of one hash, side by side.
  std::pair<const uint32_t*, const uint32_t*> run(uint64_t h) const {
    if (!may_hold(h)) return {nullptr, nullptr};
    const uint32_t* r = find_run(h);
    if (!r) return {nullptr, nullptr};
    return {r + 1, r + 1 + *r};
  }

  // The same lookup in steps, so that many can be in flight at once: the
  // bitmap word, then the slot, then the run.
  const void* bit_address(uint64_t h) const { return &present_[(id(h) >> present_shift_) >> 6]; }
  bool may_hold(uint64_t h) const {
    const uint32_t bit = id(h) >> present_shift_;
    return ((present_[bit >> 6] >> (bit & 63)) & 1) != 0;
  }
  const void* slot_address(uint64_t h) const { return &slots_[home(id(h))]; }
  // The run's count followed by its keys, or null.
  const uint32_t* find_run(uint64_t h) const {
    const uint32_t run_id = id(h);
    for (std::size_t at = home(run_id);; at = (at + 1) & (slots_.size() - 1)) {
      const Slot& s = slots_[at];
      if (s.tag == 0) return nullptr;
      if (s.tag == run_id + 1) return keys_.data() + s.at;
    }
  }

 private:
  static uint32_t id(uint64_t h) { return static_cast<uint32_t>(h >> 33); }
  // A run's first slot, from the id's upper bits: runs are placed in id
  // order, so placing them walks the slots from first to last.
  std::size_t home(uint32_t run_id) const { return (run_id >> home_shift_) & (slots_.size() - 1); }

  // A stable radix sort on the run ids (the upper half): keys are added in
  // ascending order, so each run's keys stay ascending.
  void sort_by_run() {
    constexpr unsigned kDigit = 11;
    std::vector<uint64_t> other(pending_.size());
    std::vector<std::size_t> start(std::size_t{1} << kDigit);
    for (unsigned shift = 32; shift < 64; shift += kDigit) {
      std::fill(start.begin(), start.end(), 0);
      for (uint64_t e : pending_) ++start[(e >> shift) & ((1u << kDigit) - 1)];
      std::size_t at = 0;
      for (std::size_t& s : start) at += std::exchange(s, at);
      for (uint64_t e : pending_) other[start[(e >> shift) & ((1u << kDigit) - 1)]++] = e;
      pending_.swap(other);
    }
  }
  struct Slot {
    uint32_t tag = 0;  // the run's id + 1; 0 when empty
    uint32_t at = 0;   // where the run's count is in keys_
  };
  std::vector<uint64_t> pending_;
  std::vector<Slot> slots_;
  std::vector<uint64_t> present_;
  unsigned present_shift_ = 0;
  unsigned home_shift_ = 0;
  std::vector<uint32_t> keys_;
};

// Up to this limit a key is filed under every pair of its t + 2 pieces: at
// least two pieces are untouched by t edits, so a similar key holds some
// pair of them unchanged, each shifted by little. A pair of pieces is far
// more telling than one when names are made of a few common words. Above
// it (keys of 25 and more characters) the number of pairs and shifts grows
// too fast, and keys are filed under single pieces instead.
constexpr std::size_t kPairLimit = 4;

// Pieces per key in single-piece filing: with t + 2 pieces at least two are
// left untouched by t edits, which filters far better than one; one mask
// word holds which pieces were found.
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

// The shifts d at which a piece left untouched by at most `t` edits can sit
// when the longer key is `delta` longer: |d| + |delta - d| <= t.
std::pair<std::ptrdiff_t, std::ptrdiff_t> shift_range(std::ptrdiff_t delta, std::ptrdiff_t t) {
  const std::ptrdiff_t lo = (delta - t) >= 0 ? (delta - t + 1) / 2 : -((t - delta) / 2);
  return {lo, (delta + t) / 2};
}

// How often the characters of a key occur, counted in 32 classes (a hash
// of the character) and capped at 255. Every character one key has more
// often than the other needs an edit of its own, and merging characters
// into classes only hides differences, so the larger of the two one-sided
// differences is a lower bound of the distance.
struct alignas(32) CharCounts {
  std::array<uint8_t, 32> n{};
};

CharCounts char_counts(std::u32string_view key) {
  CharCounts c;
  for (char32_t ch : key) {
    uint8_t& k = c.n[static_cast<uint32_t>(ch) * 2654435761u >> 27];
    if (k < 255) ++k;
  }
  return c;
}

bool counts_within(const CharCounts& a, const CharCounts& b, std::size_t limit) {
  std::size_t more = 0, fewer = 0;
#ifdef __SSE2__
  // Counts are bytes: saturating differences summed per half.
  for (std::size_t half = 0; half < 32; half += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.n.data() + half));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.n.data() + half));
    const __m128i m = _mm_sad_epu8(_mm_subs_epu8(x, y), _mm_setzero_si128());
    const __m128i f = _mm_sad_epu8(_mm_subs_epu8(y, x), _mm_setzero_si128());
    more += static_cast<std::size_t>(_mm_cvtsi128_si32(m)) + static_cast<std::size_t>(_mm_extract_epi16(m, 4));
    fewer += static_cast<std::size_t>(_mm_cvtsi128_si32(f)) + static_cast<std::size_t>(_mm_extract_epi16(f, 4));
  }
#else
  for (std::size_t k = 0; k < 32; ++k) {
    const int d = static_cast<int>(a.n[k]) - static_cast<int>(b.n[k]);
    if (d > 0) more += static_cast<std::size_t>(d);
    else fewer += static_cast<std::size_t>(-d);
  }
#endif
  return more <= limit && fewer <= limit;
}

// Edit distance of one key against many, a column of the distance table
// per word operation (bit-parallel, after Myers and Hyyrö); for keys of up
// to 64 scalar values.
class DistanceFrom {
 public:
  static constexpr std::size_t kMaxLength = 64;
  void set(std::u32string_view pattern) {
    ascii_.fill(0);
    other_.clear();
    length_ = pattern.size();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
      const char32_t c = pattern[i];
      if (c < 128) {
        ascii_[c] |= uint64_t{1} << i;
        continue;
      }
      auto it = std::find_if(other_.begin(), other_.end(), [&](const auto& e) { return e.first == c; });
      if (it == other_.end()) other_.emplace_back(c, uint64_t{1} << i);
      else it->second |= uint64_t{1} << i;
    }
  }
  // The distance, or something above `limit` once it must exceed it.
  std::size_t within(std::u32string_view text, std::size_t limit) const {
    if (length_ == 0) return text.size();
    const uint64_t last = uint64_t{1} << (length_ - 1);
    uint64_t pv = ~uint64_t{0}, mv = 0;
    std::size_t score = length_;
    for (std::size_t j = 0; j < text.size(); ++j) {
      const uint64_t eq = match(text[j]);
      const uint64_t xv = eq | mv;
      const uint64_t xh = (((eq & pv) + pv) ^ pv) | eq;
      uint64_t ph = mv | ~(xh | pv);
      uint64_t mh = pv & xh;
      if (ph & last) ++score;
      else if (mh & last) --score;
      // The rest of the text lowers the score by at most one a character.
      if (score > limit + (text.size() - j - 1)) return limit + 1;
      ph = (ph << 1) | 1;
      mh <<= 1;
      pv = mh | ~(xv | ph);
      mv = ph & xv;
    }
    return score;
  }

 private:
  uint64_t match(char32_t c) const {
    if (c < 128) return ascii_[c];
    for (const auto& [k, m] : other_)
      if (k == c) return m;
    return 0;
  }
  std::array<uint64_t, 128> ascii_{};
  std::vector<std::pair<char32_t, uint64_t>> other_;
  std::size_t length_ = 0;
};

using KeyPairs = std::vector<std::pair<std::size_t, std::size_t>>;

// One run of similar_key_pairs. Keys are numbered internally in order of
// length, then text: keys probed one after another then look at the same
// part of the index, and candidates sharing a piece lie close in memory.
class SimilarPairs {
 public:
  explicit SimilarPairs(const std::vector<const std::u32string*>& keys) : n_(keys.size()) {
    order_.resize(n_);
    std::iota(order_.begin(), order_.end(), uint32_t{0});
    std::sort(order_.begin(), order_.end(), [&](uint32_t a, uint32_t b) {
      if (keys[a]->size() != keys[b]->size()) return keys[a]->size() < keys[b]->size();
      return *keys[a] < *keys[b];
    });
    key_.resize(n_);
    counts_.resize(n_);
    for (std::size_t k = 0; k < n_; ++k) {
      key_[k] = *keys[order_[k]];
      counts_[k] = char_counts(key_[k]);
    }
    const std::size_t max_len = n_ == 0 ? 0 : key_.back().size();
    first_of_length_.assign(max_len + 2, static_cast<uint32_t>(n_));
    for (std::size_t k = n_; k-- > 0;) first_of_length_[key_[k].size()] = static_cast<uint32_t>(k);
    for (std::size_t l = max_len; l-- > 0;) first_of_length_[l] = std::min(first_of_length_[l], first_of_length_[l + 1]);
    powers_ = SubstringHashes::powers(max_len);
    limit_of_.resize(max_len + 1);
    std::vector<std::vector<std::size_t>> meeting(max_len + 1);
    for (std::size_t l = 1; l <= max_len; ++l) {
      limit_of_[l] = max_similar_distance(l);
      meeting[l] = limits_meeting(l);
      for (std::size_t t : meeting[l]) singles_ = singles_ || t > kPairLimit;
    }
    // Filing runs on several threads too, each range of keys into its own
    // list; the lists are joined in key order.
    std::vector<std::vector<uint64_t>> filed(chunks());
    sync::OrderedWork work(chunks(), [&](std::size_t c) {
      SubstringHashes h(powers_);
      const auto [first, last] = chunk(c);
      for (std::size_t r = first; r < last; ++r) {
        const std::size_t l = key_[r].size();
        if (l == 0) continue;
        h.set(key_[r]);
        const auto no = static_cast<uint32_t>(r);
        for (std::size_t t : meeting[l]) {
          const std::size_t count = t <= kPairLimit ? t + 2 : piece_count(t);
          for (std::size_t i = 0; i < count; ++i) {
            const auto [ai, li] = piece_span(l, count, i);
            if (t > kPairLimit) {
              filed[c].push_back(PieceIndex::entry(entry_hash(l, t, i, kNoPiece, h.of(ai, li), 0), no));
              continue;
            }
            for (std::size_t j = i + 1; j < count; ++j) {
              const auto [aj, lj] = piece_span(l, count, j);
              filed[c].push_back(PieceIndex::entry(entry_hash(l, t, i, j, h.of(ai, li), h.of(aj, lj)), no));
            }
          }
        }
      }
    });
    for (std::size_t c = 0; c < filed.size(); ++c) {
      work.await(c);
      index_.add(filed[c]);
      std::vector<uint64_t>().swap(filed[c]);
    }
    index_.freeze();
  }

  // Probing and filing are split into this many ranges of keys.
  std::size_t chunks() const { return n_ < 4096 ? 1 : std::min<std::size_t>(32, n_ / 1024); }
  std::pair<std::size_t, std::size_t> chunk(std::size_t c) const {
    return {n_ * c / chunks(), n_ * (c + 1) / chunks()};
  }

  KeyPairs run() {
    // Probing is split into ranges of keys, done on several threads at once;
    // the pairs are sorted at the end, so the result does not depend on it.
    std::vector<KeyPairs> found(chunks());
    sync::OrderedWork work(chunks(), [&](std::size_t c) {
      Scratch w(n_, singles_, powers_);
      const auto [first, last] = chunk(c);
      for (std::size_t s = first; s < last; ++s) probe(s, w, found[c]);
    });
    KeyPairs pairs;
    for (std::size_t c = 0; c < found.size(); ++c) {
      work.await(c);
      pairs.insert(pairs.end(), found[c].begin(), found[c].end());
    }
    std::sort(pairs.begin(), pairs.end());
    return pairs;
  }

 private:
  struct Run {
    const uint32_t* begin;
    const uint32_t* end;
  };
  struct Lookup {
    uint64_t hash;
    uint32_t length;  // of the keys looked for
  };
  struct FoundRun {
    const uint32_t* run;  // count, then keys
    uint32_t length;
  };
  struct Scratch {
    Scratch(std::size_t n, bool singles, const std::vector<uint64_t>& powers)
        : seen(n, kUnseen), found_pieces(singles ? n : 0, 0), hashes(powers) {}
    static constexpr uint32_t kUnseen = static_cast<uint32_t>(-1);
    std::vector<uint32_t> seen;  // the probing key that last took a key as candidate
    std::vector<uint64_t> found_pieces;
    std::vector<uint32_t> candidates;
    std::vector<Run> runs;
    std::vector<Lookup> lookups;
    std::vector<FoundRun> runs_found;
    std::vector<std::size_t> skipped;
    SubstringHashes hashes;
    DistanceFrom distance;
  };

  // Takes key r as a candidate of s once, if it is of length l (keys are
  // numbered by length). Each pair is found from one side only: the longer
  // key, or the later of two keys of equal length.
  bool take(std::size_t s, uint32_t r, std::size_t l, std::size_t L, Scratch& w) const {
    if (r == s || r < first_of_length_[l] || r >= first_of_length_[l + 1] || (l == L && r > s)) return false;
    if (w.seen[r] == s) return true;
    w.seen[r] = static_cast<uint32_t>(s);
    w.candidates.push_back(r);
    if (!w.found_pieces.empty()) w.found_pieces[r] = 0;
    return true;
  }

  void probe(std::size_t s, Scratch& w, KeyPairs& out) const {
    const std::size_t L = key_[s].size();
    const std::size_t t = L == 0 ? 0 : limit_of_[L];
    if (t == 0) return;  // only equal keys, which are not distinct
    w.hashes.set(key_[s]);
    w.candidates.clear();
    if (t <= kPairLimit) probe_pairs(s, L, t, w);
    else probe_pieces(s, L, t, w);
    const bool bit_parallel = L <= DistanceFrom::kMaxLength;
    bool distance_set = false;
    for (uint32_t r : w.candidates) {
      if (!counts_within(counts_[r], counts_[s], t)) continue;
      if (bit_parallel && !distance_set) {
        w.distance.set(key_[s]);
        distance_set = true;
      }
      const std::size_t d = bit_parallel ? w.distance.within(key_[r], t) : bounded_levenshtein(key_[r], key_[s], t);
      if (d <= t) out.emplace_back(std::min(order_[r], order_[s]), std::max(order_[r], order_[s]));
    }
  }

  // Pairs of pieces of every possible shorter or equal key, at the shifts
  // that t edits allow. Each edit lies in one piece (an insertion in the
  // piece to its left), and i and j are taken to be the first two pieces
  // without one: every piece before i holds an edit, and the edits there
  // shift piece i by di; every piece between holds one, and those edits
  // shift piece j by dj - di more; the edits after j make up delta - dj.
  void probe_pairs(std::size_t s, std::size_t L, std::size_t t, Scratch& w) const {
    const auto tt = static_cast<std::ptrdiff_t>(t);
    const auto LL = static_cast<std::ptrdiff_t>(L);
    const std::size_t count = t + 2;
    w.lookups.clear();
    for (std::size_t l = L - t; l <= L; ++l) {
      if (l == 0) continue;
      const auto delta = static_cast<std::ptrdiff_t>(L - l);
      const auto [d_lo, d_hi] = shift_range(delta, tt);
      for (std::size_t i = 0; i < count; ++i) {
        const auto [ai, li] = piece_span(l, count, i);
        for (std::ptrdiff_t di = d_lo; di <= d_hi; ++di) {
          const std::ptrdiff_t qi = static_cast<std::ptrdiff_t>(ai) + di;
          if (qi < 0 || qi + static_cast<std::ptrdiff_t>(li) > LL) continue;
          const uint64_t hi = w.hashes.of(static_cast<std::size_t>(qi), li);
          const std::ptrdiff_t before = std::max(static_cast<std::ptrdiff_t>(i), di < 0 ? -di : di);
          if (before + (delta > di ? delta - di : di - delta) > tt) continue;
          for (std::size_t j = i + 1; j < count; ++j) {
            const auto [aj, lj] = piece_span(l, count, j);
            for (std::ptrdiff_t dj = d_lo; dj <= d_hi; ++dj) {
              const std::ptrdiff_t between =
                  std::max(static_cast<std::ptrdiff_t>(j - i - 1), dj > di ? dj - di : di - dj);
              const std::ptrdiff_t after = delta > dj ? delta - dj : dj - delta;
              if (before + between + after > tt) continue;
              const std::ptrdiff_t qj = static_cast<std::ptrdiff_t>(aj) + dj;
              if (qj < 0 || qj + static_cast<std::ptrdiff_t>(lj) > LL) continue;
              w.lookups.push_back({entry_hash(l, t, i, j, hi, w.hashes.of(static_cast<std::size_t>(qj), lj)),
                                   static_cast<uint32_t>(l)});
            }
          }
        }
      }
    }
    // Memory waits dominate: every step of all lookups is started before
    // the first result is used.
    for (const Lookup& k : w.lookups) __builtin_prefetch(index_.bit_address(k.hash));
    std::size_t kept = 0;
    for (const Lookup& k : w.lookups)
      if (index_.may_hold(k.hash)) {
        __builtin_prefetch(index_.slot_address(k.hash));
        w.lookups[kept++] = k;
      }
    w.runs_found.clear();
    for (std::size_t k = 0; k < kept; ++k)
      if (const uint32_t* r = index_.find_run(w.lookups[k].hash)) {
        __builtin_prefetch(r);
        w.runs_found.push_back({r, w.lookups[k].length});
      }
    for (const auto& [r, l] : w.runs_found)
      for (const uint32_t *p = r + 1, *e = r + 1 + *r; p != e; ++p) take(s, *p, l, L, w);
  }

  // Single pieces: a candidate must hold one of the walked pieces, and
  // when two pieces are untouched it must hold the one not walked too.
  void probe_pieces(std::size_t s, std::size_t L, std::size_t t, Scratch& w) const {
    const std::u32string_view key = key_[s];
    const std::size_t count = piece_count(t);
    // Pieces that no edit can reach: two, or one for very long keys.
    const bool two_needed = count - t >= 2;
    const auto tt = static_cast<std::ptrdiff_t>(t);
    const auto LL = static_cast<std::ptrdiff_t>(L);
    w.skipped.assign(t + 1, count);  // per candidate length l - (L - t): the piece not looked up
    for (std::size_t l = L - t; l <= L; ++l) {
      if (l == 0) continue;
      const auto [d_lo, d_hi] = shift_range(static_cast<std::ptrdiff_t>(L - l), tt);
      const auto shifts = static_cast<std::size_t>(d_hi - d_lo + 1);
      w.runs.assign(count * shifts, Run{nullptr, nullptr});
      std::size_t heaviest = count, heaviest_size = 0;
      for (std::size_t i = 0; i < count; ++i) {
        const auto [at, len] = piece_span(l, count, i);
        std::size_t size = 0;
        for (std::ptrdiff_t d = d_lo; d <= d_hi; ++d) {
          const std::ptrdiff_t q = static_cast<std::ptrdiff_t>(at) + d;
          if (q < 0 || q + static_cast<std::ptrdiff_t>(len) > LL) continue;
          const auto [b, e] =
              index_.run(entry_hash(l, t, i, kNoPiece, w.hashes.of(static_cast<std::size_t>(q), len), 0));
          w.runs[i * shifts + static_cast<std::size_t>(d - d_lo)] = Run{b, e};
          size += static_cast<std::size_t>(e - b);
        }
        if (size > heaviest_size) heaviest = i, heaviest_size = size;
      }
      // With two untouched pieces, one of them is among the others: the
      // piece with the most keys is not walked, only tested for the
      // candidates the others found.
      if (two_needed) w.skipped[L - l] = heaviest;
      for (std::size_t i = 0; i < count; ++i) {
        if (i == w.skipped[L - l]) continue;
        for (std::size_t k = 0; k < shifts; ++k)
          for (const uint32_t* p = w.runs[i * shifts + k].begin; p != w.runs[i * shifts + k].end; ++p)
            if (take(s, *p, l, L, w)) w.found_pieces[*p] |= uint64_t{1} << i;
      }
    }
    if (!two_needed) return;
    // One piece found: the pair still needs the skipped one, in place.
    std::erase_if(w.candidates, [&](uint32_t r) {
      const uint64_t found = w.found_pieces[r];
      if ((found & (found - 1)) != 0) return false;
      const std::u32string_view other = key_[r];
      const std::size_t l = other.size();
      const std::size_t i = w.skipped[L - l];
      if (i == count) return true;
      const auto [d_lo, d_hi] = shift_range(static_cast<std::ptrdiff_t>(L - l), tt);
      const auto [at, len] = piece_span(l, count, i);
      const std::u32string_view piece = other.substr(at, len);
      for (std::ptrdiff_t d = d_lo; d <= d_hi; ++d) {
        const std::ptrdiff_t q = static_cast<std::ptrdiff_t>(at) + d;
        if (q < 0 || q + static_cast<std::ptrdiff_t>(len) > LL) continue;
        if (key.substr(static_cast<std::size_t>(q), len) == piece) return false;
      }
      return true;
    });
  }

  std::size_t n_;
  std::vector<uint32_t> order_;  // internal number -> the caller's index
  std::vector<std::u32string_view> key_;
  std::vector<uint32_t> first_of_length_;  // by length: the first key at least that long
  std::vector<CharCounts> counts_;
  std::vector<uint64_t> powers_;
  std::vector<std::size_t> limit_of_;  // max_similar_distance by length
  bool singles_ = false;
  PieceIndex index_;
};

}  // namespace

std::vector<std::pair<std::size_t, std::size_t>> similar_key_pairs(const std::vector<const std::u32string*>& keys) {
  if (keys.size() < 2) return {};
  return SimilarPairs(keys).run();
}

}  // namespace lk::duplicate
