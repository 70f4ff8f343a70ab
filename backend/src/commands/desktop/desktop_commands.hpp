#pragma once
// The desktop commands: copying library files to the clipboard, showing
// folders and files in the file manager, and launch at login.
namespace lk::commands {

class Dispatcher;

// copy_to_clipboard, copy_multiple_to_clipboard, open_folder, show_in_finder,
// set_autostart_enabled (async) and reveal_in_folder (sync).
void register_desktop_commands(Dispatcher& d);

}  // namespace lk::commands
