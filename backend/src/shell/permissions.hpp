#pragma once
// What each window's page may do through the shell's built-in operations.
// The program's own commands are not listed here: every window may call
// them, and each checks its own arguments.
#include <string>
#include <string_view>

namespace lk::shell {

// Whether the window labelled `window` is granted `operation`
// ("plugin:<service>|<operation>"). Unknown windows are granted nothing.
bool builtin_allowed(std::string_view window, std::string_view operation);

// The text a refused built-in operation rejects with (the name shown
// escaped, as json::escape_text does).
std::string acl_refusal(std::string_view operation);

// The address rule of "plugin:shell|open": "mailto:", "tel:", "http://" or
// "https://", then a word character, then at least one more character that
// is not a line feed. Anything else is never opened.
bool shell_open_allowed(std::string_view address);

}  // namespace lk::shell
