#pragma once
// The kind of file system that holds a path, as the kernel reports it.
#include <filesystem>
#include <optional>
#include <string_view>

namespace lk::files {

// "proc", "sysfs" or "devtmpfs" when `path` lies on one of the kernel's own
// file systems, whose files are the running system (processes' memory and
// environment, kernel settings, devices) rather than anything a user keeps;
// none for any other file system, and when `path` cannot be examined. The
// path must hold no NUL byte (base/path_text.hpp).
// Told by the statfs magic number; devtmpfs reports the magic of tmpfs, so
// a tmpfs is told apart by its mount's type in /proc/self/mountinfo (or,
// where that cannot be read, by being the file system mounted at /dev).
std::optional<std::string_view> kernel_file_system_of(const std::filesystem::path& path);

}  // namespace lk::files
