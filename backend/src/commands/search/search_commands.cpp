#include "commands/search/search_commands.hpp"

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
    auto library = c.state().library.lock();
    auto agent = c.state().search_agent.lock();
    found = search::search_library(library->gifs, query, sort);
  }
  return Reply::of(found);
}

Reply get_tag_suggestions(Call& c) {
  const std::string prefix = c.arg<std::string>("prefix");
  std::vector<std::string> tags;
  {
    auto library = c.state().library.lock();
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

Reply find_duplicates(Call& c) {
  const auto rules = c.arg<store::DuplicateRules>("rules");
  std::vector<store::GifItem> items;
  {
    auto library = c.state().library.lock();
    items = library->gifs;
  }
  // The application's own files are dropped outside the lock: the test reads
  // the file system, not the library.
  duplicate::drop_app_folder_items(items);
  const auto groups = duplicate::find_duplicate_groups(std::move(items), rules);
  return Reply::json(duplicate::duplicate_groups_reply_json(groups));
}

}  // namespace

void register_search_commands(Dispatcher& d) {
  d.add("search", Mode::Async, search);
  d.add("get_tag_suggestions", Mode::Async, get_tag_suggestions);
  d.add("normalize_tags", Mode::Async, normalize_tags);
  d.add("find_duplicates", Mode::Async, find_duplicates);
}

}  // namespace lk::commands
