#pragma once
// The commands that walk, sync, scan and index the library folders, and
// cancel_indexing.
#include "agents/indexer/core/walk.hpp"

namespace lk::commands {

class Dispatcher;
class Host;

void register_indexer_commands(Dispatcher& d);

// Sends the indexing events to every page of `host`; a failed emit is
// ignored. For every command that runs an indexing pass.
indexer::ProgressEmitter progress_emitter(Host& host);

}  // namespace lk::commands
