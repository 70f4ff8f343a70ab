#pragma once
// The commands that load, save, import, export and configure the library.
#include <string>

namespace lk::commands {

class Dispatcher;
struct AppState;
class Host;

void register_library_commands(Dispatcher& d);

// Reads and parses the library file ahead of the first load_snapshot (on a
// worker, at start-up): that load then only checks that the file is still
// the one read. Takes the store lock alone.
void read_library_ahead(AppState& state);

// Retitles the help window after the settings changed.
void retitle_help_window(Host& host, const std::string& code);

}  // namespace lk::commands
