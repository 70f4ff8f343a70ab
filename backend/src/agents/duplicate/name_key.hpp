#pragma once
// Name keys of the duplicate finder and their similarity: the file name's
// stem split into alphanumeric words, lower-cased, with trailing "copy",
// "duplicate" and number words dropped; two keys are similar when their
// Levenshtein distance over Unicode scalar values is small against the
// longer key's length.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lk::duplicate {

// The name key of a file name; empty when no word is left.
std::string duplicate_name_stem(std::string_view file_name);

// The Unicode scalar values of a UTF-8 text (malformed bytes as U+FFFD).
std::u32string to_scalars(std::string_view text);

// to_scalars(duplicate_name_stem(file_name)), made straight from the name
// when its stem is ASCII (a text for each word only otherwise).
std::u32string name_key_scalars(std::string_view file_name);

// The largest distance at which two keys, the longer of which has `longer`
// scalar values, still count as similar: the largest d with
// 1.0 - d / longer >= 0.8 in double precision.
std::size_t max_similar_distance(std::size_t longer);

// Levenshtein distance, or `limit` + 1 as soon as it is known to exceed
// `limit`. Works in a band of width 2 * limit + 1, one row at a time.
std::size_t bounded_levenshtein(std::u32string_view a, std::u32string_view b, std::size_t limit);

// Whether two name keys are similar: neither empty, and equal or within
// max_similar_distance of the longer length.
bool name_keys_similar(std::u32string_view a, std::u32string_view b);

// Every unordered pair {a, b} of distinct keys (a < b as indices) that are
// similar, in ascending order, by a partition filter: when a key is within
// distance t of a longer or equal key, at least two of t + 2 even pieces of
// it occur in the other key unchanged, shifted by little. Keys are filed
// under pairs of their pieces (under single pieces past four edits), so
// only keys sharing such pieces are compared, with the exact distance. The
// keys must be distinct; empty keys pair with nothing. Large sets are
// probed on several threads; the result does not depend on it.
std::vector<std::pair<std::size_t, std::size_t>> similar_key_pairs(const std::vector<const std::u32string*>& keys);

}  // namespace lk::duplicate
