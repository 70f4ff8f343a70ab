#include "agents/duplicate/finder.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <tuple>

#include "agents/duplicate/name_key.hpp"
#include "sync/ordered_work.hpp"
#include "text/text.hpp"

namespace lk::duplicate {

namespace {

constexpr double kFpsTolerance = 0.01;
// Names a part of a large library's name keys holds.
constexpr std::size_t kKeyPartItems = 4096;
// Groups a part of a large library's ordering of members holds.
constexpr std::size_t kGroupPartItems = 64;

bool fps_close(double a, double b) { return std::fabs(a - b) <= kFpsTolerance; }

// `lower` (lower-case already) and `text` are equal ignoring ASCII case.
bool ascii_iequal(std::string_view lower, std::string_view text) {
  if (lower.size() != text.size()) return false;
  for (std::size_t k = 0; k < text.size(); ++k) {
    const char c = text[k];
    if (lower[k] != (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c)) return false;
  }
  return true;
}

// The state of one run.
class Finder {
 public:
  Finder(std::span<const DuplicateFacts> c, const Rules& r) : c_(c), r_(r) {}

  std::vector<IndexGroup> run() {
    if (!r_.any() || c_.empty()) return {};
    select_eligible();
    build_cells();
    if (r_.similar_file_name) link_similar_cells();
    return walk();
  }

 private:
  // An item lacking a value an enabled rule needs can link to nothing.
  bool eligible(const DuplicateFacts& f) const {
    if (r_.same_frames && !f.frame_count) return false;
    if (r_.same_dimensions && (!f.width || !f.height)) return false;
    if (r_.same_length && !f.duration_ms) return false;
    if (r_.same_fps && (!f.frame_count || !f.duration_ms || *f.duration_ms == 0)) return false;
    return true;
  }

  void select_eligible() {
    const std::size_t n = c_.size();
    cell_of_.assign(n, kNone);
    fps_.assign(r_.same_fps ? n : 0, 0.0);
    if (r_.similar_file_name) {
      key_.resize(n);
      key_hash_.assign(n, 0);
      // Each name on its own: a large library's in parts on several threads.
      sync::run_in_parts(n, kKeyPartItems, [&](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
          if (eligible(c_[i])) {
            key_[i] = name_key_scalars(c_[i].file_name);
            key_hash_[i] = std::hash<std::u32string_view>{}(key_[i]);
          }
        return true;
      });
    }
    eligible_.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      const DuplicateFacts& f = c_[i];
      if (!eligible(f)) continue;
      if (r_.similar_file_name && key_[i].empty()) continue;
      if (r_.same_fps) fps_[i] = frame_rate(*f.frame_count, *f.duration_ms);
      eligible_.push_back(i);
    }
    if (r_.similar_file_name) number_keys();
    if (r_.same_file_type) number_types();
  }

  // Each distinct file type's rank among them (lower-cased), for the same
  // reason: a library has a handful of types, so each item's is found among
  // them without a text of its own.
  void number_types() {
    // The distinct types as they come, then their ranks in text order.
    std::vector<std::string> types;
    type_no_.assign(c_.size(), 0);
    for (const std::size_t i : eligible_) {
      const std::string_view type = c_[i].file_type;
      auto at = std::find_if(types.begin(), types.end(), [&](const std::string& t) { return ascii_iequal(t, type); });
      if (at == types.end()) at = types.insert(types.end(), text::ascii_lower(type));
      type_no_[i] = static_cast<uint32_t>(at - types.begin());
    }
    std::vector<uint32_t> by_text(types.size());
    std::iota(by_text.begin(), by_text.end(), 0u);
    std::sort(by_text.begin(), by_text.end(), [&](uint32_t a, uint32_t b) { return types[a] < types[b]; });
    std::vector<uint32_t> rank(types.size());
    for (std::size_t r = 0; r < by_text.size(); ++r) rank[by_text[r]] = static_cast<uint32_t>(r);
    for (const std::size_t i : eligible_) type_no_[i] = rank[type_no_[i]];
  }

