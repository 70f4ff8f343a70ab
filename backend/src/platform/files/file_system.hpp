#pragma once
// The kind of file system that holds a path, as the kernel reports it.
#include <filesystem>
#include <optional>
#include <string_view>

namespace lk::files {

// The name of the kernel's own file system that holds `path`, when it is
// one of them: "proc", "sysfs", "devtmpfs", "devpts", "cgroup", "cgroup2",
// "mqueue", "securityfs", "debugfs", "tracefs", "bpf", "pstore",
// "configfs" or "fusectl". Their files are the running system (processes'
// memory and environment, kernel settings and state, devices), never
// anything a user keeps. None for any other file system, and when `path`
// cannot be examined. Links are followed. The path must hold no NUL byte
// (base/path_text.hpp).
// Told by the statfs magic number; devtmpfs reports the magic of tmpfs, so
// a tmpfs is told apart by its mount's type in /proc/self/mountinfo (or,
// where that cannot be read, by being the file system mounted at /dev). A
// tmpfs of any other kind is an ordinary place for files.
std::optional<std::string_view> kernel_file_system_of(const std::filesystem::path& path);
// The same for an open descriptor (an O_PATH one will do).
std::optional<std::string_view> kernel_file_system_at(int fd);

// "proc" or "sysfs" when the folder open as `fd` lies on one of those two:
// trees that are wholly the kernel's, so that nothing reached through them
// is a user's (not a link such as /proc/self/cwd or /proc/1/root, whose
// target depends on the process that looks, nor a file system mounted
// below, such as the tmpfs at /sys/fs/cgroup). None otherwise.
std::optional<std::string_view> kernel_tree_at(int fd);

}  // namespace lk::files
