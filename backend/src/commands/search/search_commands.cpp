#include "commands/search/search_commands.hpp"

#include <memory>

#include "agents/duplicate/duplicates.hpp"
#include "agents/search/library_search.hpp"
#include "commands/dispatch/dispatcher.hpp"
#include "commands/state/app_state.hpp"

namespace lk::commands {
namespace {

Reply search(Call& c) {
  const std::string query = c.arg<std::string>("query");
  const store::SearchSortOption sort = c.arg<store::SearchSortOption>("sort");
  std::vector<store::GifItem> found;
  {
    auto library = c.state().library.read();
    auto agent = c.state().search_agent.lock();
    found = search::search_library(library->gifs, query, sort);
  }
  return Reply::of(found);
}

Reply get_tag_suggestions(Call& c) {
  const std::string prefix = c.arg<std::string>("prefix");
  std::vector<std::string> tags;
  {
    auto library = c.state().library.read();
    auto agent = c.state().tag_agent.lock();
    tags = search::suggest_tags(library->gifs, prefix);
  }
  return Reply::json(search::text_list_reply_json(tags));
}

Reply normalize_tags(Call& c) {
  const auto tags = c.arg<std::vector<std::string>>("tags");
  std::vector<std::string> normalized;
  {
    auto agent = c.state().tag_agent.lock();
    normalized = search::normalize_tag_list(tags);
  }
  return Reply::json(search::text_list_reply_json(normalized));
}

// The groups of the rules over the library, written by `write(found,
// items)` from the library's items as they stand when it is called.
template <class Write>
Reply duplicates_reply(Call& c, Write write) {
  const auto rules = c.arg<store::DuplicateRules>("rules");
  if (!rules.any()) return Reply::json("[]");
  AppState& st = c.state();
  // The compared fields are kept between calls, made again only once the
  // library changed what the rules compare.
  auto fields_of = [&](const sync::Shared<store::GifLibrarySnapshot>::ReadGuard& library) {
    return st.duplicate_fields.lock()->of(library->gifs, library.changes());
  };
  std::shared_ptr<const duplicate::ComparedFields> fields;
  std::uint64_t seen = 0;
  {
    auto library = st.library.read();
    fields = fields_of(library);
    seen = library.changes();
  }
  // The finder runs outside the lock on the compared fields alone; the
  // reply is written under the lock again, straight from a library whose
  // compared fields are still those, so the groups are the library's as it
  // stands then. A library changed in between is read again; one that
  // keeps changing (an indexing pass) is searched under its lock the third
  // time.
  constexpr int kTriesOutsideTheLock = 2;
  for (int tries = 1;; ++tries) {
    if (tries > kTriesOutsideTheLock) {
      auto library = st.library.read();
      const auto now = fields_of(library);
      return Reply::json(write(duplicate::find_candidate_index_groups(now->facts(), rules), library->gifs));
    }
    auto found = duplicate::find_candidate_index_groups(fields->facts(), rules);
    auto library = st.library.read();
    if (library.changes() == seen || fields->still_match(library->gifs))
      return Reply::json(write(found, library->gifs));
    fields = fields_of(library);
    seen = library.changes();
  }
}

Reply find_duplicates(Call& c) {
  return duplicates_reply(c, [](const auto& found, const auto& items) {
    return duplicate::duplicate_groups_reply_json(found, items);
  });
}

// The page holds the items itself: the group ids name the members, in
// member order, without a copy of every member (tens of MB for a large
// library whose names are mostly similar).
Reply find_duplicate_group_ids(Call& c) {
  return duplicates_reply(c, [](const auto& found, const auto&) { return duplicate::duplicate_group_ids_reply_json(found); });
}

}  // namespace

void register_search_commands(Dispatcher& d) {
  d.add("search", Mode::Async, search);
  d.add("get_tag_suggestions", Mode::Async, get_tag_suggestions);
  d.add("normalize_tags", Mode::Async, normalize_tags);
  d.add("find_duplicates", Mode::Async, find_duplicates);
  d.add("find_duplicate_group_ids", Mode::Async, find_duplicate_group_ids);
}

}  // namespace lk::commands
