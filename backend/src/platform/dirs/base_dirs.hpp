#pragma once
// The user's base folders as the freedesktop base-directory rules give them:
// $XDG_DATA_HOME, $XDG_CACHE_HOME and $XDG_CONFIG_HOME (and
// $XDG_RUNTIME_DIR) when they hold an absolute path (a relative or empty value is invalid and ignored), else the
// default in the home folder. The home folder is $HOME when it is absolute,
// else the one the account database names. Every module that needs one of
// these folders asks here, so the store, the web view, the clipboard copies,
// the autostart entry and the update cache never disagree.
//
// None when no home folder can be found either: there is deliberately no
// shared fallback such as /tmp, which other users can write.
#include <filesystem>
#include <optional>

namespace lk::platform {

std::optional<std::filesystem::path> home_dir();
std::optional<std::filesystem::path> data_home();    // else ~/.local/share
std::optional<std::filesystem::path> cache_home();   // else ~/.cache
std::optional<std::filesystem::path> config_home();  // else ~/.config
// What data_home() is when XDG_DATA_HOME is not set: ~/.local/share.
std::optional<std::filesystem::path> default_data_home();
// $XDG_RUNTIME_DIR when it is absolute; it has no default.
std::optional<std::filesystem::path> runtime_dir();

// Takes the invalid (relative or empty) values of the three variables and
// of XDG_RUNTIME_DIR out of the environment, so that GLib, GTK, the web
// processes and the programs we start read the same folders as the
// functions above (GLib would take a relative runtime folder as it stands
// and write dconf's files under the working folder). Call it first thing
// in main, before any thread starts and before GLib reads them.
void drop_invalid_base_dirs();

}  // namespace lk::platform
