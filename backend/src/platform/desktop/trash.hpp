#pragma once
// Moving one file to the desktop's trash (the freedesktop Trash: the home
// trash for files on the home volume, the volume's own trash folder
// elsewhere). A file is never deleted outright: where no trash can be used
// the call fails and the file stays.
#include <string>

#include "base/result.hpp"

namespace lk::desktop {

// Moves the regular file at `path` (links followed for the check) to the
// trash. A failure's text is one of
//   "File does not exist: {path}"   when its metadata cannot be read,
//   "Path is not a file: {path}"    for a folder or any other non-file,
//   "Failed to move file to trash: {reason}".
// Blocking; the caller holds the deletion agent's lock.
Status trash_if_exists(const std::string& path);

}  // namespace lk::desktop