  // A number for each distinct name key, so that sorting and cutting into
  // cells compare numbers, not texts (a small vocabulary of names gives few
  // keys to many candidates). Which number a key gets does not matter: the
  // cells' order changes no group. Equal keys hash equal, so sorting the
  // hashes brings them together, and only keys of one hash are compared as
  // texts (a collision parts them): the keys, one text each, scattered in
  // memory, are read about once.
  void number_keys() {
    std::vector<std::pair<uint64_t, std::size_t>> by_hash;
    by_hash.reserve(eligible_.size());
    for (const std::size_t i : eligible_) by_hash.emplace_back(key_hash_[i], i);
    std::sort(by_hash.begin(), by_hash.end());
    key_no_.assign(c_.size(), 0);
    uint32_t next = 0;
    for (std::size_t a = 0; a < by_hash.size();) {
      std::size_t b = a + 1;
      while (b < by_hash.size() && by_hash[b].first == by_hash[a].first) ++b;
      for (std::size_t k = a; k < b; ++k) {
        const std::size_t i = by_hash[k].second;
        std::size_t same = a;
        while (same < k && key_[by_hash[same].second] != key_[i]) ++same;
        key_no_[i] = same < k ? key_no_[by_hash[same].second] : next++;
      }
      a = b;
    }
  }

  // What the enabled equality rules compare, as numbers in the order they
  // compare them (a disabled rule's stay 0): sorting then reads one record
  // per candidate, with no texts and no options.
  struct BucketKey {
    int64_t file_size = 0;
    uint32_t type = 0, frames = 0, width = 0, height = 0, length = 0;
    auto operator<=>(const BucketKey&) const = default;
  };

  BucketKey bucket_key(std::size_t i) const {
    const DuplicateFacts& f = c_[i];
    BucketKey k;
    if (r_.same_file_size) k.file_size = f.file_size;
    if (r_.same_file_type) k.type = type_no_[i];
    if (r_.same_frames) k.frames = *f.frame_count;
    if (r_.same_dimensions) {
      k.width = *f.width;
      k.height = *f.height;
    }
    if (r_.same_length) k.length = *f.duration_ms;
    return k;
  }

