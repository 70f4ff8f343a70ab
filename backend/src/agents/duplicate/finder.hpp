#pragma once
// The duplicate finder. Two candidates are linked when their ids differ,
// their paths differ and every enabled rule holds for them; every connected
// set of linked candidates is a group. The finder never compares all pairs:
// candidates that can link share the values of all enabled equality rules
// (buckets), within a bucket equal name keys form cells, frame rates within
// 0.01 are contiguous once a cell is sorted by rate, and only key-length-
// compatible cells are tested for similar names. The groups, their member
// order and their order are exactly those of the pairwise walk: the walk is
// replayed on this structure, each step asking only for the not yet visited
// neighbours of one candidate.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agents/store/records/duplicate_rules.hpp"

namespace lk::duplicate {

// The seven rules, with the defaults of a new library: the settings' own
// record.
using Rules = store::DuplicateRules;

// What the finder reads of one candidate. `id` must be the item's id as
// hyphenated lower-case UUID text: group ids are made of it, and its byte
// equality is id equality.
struct DuplicateFacts {
  std::string_view id;
  std::string_view file_path;
  std::string_view file_name;
  std::string_view file_type;
  int64_t file_size = 0;
  std::optional<uint32_t> width;
  std::optional<uint32_t> height;
  std::optional<uint32_t> frame_count;
  std::optional<uint32_t> duration_ms;
};

// Frame rate as the rules compare it.
inline double frame_rate(uint32_t frame_count, uint32_t duration_ms) {
  return static_cast<double>(frame_count) * 1000.0 / static_cast<double>(duration_ms);
}

// One group: the member ids joined with ":" and the candidate indices, both
// in member order.
struct IndexGroup {
  std::string id;
  std::vector<std::size_t> members;
};

// The groups of the candidates under the rules, in group order.
std::vector<IndexGroup> find_duplicate_index_groups(std::span<const DuplicateFacts> candidates, const Rules& rules);

// Member order: file name lower-cased (full mapping) by bytes, then path by
// bytes. Exposed for the tests' reference walk.
bool compare_duplicate_members(const DuplicateFacts& a, const DuplicateFacts& b);

}  // namespace lk::duplicate
