#include "agents/duplicate/duplicates.hpp"

#include <algorithm>

#include "agents/duplicate/app_folders.hpp"

namespace lk::duplicate {

void drop_app_folder_items(std::vector<store::GifItem>& items) {
  AppFolderTest inside;
  std::erase_if(items, [&](const store::GifItem& item) { return inside.contains(item.file_path); });
}

std::vector<store::GifItem> duplicate_candidates(std::span<const store::GifItem> items) {
  std::vector<store::GifItem> out(items.begin(), items.end());
  drop_app_folder_items(out);
  return out;
}

namespace {

// The groups as candidate indices, with the ids as text in one buffer.
std::vector<IndexGroup> index_groups(std::span<const store::GifItem> candidates, const Rules& r) {
  constexpr std::size_t kIdLength = 36;
  std::string ids(candidates.size() * kIdLength, '\0');
  std::vector<DuplicateFacts> facts;
  facts.reserve(candidates.size());
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const store::GifItem& it = candidates[i];
    it.id.format(ids.data() + i * kIdLength);
    facts.push_back({std::string_view(ids).substr(i * kIdLength, kIdLength), it.file_path, it.file_name, it.file_type,
                     it.file_size, it.width, it.height, it.frame_count, it.duration_ms});
  }
  return find_duplicate_index_groups(facts, r);
}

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

std::vector<DuplicateGroup> find_duplicate_groups(std::span<const store::GifItem> candidates,
                                                  const store::DuplicateRules& rules) {
  if (!rules.any()) return {};
  return make_groups(index_groups(candidates, rules), [&](std::size_t m) { return candidates[m]; });
}

std::vector<DuplicateGroup> find_duplicate_groups(std::vector<store::GifItem>&& candidates,
                                                  const store::DuplicateRules& rules) {
  if (!rules.any()) return {};
  // Each candidate belongs to at most one group, so each is moved once.
  return make_groups(index_groups(candidates, rules), [&](std::size_t m) { return std::move(candidates[m]); });
}

}  // namespace lk::duplicate
