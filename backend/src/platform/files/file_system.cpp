#include "platform/files/file_system.hpp"

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <string>

namespace lk::files {

namespace {

// The type of the mounts of device `dev` in /proc/self/mountinfo, whose
// lines read "id parent major:minor root mount-point options… - type source
// options"; an empty text when it has no such mount, none when it cannot
// be read.
std::optional<std::string> mount_type_of(dev_t dev) {
  std::ifstream table("/proc/self/mountinfo");
  if (!table) return std::nullopt;
  const std::string device = std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
  std::string line;
  while (std::getline(table, line)) {
    // The third field is the device.
    const auto first = line.find(' ');
    const auto second = first == std::string::npos ? first : line.find(' ', first + 1);
    if (second == std::string::npos || line.compare(second + 1, device.size() + 1, device + " ") != 0) continue;
    const auto dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    const auto type_end = line.find(' ', dash + 3);
    return line.substr(dash + 3, type_end == std::string::npos ? std::string::npos : type_end - dash - 3);
  }
  return std::string();
}

bool is_devtmpfs(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  if (auto type = mount_type_of(st.st_dev)) return *type == "devtmpfs";
  struct stat dev {};
  return ::stat("/dev", &dev) == 0 && dev.st_dev == st.st_dev;
}

}  // namespace

std::optional<std::string_view> kernel_file_system_of(const std::filesystem::path& path) {
  struct statfs fs {};
  if (::statfs(path.c_str(), &fs) != 0) return std::nullopt;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case PROC_SUPER_MAGIC:
      return "proc";
    case SYSFS_MAGIC:
      return "sysfs";
    case TMPFS_MAGIC:
      if (is_devtmpfs(path)) return "devtmpfs";
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

}  // namespace lk::files
