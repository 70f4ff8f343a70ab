#pragma once
// Moving one file to the desktop's trash (the freedesktop Trash: the home
// trash for files on the home volume, the volume's own trash folder
// elsewhere). A file is never deleted outright: where no trash can be used
// the call fails and the file stays.
#include <optional>
#include <string>

namespace lk::desktop {

// Moves the regular file at `path` (links followed for the check) to the
// trash. None on success, else the error's text:
//   "File does not exist: {path}"   when its metadata cannot be read,
//   "Path is not a file: {path}"    for a folder or any other non-file,
//   "Failed to move file to trash: {reason}".
// Blocking; the caller holds the deletion agent's lock.
std::optional<std::string> trash_if_exists(const std::string& path);

}  // namespace lk::desktop
