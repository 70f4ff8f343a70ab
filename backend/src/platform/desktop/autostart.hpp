#pragma once
// Launch at login on a freedesktop desktop: a desktop entry named after the
// desktop id ("com.loopkeep.loopkeep.desktop") in the user's autostart
// folder (the configuration home's "autostart", see
// platform/dirs/base_dirs.hpp) that starts this program. The entry is ours
// alone: it is written whole, replaced atomically, and removed when
// launching at login is switched off. The entry of the name earlier
// versions used ("loop-keep.desktop") is removed whenever the setting is
// written, so no login starts the program twice.
#include <filesystem>
#include <string>

#include "base/result.hpp"

namespace lk::desktop {

inline constexpr const char* kAutostartEntryName = "com.loopkeep.loopkeep.desktop";
inline constexpr const char* kOldAutostartEntryName = "loop-keep.desktop";

// Where the entry lives; fails when there is no configuration home.
lk::Result<std::filesystem::path> autostart_entry_path();

// The entry's text for `program`: an absolute path, quoted and escaped as
// the desktop-entry format asks, so blanks, quotes, "$", "`", "\" and "%"
// in it reach the launcher unchanged; or a command name to look up on PATH
// (letters, digits, ".", "_" and "-" only), written as it is.
std::string autostart_entry_text(const std::string& program);

// The running program's own path (/proc/self/exe).
lk::Result<std::string> current_program_path();

// Puts the entry for `program` (as for autostart_entry_text) in place,
// rewriting it only when its text differs, or takes it away (a missing
// entry is fine); either way an entry of the old name goes. Replies with
// the system's text on failure ("Failed to write autostart entry: …").
lk::Status set_autostart_entry(bool enabled, const std::string& program);

// Whether an entry of ours is in place.
bool autostart_entry_exists();

}  // namespace lk::desktop
