#pragma once
// The commands that walk, sync, scan and index the library folders, and
// cancel_indexing.
namespace lk::commands {

class Dispatcher;

void register_indexer_commands(Dispatcher& d);

}  // namespace lk::commands
