#pragma once
// The desktop commands: copying library files to the clipboard, showing
// folders and files in the file manager, and launch at login.
namespace lk::commands {

class Dispatcher;

// copy_to_clipboard, copy_multiple_to_clipboard, open_folder, show_in_finder,
// set_autostart_enabled (async) and reveal_in_folder (sync: its path is
// checked where the request was delivered, the file shown from the pool).
void register_desktop_commands(Dispatcher& d);

}  // namespace lk::commands
