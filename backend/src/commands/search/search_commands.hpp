#pragma once
namespace lk::commands {
class Dispatcher;
// search, get_tag_suggestions, normalize_tags, find_duplicates and
// find_duplicate_group_ids.
void register_search_commands(Dispatcher& d);
}  // namespace lk::commands
