/*
 * Compares all pairs of items under the enabled rules and returns the connected components of the
 * resulting links as sorted groups. Cost grows with the square of the input, so it suits
 * test-sized lists.
 */
#pragma once
// The pairwise definition of duplicate groups, written as plainly as
// possible: every pair tested, links recorded, the stack walk, then the two
// stable sorts. The fast finder must agree with it on every input.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "agents/duplicate/finder.hpp"
#include "agents/duplicate/name_key.hpp"

namespace lk::duplicate::reference {

// Keeps a single row of the edit table; `diag` saves the value up and to the left before it is
// overwritten. For "ab" and "b" the row goes 0 1, then 1 1, then 2 1, giving distance 1.
inline std::size_t levenshtein(const std::u32string& a, const std::u32string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diag = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t up = row[j];
      row[j] = std::min({up + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0u : 1u)});
      diag = up;
    }
  }
  return row[b.size()];
}

// Lengths count Unicode scalars, not bytes. One edit in five characters gives 1 - 1/5 = 0.8 and
// passes; one in four gives 0.75 and fails. An empty stem matches nothing, not even another empty
// one.
inline bool similar_names(std::string_view x, std::string_view y) {
  const std::u32string a = to_scalars(duplicate_name_stem(x));
  const std::u32string b = to_scalars(duplicate_name_stem(y));
  if (a.empty() || b.empty()) return false;
  if (a == b) return true;
  const double longer = static_cast<double>(std::max(a.size(), b.size()));
  return 1.0 - static_cast<double>(levenshtein(a, b)) / longer >= 0.8;
}

// Folds only A to Z; other bytes must match exactly.
inline bool ascii_ieq(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto low = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i)
    if (low(a[i]) != low(b[i])) return false;
  return true;
}

// Two missing values do not count as equal, so an unknown property never links a pair.
template <class T>
bool both_equal(const std::optional<T>& a, const std::optional<T>& b) {
  return a && b && *a == *b;
}

// Every enabled rule must hold. With none enabled this would return true for any pair, which is
// why find_groups returns early in that case.
inline bool linked(const DuplicateFacts& a, const DuplicateFacts& b, const Rules& r) {
  if (r.same_file_size && a.file_size != b.file_size) return false;
  if (r.same_file_type && !ascii_ieq(a.file_type, b.file_type)) return false;
  if (r.same_frames && !both_equal(a.frame_count, b.frame_count)) return false;
  if (r.same_dimensions && !(both_equal(a.width, b.width) && both_equal(a.height, b.height))) return false;
  if (r.same_length && !both_equal(a.duration_ms, b.duration_ms)) return false;
  if (r.same_fps) {
    if (!a.frame_count || !b.frame_count || !a.duration_ms || !b.duration_ms) return false;
    // A zero duration has no frame rate and would divide by zero below.
    if (*a.duration_ms == 0 || *b.duration_ms == 0) return false;
    const double fa = static_cast<double>(*a.frame_count) * 1000.0 / static_cast<double>(*a.duration_ms);
    const double fb = static_cast<double>(*b.frame_count) * 1000.0 / static_cast<double>(*b.duration_ms);
    // 10 frames in 1000 ms and 20 in 2000 ms both give 10 fps and match.
    if (std::fabs(fa - fb) > 0.01) return false;
  }
  if (r.similar_file_name && !similar_names(a.file_name, b.file_name)) return false;
  return true;
}

inline std::vector<IndexGroup> find_groups(std::span<const DuplicateFacts> c, const Rules& r) {
  if (!r.any()) return {};
  const std::size_t n = c.size();
  std::vector<std::vector<std::size_t>> links(n);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j) {
      // Entries sharing an id or path are never linked directly, though a third item linked to
      // both can still bring them into one group.
      if (c[i].id == c[j].id || c[i].file_path == c[j].file_path) continue;
      if (!linked(c[i], c[j], r)) continue;
      links[i].push_back(j);
      links[j].push_back(i);
    }
  std::vector<bool> visited(n, false);
  std::vector<IndexGroup> groups;
  for (std::size_t s = 0; s < n; ++s) {
    // An item without links forms no group, so each group has at least two members.
    if (visited[s] || links[s].empty()) continue;
    visited[s] = true;
    std::vector<std::size_t> stack{s};
    IndexGroup g;
    while (!stack.empty()) {
      const std::size_t u = stack.back();
      stack.pop_back();
      g.members.push_back(u);
      for (std::size_t v : links[u])
        if (!visited[v]) {
          // Marked when pushed, not when popped, so an item reachable by several links enters the
          // stack once.
          visited[v] = true;
          stack.push_back(v);
        }
    }
    // Members that compare equal keep the order of the stack walk.
    std::stable_sort(g.members.begin(), g.members.end(),
                     [&](std::size_t a, std::size_t b) { return compare_duplicate_members(c[a], c[b]); });
    // Built after sorting, as the id depends on member order: "a" then "b" gives "a:b".
    for (std::size_t k = 0; k < g.members.size(); ++k) {
      if (k) g.id += ":";
      g.id += c[g.members[k]].id;
    }
    groups.push_back(std::move(g));
  }
  std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  return groups;
}

}  // namespace lk::duplicate::reference
