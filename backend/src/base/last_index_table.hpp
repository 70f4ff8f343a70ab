#pragma once
// An open-addressing table over the texts of a list (ids, paths): for each
// distinct text, the last index of the list that holds it. Slots are a flat
// array of small records, so a lookup costs about one cache miss, and the
// texts are read where they are (through `key_of`), never copied. Built once
// for a list that does not change while the table is in use.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace lk {

class LastIndexTable {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  // `key_of(i)` gives the text of index i, for i in [0, n).
  template <class KeyOf>
  LastIndexTable(std::size_t n, KeyOf key_of) : slot_of_(n) {
    std::size_t cap = 16;
    while (cap < 2 * n) cap <<= 1;
    table_.resize(cap);
    Ahead<KeyOf> ahead(n, key_of, *this);
    for (std::size_t i = 0; i < n; ++i) {
      const std::string_view key = key_of(i);
      const std::size_t full = ahead.next(i);
      const auto h = static_cast<std::uint32_t>(full >> 32);
      std::size_t at = full & (cap - 1);
      while (table_[at].index != kEmpty && !(table_[at].hash == h && key_of(table_[at].index) == key))
        at = (at + 1) & (cap - 1);
      table_[at].hash = h;
      table_[at].index = static_cast<std::uint32_t>(i);  // later indices win
      slot_of_[i] = static_cast<std::uint32_t>(at);
    }
  }

  // The slot of index i's text: indices with equal texts share one.
  std::size_t slot_of(std::size_t i) const { return slot_of_[i]; }
  // One more than the largest slot number.
  std::size_t slots() const { return table_.size(); }
  // The last index whose text is the one of `slot`.
  std::size_t last_in(std::size_t slot) const { return table_[slot].index; }
  // find() for the texts `query_of(q)`, q in [0, count), in order: calls
  // `found(q, index, slot)` with npos for a text not held (slot then
  // undefined). Faster than one find() after another on large tables.
  template <class QueryOf, class KeyOf, class Found>
  void find_each(std::size_t count, QueryOf query_of, KeyOf key_of, Found found) const {
    Ahead<QueryOf> ahead(count, query_of, *this);
    for (std::size_t q = 0; q < count; ++q) {
      std::size_t slot = 0;
      const std::size_t index = find_hashed(query_of(q), ahead.next(q), key_of, &slot);
      found(q, index, slot);
    }
  }

  // The last index holding `key`, or npos.
  template <class KeyOf>
  std::size_t find(std::string_view key, KeyOf key_of, std::size_t* slot = nullptr) const {
    return find_hashed(key, hash(key), key_of, slot);
  }

 private:
  template <class KeyOf>
  std::size_t find_hashed(std::string_view key, std::size_t full, KeyOf key_of, std::size_t* slot) const {
    const auto h = static_cast<std::uint32_t>(full >> 32);
    const std::size_t mask = table_.size() - 1;
    for (std::size_t at = full & mask; table_[at].index != kEmpty; at = (at + 1) & mask) {
      if (table_[at].hash == h && key_of(table_[at].index) == key) {
        if (slot) *slot = at;
        return table_[at].index;
      }
    }
    return npos;
  }

  static constexpr std::uint32_t kEmpty = static_cast<std::uint32_t>(-1);
  struct Slot {
    std::uint32_t hash = 0;  // high bits of the hash, to skip most text compares
    std::uint32_t index = kEmpty;
  };
  static std::size_t hash(std::string_view key) { return std::hash<std::string_view>{}(key); }

  // Hashes a few texts ahead of their use and prefetches their first slots,
  // so that the slot reads of a large table overlap instead of waiting one
  // after another.
  template <class KeyOf>
  class Ahead {
   public:
    static constexpr std::size_t kDistance = 8;
    Ahead(std::size_t n, const KeyOf& key_of, const LastIndexTable& t)
        : n_(n), mask_(t.table_.size() - 1), slots_(t.table_.data()), key_of_(key_of) {
      for (std::size_t i = 0; i < n && i < kDistance; ++i) load(i);
    }
    // The hash of text i; call with i = 0, 1, 2, ...
    std::size_t next(std::size_t i) {
      const std::size_t full = ring_[i % kDistance];
      if (i + kDistance < n_) load(i + kDistance);
      return full;
    }

   private:
    void load(std::size_t i) {
      const std::size_t full = hash(key_of_(i));
      ring_[i % kDistance] = full;
      __builtin_prefetch(slots_ + (full & mask_));
    }
    std::size_t n_;
    std::size_t mask_;
    const Slot* slots_;
    const KeyOf& key_of_;
    std::size_t ring_[kDistance] = {};
  };

  std::vector<Slot> table_;
  std::vector<std::uint32_t> slot_of_;
};

}  // namespace lk