  // Buckets (equal enabled equality values), split into cells (equal name
  // keys when that rule is on), each cell sorted by frame rate when that
  // rule is on. Cells are laid out one after another in pos_item_.
  void build_cells() {
    std::vector<std::size_t>& order = eligible_;
    struct Row {
      BucketKey bucket;
      uint32_t key_no;
      double fps;
      std::size_t item;
    };
    std::vector<Row> rows;
    rows.reserve(order.size());
    for (const std::size_t i : order)
      rows.push_back({bucket_key(i), r_.similar_file_name ? key_no_[i] : 0, r_.same_fps ? fps_[i] : 0.0, i});
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
      if (const auto d = a.bucket <=> b.bucket; d != 0) return d < 0;
      if (a.key_no != b.key_no) return a.key_no < b.key_no;
      if (a.fps != b.fps) return a.fps < b.fps;
      return a.item < b.item;
    });
    for (std::size_t k = 0; k < rows.size(); ++k) order[k] = rows[k].item;
    // At most one cell and one bucket a candidate (each its own, when the
    // library holds no duplicates).
    cells_.reserve(order.size());
    bucket_begin_.reserve(order.size() + 1);
    pos_item_.reserve(order.size());
    pos_of_.assign(c_.size(), kNone);
    for (std::size_t k = 0; k < order.size(); ++k) {
      const std::size_t i = order[k];
      const bool new_bucket = k == 0 || rows[k - 1].bucket != rows[k].bucket;
      const bool new_cell = new_bucket || (r_.similar_file_name && key_no_[order[k - 1]] != key_no_[i]);
      if (new_bucket) bucket_begin_.push_back(cells_.size());
      if (new_cell) cells_.push_back({k, k, 0});
      Cell& cell = cells_.back();
      cell.end = k + 1;
      ++cell.alive;
      cell_of_[i] = cells_.size() - 1;
      pos_of_[i] = k;
      pos_item_.push_back(i);
    }
    bucket_begin_.push_back(cells_.size());
    next_alive_.resize(pos_item_.size() + 1);
    std::iota(next_alive_.begin(), next_alive_.end(), std::size_t{0});
    if (r_.similar_file_name) neighbours_.assign(cells_.size(), {});
  }

  // Similar name keys between the cells of one bucket (each cell has its
  // own distinct key).
  void link_similar_cells() {
    std::vector<const std::u32string*> keys;
    for (std::size_t b = 0; b + 1 < bucket_begin_.size(); ++b) {
      const std::size_t first = bucket_begin_[b];
      const std::size_t last = bucket_begin_[b + 1];
      if (last - first < 2) continue;
      keys.clear();
      for (std::size_t cell = first; cell < last; ++cell) keys.push_back(&key_[pos_item_[cells_[cell].begin]]);
      for (const auto& [x, y] : similar_key_pairs(keys)) {
        neighbours_[first + x].push_back(first + y);
        neighbours_[first + y].push_back(first + x);
      }
    }
  }

  std::size_t find_alive(std::size_t p) {
    std::size_t root = p;
    while (next_alive_[root] != root) root = next_alive_[root];
    while (next_alive_[p] != root) {
      const std::size_t up = next_alive_[p];
      next_alive_[p] = root;
      p = up;
    }
    return root;
  }

  void mark_visited(std::size_t i) {
    visited_[i] = true;
    if (pos_of_[i] == kNone) return;
    next_alive_[pos_of_[i]] = pos_of_[i] + 1;
    --cells_[cell_of_[i]].alive;
  }

  // The not yet visited neighbours of `u` in one cell, marked visited.
  void take_from_cell(std::size_t u, std::size_t cell_no, std::vector<std::size_t>& found) {
    Cell& cell = cells_[cell_no];
    if (cell.alive == 0) return;
    std::size_t lo = cell.begin;
    std::size_t hi = cell.end;
    if (r_.same_fps) {
      const double f = fps_[u];
      auto first = pos_item_.begin() + static_cast<std::ptrdiff_t>(cell.begin);
      auto last = pos_item_.begin() + static_cast<std::ptrdiff_t>(cell.end);
      // Rates are sorted within the cell, so the close ones are one run.
      lo = static_cast<std::size_t>(
          std::partition_point(first, last, [&](std::size_t v) { return fps_[v] < f && !fps_close(f, fps_[v]); }) -
          pos_item_.begin());
      hi = static_cast<std::size_t>(
          std::partition_point(first, last, [&](std::size_t v) { return fps_[v] <= f || fps_close(f, fps_[v]); }) -
          pos_item_.begin());
    }
    for (std::size_t p = find_alive(lo); p < hi; p = find_alive(p + 1)) {
      const std::size_t v = pos_item_[p];
      // Each candidate is taken once, so these compares are about one per
      // member: cheaper than numbering every id and path first.
      if (c_[v].id == c_[u].id || c_[v].file_path == c_[u].file_path) continue;
      mark_visited(v);
      found.push_back(v);
    }
  }

  std::vector<IndexGroup> walk() {
    visited_.assign(c_.size(), false);
    std::vector<std::vector<std::size_t>> groups;
    std::vector<std::size_t> stack;
    std::vector<std::size_t> found;
    std::vector<std::size_t> members;
    for (std::size_t start = 0; start < c_.size(); ++start) {
      if (visited_[start] || cell_of_[start] == kNone) continue;
      // Alone in its cell with no similar one: nothing to link to (the
      // common case of a library without duplicates).
      if (cells_[cell_of_[start]].alive == 1 && (neighbours_.empty() || neighbours_[cell_of_[start]].empty())) continue;
      // Unvisited here means no neighbour was reached before, so all of its
      // links are still ahead: it has links exactly when this walk grows.
      mark_visited(start);
      stack.assign(1, start);
      members.clear();
      while (!stack.empty()) {
        const std::size_t u = stack.back();
        stack.pop_back();
        members.push_back(u);
        found.clear();
        const std::size_t own = cell_of_[u];
        take_from_cell(u, own, found);
        if (!neighbours_.empty()) {
          // A cell whose members are all visited stays so: it leaves the
          // list, so that the next member of this cell does not look at it
          // again (the order of the list does not matter, `found` is sorted).
          std::vector<std::size_t>& similar = neighbours_[own];
          for (std::size_t k = 0; k < similar.size();) {
            if (cells_[similar[k]].alive == 0) {
              similar[k] = similar.back();
              similar.pop_back();
              continue;
            }
            take_from_cell(u, similar[k++], found);
          }
        }
        // Links are recorded in candidate order and pushed in that order.
        std::sort(found.begin(), found.end());
        stack.insert(stack.end(), found.begin(), found.end());
      }
      if (members.size() >= 2) groups.push_back(members);
    }
    return order_groups(std::move(groups));
  }

  std::vector<IndexGroup> order_groups(std::vector<std::vector<std::size_t>> groups) {
    std::vector<IndexGroup> out(groups.size());
    // Each group on its own: a large library's in parts on several threads
    // (its members' names lie all over the library, a wait on memory each).
    sync::run_in_parts(groups.size(), kGroupPartItems, [&](std::size_t, std::size_t begin, std::size_t end) {
      for (std::size_t k = begin; k < end; ++k) out[k] = ordered_group(groups[k]);
      return true;
    });
    std::stable_sort(out.begin(), out.end(), [](const IndexGroup& a, const IndexGroup& b) { return a.id < b.id; });
    return out;
  }

  // The members in member order, and the group's id.
  IndexGroup ordered_group(const std::vector<std::size_t>& members) const {
    std::vector<std::pair<std::string, std::size_t>> keyed;
    keyed.reserve(members.size());
    for (std::size_t m : members) keyed.emplace_back(lk::text::to_lower(c_[m].file_name), m);
    std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
      if (a.first != b.first) return a.first < b.first;
      return c_[a.second].file_path < c_[b.second].file_path;
    });
    IndexGroup g;
    std::size_t size = 0;
    for (const auto& k : keyed) size += c_[k.second].id.size() + 1;
    g.id.reserve(size);
    for (const auto& k : keyed) {
      if (!g.members.empty()) g.id.push_back(':');
      g.id.append(c_[k.second].id);
      g.members.push_back(k.second);
    }
    return g;
  }

  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  struct Cell {
    std::size_t begin, end;  // positions in pos_item_
    std::size_t alive;       // members not yet visited
  };

  std::span<const DuplicateFacts> c_;
  Rules r_;
  std::vector<std::size_t> eligible_;
  std::vector<uint32_t> type_no_;
  std::vector<std::u32string> key_;
  std::vector<uint64_t> key_hash_;
  std::vector<uint32_t> key_no_;
  std::vector<double> fps_;
  std::vector<std::size_t> cell_of_;
  std::vector<std::size_t> pos_of_;
  std::vector<std::size_t> pos_item_;
  std::vector<std::size_t> next_alive_;
  std::vector<std::size_t> bucket_begin_;
  std::vector<Cell> cells_;
  std::vector<std::vector<std::size_t>> neighbours_;
  std::vector<bool> visited_;
};

}  // namespace

bool compare_duplicate_members(const DuplicateFacts& a, const DuplicateFacts& b) {
  const std::string la = lk::text::to_lower(a.file_name);
  const std::string lb = lk::text::to_lower(b.file_name);
  if (la != lb) return la < lb;
  return a.file_path < b.file_path;
}

std::vector<IndexGroup> find_duplicate_index_groups(std::span<const DuplicateFacts> candidates, const Rules& rules) {
  return Finder(candidates, rules).run();
}

}  // namespace lk::duplicate
