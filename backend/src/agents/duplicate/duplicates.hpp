#pragma once
// The body of the command `find_duplicates` over the library's items.
//
// Calling it from the command layer:
//   1. lock `library`; copy its items (std::vector<GifItem> copies =
//      library.gifs); release the lock;
//   2. without any lock: drop_app_folder_items(copies), then
//      find_duplicate_groups(std::move(copies), rules), then
//      duplicate_groups_reply_json(groups).
// Dropping the application's own files outside the lock gives the same
// result as doing it under the lock, since the test reads the file system,
// not the library. It has no failure.
#include <span>
#include <string>
#include <vector>

#include "agents/duplicate/finder.hpp"
#include "agents/store/records/duplicate_rules.hpp"
#include "agents/store/records/gif_item.hpp"

namespace lk::duplicate {

struct DuplicateGroup {
  std::string id;                    // member ids joined with ":"
  std::vector<store::GifItem> items;  // copies, in member order
};

// Removes, keeping the order of the rest, the items whose file lies inside
// the application's own data folders.
void drop_app_folder_items(std::vector<store::GifItem>& items);

// Copies of the items outside the application's folders, in library order.
std::vector<store::GifItem> duplicate_candidates(std::span<const store::GifItem> items);

// The groups of likely duplicates among the candidates, in group order.
std::vector<DuplicateGroup> find_duplicate_groups(std::span<const store::GifItem> candidates,
                                                  const store::DuplicateRules& rules);
// The same, moving the members out of `candidates` instead of copying them;
// what is left in `candidates` afterwards is unspecified.
std::vector<DuplicateGroup> find_duplicate_groups(std::vector<store::GifItem>&& candidates,
                                                  const store::DuplicateRules& rules);

// [{"id":…,"items":[…]},…], compact.
std::string duplicate_groups_reply_json(std::span<const DuplicateGroup> groups);

}  // namespace lk::duplicate
