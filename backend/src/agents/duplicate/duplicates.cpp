/*
 * Finds groups of likely duplicates in a list of items by copying the compared fields and
 * searching that copy. ComparedFields holds the copy, KeptFields reuses it between runs, and the
 * search returns groups as indices into the list. Those indices become items only at the end, in
 * make_groups, so they must be resolved against the same list in the same order. Application
 * folders are tested either before the search, by duplicate_candidates, or after it, by
 * find_candidate_index_groups; find_duplicate_groups itself makes no such test.
 */
#include "agents/duplicate/duplicates.hpp"

#include <algorithm>
#include <memory>

#include "agents/duplicate/app_folders.hpp"
#include "sync/ordered_work.hpp"

namespace lk::duplicate {

void drop_app_folder_items(std::vector<store::GifItem>& items) {
  std::vector<std::string_view> paths;
  paths.reserve(items.size());
  for (const store::GifItem& item : items) paths.push_back(item.file_path);
  const std::vector<bool> inside = AppFolderTest().contains_each(paths);
  // Compacts in place: with only item 1 of three inside, item 2 moves to slot 1, kept ends at 2
  // and the last slot is erased. The views in `paths` are not read once items start moving.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < items.size(); ++i)
    if (!inside[i]) {
      if (kept != i) items[kept] = std::move(items[i]);
      ++kept;
    }
  items.erase(items.begin() + static_cast<std::ptrdiff_t>(kept), items.end());
}

std::vector<store::GifItem> duplicate_candidates(std::span<const store::GifItem> items) {
  std::vector<store::GifItem> out(items.begin(), items.end());
  drop_app_folder_items(out);
  return out;
}

namespace {

constexpr std::size_t kIdLength = 36;
// Items a part of a large library's pass holds; each part has its own
// buffer of texts.
constexpr std::size_t kPartItems = 8192;

}  // namespace

ComparedFields::ComparedFields(std::span<const store::GifItem> items)
    : texts_(sync::part_count(items.size(), kPartItems)), facts_(items.size()), ids_(items.size()) {
  sync::run_in_parts(items.size(), kPartItems, [&](std::size_t k, std::size_t begin, std::size_t end) {
    // This sum must cover exactly what the second loop writes, since `put` does not check for
    // room.
    std::size_t size = 0;
    for (std::size_t i = begin; i < end; ++i) {
      const store::GifItem& it = items[i];
      size += kIdLength + it.file_path.size() + it.file_name.size() + it.file_type.size();
    }
    // Sized once, so the views into it stay valid.
    texts_[k] = std::make_unique_for_overwrite<char[]>(size);
    char* at = texts_[k].get();
    auto put = [&](std::string_view s) {
      std::copy(s.begin(), s.end(), at);
      at += s.size();
      return std::string_view(at - s.size(), s.size());
    };
    for (std::size_t i = begin; i < end; ++i) {
      const store::GifItem& it = items[i];
      it.id.format(at);
      const std::string_view id(at, kIdLength);
      at += kIdLength;
      const std::string_view path = put(it.file_path);
      const std::string_view name = put(it.file_name);
      const std::string_view type = put(it.file_type);
      // Each part writes only its own slots of facts_ and ids_, and its own buffer, so the threads
      // need no lock.
      facts_[i] = {id, path, name, type, it.file_size, it.width, it.height, it.frame_count, it.duration_ms};
      ids_[i] = it.id;
    }
    return true;
  });
}

bool ComparedFields::still_match(std::span<const store::GifItem> items) const {
  // Checked first because the parts index facts_ by position in `items`.
  if (items.size() != facts_.size()) return false;
  return sync::run_in_parts(items.size(), kPartItems, [&](std::size_t, std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      const store::GifItem& it = items[i];
      const DuplicateFacts& f = facts_[i];
      if (it.file_size != f.file_size || it.width != f.width || it.height != f.height ||
          it.frame_count != f.frame_count || it.duration_ms != f.duration_ms || it.id != ids_[i] ||
          it.file_path != f.file_path || it.file_name != f.file_name || it.file_type != f.file_type)
        return false;
    }
    return true;
  });
}

