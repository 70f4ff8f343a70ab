#pragma once
// The program's commands: every area of register_all_commands, then the
// window and update commands on what the program gives them. Only the
// program links this (lk_program_commands).
#include <memory>

#include "commands/updates/update_commands.hpp"
#include "commands/window/window_commands.hpp"

namespace lk::commands {

class Dispatcher;

// The shell's windows, the splash clock taken at start and the updater's
// operations.
struct ProgramCommandOps {
  window::WindowOps window;
  std::shared_ptr<window::SplashClock> splash_clock;  // may be null
  updates::UpdateOps updates;
};

void register_program_commands(Dispatcher& d, ProgramCommandOps ops);

}  // namespace lk::commands
