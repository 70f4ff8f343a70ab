#pragma once
// Every command area, registered in one place.
#include <memory>
#include <optional>

#include "commands/updates/update_commands.hpp"
#include "commands/window/window_commands.hpp"

namespace lk::commands {

class Dispatcher;

// What the window and update commands use of the world: the program gives
// the shell's windows, the splash clock taken at start and the updater's
// operations. A host without windows leaves them unset, and those commands
// are not registered.
struct CommandOps {
  std::optional<window::WindowOps> window;
  std::shared_ptr<window::SplashClock> splash_clock;  // may be null
  std::optional<updates::UpdateOps> updates;
};

// Registers every command whose body exists (the window and update commands
// when their operations are given).
void register_all_commands(Dispatcher& d, CommandOps ops = {});

}  // namespace lk::commands