std::shared_ptr<const ComparedFields> KeptFields::of(std::span<const store::GifItem> items, std::uint64_t changes) {
  if (!fields_ || (changes != changes_ && !fields_->still_match(items))) {
    // The old fields go first: a large library's take tens of MB.
    fields_.reset();
    fields_ = std::make_shared<const ComparedFields>(items);
  }
  // Stored even when the old fields were kept: if the count went from 5 to 7 but the items still
  // match, the next call with 7 skips the comparison.
  changes_ = changes;
  return fields_;
}

std::vector<IndexGroup> find_candidate_index_groups(std::span<const DuplicateFacts> facts, const Rules& rules) {
  std::vector<IndexGroup> found = find_duplicate_index_groups(facts, rules);
  if (found.empty()) return found;
  std::vector<std::string_view> paths;
  for (const IndexGroup& g : found)
    for (const std::size_t m : g.members) paths.push_back(facts[m].file_path);
  const std::vector<bool> inside = AppFolderTest().contains_each(paths);
  std::vector<bool> left_out;
  // Walks `inside` in the order `paths` was filled, so both loops must visit groups and members
  // alike.
  std::size_t k = 0;
  for (const IndexGroup& g : found)
    for (const std::size_t m : g.members)
      if (inside[k++]) {
        // Sized at the first hit only, so an empty left_out means that no member lies inside and
        // the first result stands.
        left_out.resize(facts.size(), false);
        left_out[m] = true;
      }
  if (left_out.empty()) return found;
  // Leaving members out can split their groups: find them again among the
  // rest, which keep their order.
  std::vector<DuplicateFacts> kept;
  std::vector<std::size_t> index;
  kept.reserve(facts.size());
  index.reserve(facts.size());
  for (std::size_t i = 0; i < facts.size(); ++i)
    if (!left_out[i]) {
      kept.push_back(facts[i]);
      index.push_back(i);
    }
  found = find_duplicate_index_groups(kept, rules);
  // Members now count within `kept`. With item 1 of four left out, index is {0, 2, 3}, so member 1
  // becomes 2 again.
  for (IndexGroup& g : found)
    for (std::size_t& m : g.members) m = index[m];
  return found;
}

namespace {

// The groups as candidate indices, with the ids as text in one buffer.
std::vector<IndexGroup> index_groups(std::span<const store::GifItem> candidates, const Rules& r) {
  // The facts view this local object's buffers, which end with the call; the result carries only
  // indices and its own id strings.
  const ComparedFields fields(candidates);
  return find_duplicate_index_groups(fields.facts(), r);
}

// Calls `take` once for each member, in member order, which lets a caller pass one that moves the
// item out.
template <class Take>
std::vector<DuplicateGroup> make_groups(std::vector<IndexGroup> found, Take take) {
  std::vector<DuplicateGroup> out;
  out.reserve(found.size());
  for (IndexGroup& g : found) {
    DuplicateGroup group{std::move(g.id), {}};
    group.items.reserve(g.members.size());
    for (std::size_t m : g.members) group.items.push_back(take(m));
    out.push_back(std::move(group));
  }
  return out;
}

}  // namespace

std::vector<DuplicateGroup> groups_of(std::vector<IndexGroup> found, std::span<const store::GifItem> items) {
  return make_groups(std::move(found), [&](std::size_t m) { return items[m]; });
}

std::vector<DuplicateGroup> find_duplicate_groups(std::span<const store::GifItem> candidates,
                                                  const store::DuplicateRules& rules) {
  if (!rules.any()) return {};
  return make_groups(index_groups(candidates, rules), [&](std::size_t m) { return candidates[m]; });
}

std::vector<DuplicateGroup> find_duplicate_groups(std::vector<store::GifItem>&& candidates,
                                                  const store::DuplicateRules& rules) {
  // The search finishes, on its own copy of the texts, before the first item is moved out.
  if (!rules.any()) return {};
  // Each candidate belongs to at most one group, so each is moved once.
  return make_groups(index_groups(candidates, rules), [&](std::size_t m) { return std::move(candidates[m]); });
}

}  // namespace lk::duplicate
