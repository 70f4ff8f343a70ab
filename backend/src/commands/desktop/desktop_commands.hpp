#pragma once
// The desktop commands: copying library files to the clipboard, showing
// folders and files in the file manager, and the trash routine of the
// deletion agent.
#include <cstdint>
#include <optional>
#include <string>

#include "agents/clipboard/clipboard_agent.hpp"
#include "base/result.hpp"

namespace lk::commands {

class Dispatcher;
struct ClipboardAgent;
struct DeletionAgent;

// copy_to_clipboard, copy_multiple_to_clipboard, open_folder, show_in_finder,
// set_autostart_enabled (async) and reveal_in_folder (sync).
void register_desktop_commands(Dispatcher& d);

// Puts one file on the clipboard within the agent's size limit; the caller
// holds the clipboard agent's lock (and no other lock). For the commands
// that copy downloaded files.
std::optional<clipboard::ClipboardError> copy_file_to_clipboard(const ClipboardAgent& agent,
                                                                const std::string& path);

// Moves one regular file to the trash; the caller holds the deletion
// agent's lock. The texts of lk::desktop::trash_if_exists.
Status trash_if_exists(const DeletionAgent& agent, const std::string& path);

// One more use, staying at the largest count instead of wrapping to a
// negative one.
std::int32_t raised_usage_count(std::int32_t count);

}  // namespace lk::commands
