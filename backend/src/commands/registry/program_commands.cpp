/*
 * Registers the areas that need no window first, then moves the window, splash clock and update
 * operations into their own areas.
 */
#include "commands/registry/program_commands.hpp"

#include <utility>

#include "commands/registry/registry.hpp"

namespace lk::commands {

void register_program_commands(Dispatcher& d, ProgramCommandOps ops) {
  register_all_commands(d);
  window::register_window_commands(d, std::move(ops.window), std::move(ops.splash_clock));
  updates::register_update_commands(d, std::move(ops.updates));
}

}  // namespace lk::commands
