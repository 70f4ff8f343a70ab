#pragma once
// Launch at login on a freedesktop desktop: a desktop entry named
// "loop-keep.desktop" in the user's autostart folder
// ($XDG_CONFIG_HOME/autostart, else ~/.config/autostart) that starts this
// program. The entry is ours alone: it is written whole, replaced
// atomically, and removed when launching at login is switched off.
#include <filesystem>
#include <string>

#include "base/result.hpp"

namespace lk::desktop {

inline constexpr const char* kAutostartEntryName = "loop-keep.desktop";

// Where the entry lives; fails when neither XDG_CONFIG_HOME nor HOME
// names an absolute folder.
lk::Result<std::filesystem::path> autostart_entry_path();

// The entry's text for a program at `program` (an absolute path): the
// path is quoted and escaped as the desktop-entry format asks, so blanks,
// quotes, "$", "`", "\" and "%" in it reach the launcher unchanged.
std::string autostart_entry_text(const std::string& program);

// The running program's own path (/proc/self/exe).
lk::Result<std::string> current_program_path();

// Puts the entry for `program` in place (rewriting it only when its text
// differs) or takes it away (a missing entry is fine). Replies with the
// system's text on failure ("Failed to write autostart entry: …").
lk::Status set_autostart_entry(bool enabled, const std::string& program);

// Whether an entry of ours is in place.
bool autostart_entry_exists();

}  // namespace lk::desktop
