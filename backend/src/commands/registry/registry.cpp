/*
 * Passes one dispatcher through the registration function of each area in turn. The handlers live
 * with their areas, so this code holds no state, and a new area of this kind needs its call added
 * here.
 */
#include "commands/registry/registry.hpp"

#include "commands/desktop/desktop_commands.hpp"
#include "commands/editing/editing_commands.hpp"
#include "commands/external/external_commands.hpp"
#include "commands/indexer/indexer_commands.hpp"
#include "commands/library/library_commands.hpp"
#include "commands/reporting/reporting_commands.hpp"
#include "commands/search/search_commands.hpp"

namespace lk::commands {

void register_all_commands(Dispatcher& d) {
  register_library_commands(d);
  register_indexer_commands(d);
  register_editing_commands(d);
  register_search_commands(d);
  register_desktop_commands(d);
  register_external_commands(d);
  register_reporting_commands(d);
}

}  // namespace lk::commands
