#include "agents/duplicate/duplicates.hpp"

#include <algorithm>

#include "agents/duplicate/app_folders.hpp"

namespace lk::duplicate {

Rules rules_of(const store::DuplicateRules& r) {
  return Rules{r.similar_file_name, r.same_frames,    r.same_fps,      r.same_dimensions,
               r.same_length,       r.same_file_size, r.same_file_type};
}

void drop_app_folder_items(std::vector<store::GifItem>& items) {
  AppFolderTest inside;
  std::erase_if(items, [&](const store::GifItem& item) { return inside.contains(item.file_path); });
}

std::vector<store::GifItem> duplicate_candidates(std::span<const store::GifItem> items) {
  std::vector<store::GifItem> out(items.begin(), items.end());
  drop_app_folder_items(out);
  return out;
}

std::vector<DuplicateGroup> find_duplicate_groups(std::span<const store::GifItem> candidates,
                                                  const store::DuplicateRules& rules) {
  const Rules r = rules_of(rules);
  if (!r.any()) return {};
  std::vector<std::string> ids;
  ids.reserve(candidates.size());
  for (const store::GifItem& item : candidates) ids.push_back(item.id.to_string());
  std::vector<DuplicateFacts> facts;
  facts.reserve(candidates.size());
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const store::GifItem& it = candidates[i];
    facts.push_back({ids[i], it.file_path, it.file_name, it.file_type, it.file_size, it.width, it.height,
                     it.frame_count, it.duration_ms});
  }
  std::vector<IndexGroup> found = find_duplicate_index_groups(facts, r);
  std::vector<DuplicateGroup> out;
  out.reserve(found.size());
  for (IndexGroup& g : found) {
    DuplicateGroup group{std::move(g.id), {}};
    group.items.reserve(g.members.size());
    for (std::size_t m : g.members) group.items.push_back(candidates[m]);
    out.push_back(std::move(group));
  }
  return out;
}

}  // namespace lk::duplicate
