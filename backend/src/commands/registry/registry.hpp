#pragma once
namespace lk::commands {
class Dispatcher;
// Registers every command whose body exists.
void register_all_commands(Dispatcher& d);
}  // namespace lk::commands
