#pragma once
// The file:// URI of a path as the desktop exchanges it (percent-encoded by
// GLib): for the file manager's calls and the clipboard's file lists.
#include <string>

namespace lk::desktop {

// Empty when GLib cannot make one (a relative path).
std::string file_uri(const std::string& path);

}  // namespace lk::desktop
