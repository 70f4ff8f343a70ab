#pragma once
// Every command area that needs nothing of the world but the state,
// registered in one place. The window and update commands act on the
// program's windows and process; the program adds them with
// register_program_commands (program_commands.hpp), so that a host without
// windows (the tests, the harness) links no web engine.

namespace lk::commands {

class Dispatcher;

void register_all_commands(Dispatcher& d);

}  // namespace lk::commands
