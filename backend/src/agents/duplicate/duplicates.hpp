#pragma once
// The body of the command `find_duplicates` over the library's items.
//
// Calling it from the command layer:
//   1. lock `library` (to read); fields = kept.of(library.gifs, changes)
//      with the KeptFields of the library; release the lock;
//   2. without any lock: found = find_candidate_index_groups(fields->facts(),
//      rules);
//   3. lock `library` again; if it saw no writing hold since step 1 or
//      fields->still_match(library.gifs), write the reply
//      duplicate_groups_reply_json(found, library.gifs) and release the
//      lock; otherwise the library changed in between: start again from
//      step 1 with its new fields.
// The reply then shows the library as it stood at the last lock, as if its
// items had been copied then; only the fields the rules compare are copied
// for the whole library, and the members are written from where they are.
// Leaving the application's own files out (a file-system test) is done
// outside the lock, since the test reads the file system, not the library.
// It has no failure.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "agents/duplicate/finder.hpp"
#include "agents/store/records/duplicate_rules.hpp"
#include "agents/store/records/gif_item.hpp"

namespace lk::duplicate {

// What the rules compare of each item of a list, in list order, copied into
// a few buffers: no tags, titles or previews. A large list is read (and
// compared again) in parts on several threads.
class ComparedFields {
 public:
  explicit ComparedFields(std::span<const store::GifItem> items);
  ComparedFields(const ComparedFields&) = delete;
  ComparedFields& operator=(const ComparedFields&) = delete;

  std::span<const DuplicateFacts> facts() const { return facts_; }
  // Whether `items` hold exactly these fields, item for item.
  bool still_match(std::span<const store::GifItem> items) const;

 private:
  std::vector<std::unique_ptr<char[]>> texts_;  // one buffer per part of the list
  std::vector<DuplicateFacts> facts_;
  std::vector<json::Uuid> ids_;  // the ids as they are, to compare without text
};

// The compared fields of the library, kept from one run to the next and
// made again only when the library changed what the rules compare: the
// count of holds of its lock that may write (sync::Shared::changes) tells
// when nothing can have changed, a look at every item whether a hold that
// may have (a settings save) did. Used under the library's lock.
class KeptFields {
 public:
  // The fields of `items` once their lock has seen `changes` writing holds.
  std::shared_ptr<const ComparedFields> of(std::span<const store::GifItem> items, std::uint64_t changes);

 private:
  std::shared_ptr<const ComparedFields> fields_;
  std::uint64_t changes_ = 0;
};

struct DuplicateGroup {
  std::string id;                    // member ids joined with ":"
  std::vector<store::GifItem> items;  // copies, in member order
};

// Removes, keeping the order of the rest, the items whose file lies inside
// the application's own data folders.
void drop_app_folder_items(std::vector<store::GifItem>& items);

// The groups among the items whose facts are `facts`, with the items inside
// the application's own data folders left out, as find_duplicate_groups
// finds them among duplicate_candidates; members are indices of `facts`.
// Only members are tested against the application's folders: an item that
// no rule links to another is in no group whether it is left out or not.
std::vector<IndexGroup> find_candidate_index_groups(std::span<const DuplicateFacts> facts, const Rules& rules);

// The groups with copies of their members, taken from the items the facts
// were read from.
std::vector<DuplicateGroup> groups_of(std::vector<IndexGroup> found, std::span<const store::GifItem> items);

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
// The same text for groups_of(found, items), written straight from the
// items instead of from copies of them.
std::string duplicate_groups_reply_json(std::span<const IndexGroup> found, std::span<const store::GifItem> items);
// ["<member ids joined with ":">",…], compact: the groups' ids alone, in
// group order, for a caller that holds the items itself.
std::string duplicate_group_ids_reply_json(std::span<const IndexGroup> found);

}  // namespace lk::duplicate
