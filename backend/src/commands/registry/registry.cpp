#include "commands/registry/registry.hpp"

#include <utility>

#include "commands/desktop/desktop_commands.hpp"
#include "commands/editing/editing_commands.hpp"
#include "commands/external/external_commands.hpp"
#include "commands/indexer/indexer_commands.hpp"
#include "commands/library/library_commands.hpp"
#include "commands/reporting/reporting_commands.hpp"
#include "commands/search/search_commands.hpp"

namespace lk::commands {

void register_all_commands(Dispatcher& d, CommandOps ops) {
  register_library_commands(d);
  register_indexer_commands(d);
  register_editing_commands(d);
  register_search_commands(d);
  register_desktop_commands(d);
  register_external_commands(d);
  register_reporting_commands(d);
  if (ops.window) window::register_window_commands(d, std::move(*ops.window), std::move(ops.splash_clock));
  if (ops.updates) updates::register_update_commands(d, std::move(*ops.updates));
}

}  // namespace lk::commands
