#pragma once
namespace lk::commands {
class Dispatcher;
// search, get_tag_suggestions, normalize_tags and find_duplicates.
void register_search_commands(Dispatcher& d);
}  // namespace lk::commands
