/*
 * Turns the magic number that statfs or fstatfs reports into the name of a kernel file system. The
 * two general lookups share one switch and hand it a callable that stats the same path or
 * descriptor, so the extra stat and the mount table are used only when the magic is that of tmpfs.
 * The returned views point at string literals and stay valid for the whole run.
 */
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
    // The compare takes in the space after the device, so device "0:5" does not match a line whose
    // third field is "0:52".
    if (second == std::string::npos || line.compare(second + 1, device.size() + 1, device + " ") != 0) continue;
    // The number of optional fields before the separator varies, so the type is found from " - "
    // and not by counting fields.
    const auto dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    const auto type_end = line.find(' ', dash + 3);
    // The separator is three characters long: in "… - devtmpfs udev rw" the type starts at dash +
    // 3 and ends before the next space.
    return line.substr(dash + 3, type_end == std::string::npos ? std::string::npos : type_end - dash - 3);
  }
  return std::string();
}

bool is_devtmpfs(dev_t device) {
  // An empty type, meaning the table has no such mount, counts as an answer of no. The comparison
  // with /dev is made only when the table cannot be opened.
  if (auto type = mount_type_of(device)) return *type == "devtmpfs";
  struct stat dev {};
  return ::stat("/dev", &dev) == 0 && dev.st_dev == device;
}

// Magic numbers <linux/magic.h> does not carry, from the kernel's sources.
constexpr unsigned long kMqueueMagic = 0x19800202;
constexpr unsigned long kConfigfsMagic = 0x62656570;
constexpr unsigned long kFuseControlMagic = 0x65735543;

// `device` is asked for only for a tmpfs.
template <typename Device>
std::optional<std::string_view> kernel_file_system(unsigned long magic, Device device) {
  switch (magic) {
    case PROC_SUPER_MAGIC: return "proc";
    case SYSFS_MAGIC: return "sysfs";
    case DEVPTS_SUPER_MAGIC: return "devpts";
    case CGROUP_SUPER_MAGIC: return "cgroup";
    case CGROUP2_SUPER_MAGIC: return "cgroup2";
    case kMqueueMagic: return "mqueue";
    case SECURITYFS_MAGIC: return "securityfs";
    case DEBUGFS_MAGIC: return "debugfs";
    case TRACEFS_MAGIC: return "tracefs";
    case BPF_FS_MAGIC: return "bpf";
    case PSTOREFS_MAGIC: return "pstore";
    case kConfigfsMagic: return "configfs";
    case kFuseControlMagic: return "fusectl";
    case TMPFS_MAGIC: {
      // When the stat fails, the tmpfs is reported as none, like an ordinary one.
      const std::optional<dev_t> dev = device();
      if (dev && is_devtmpfs(*dev)) return "devtmpfs";
      return std::nullopt;
    }
    default: return std::nullopt;
  }
}

}  // namespace

std::optional<std::string_view> kernel_file_system_of(const std::filesystem::path& path) {
  struct statfs fs {};
  if (::statfs(path.c_str(), &fs) != 0) return std::nullopt;
  return kernel_file_system(static_cast<unsigned long>(fs.f_type), [&]() -> std::optional<dev_t> {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return st.st_dev;
  });
}

std::optional<std::string_view> kernel_file_system_at(int fd) {
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return std::nullopt;
  return kernel_file_system(static_cast<unsigned long>(fs.f_type), [&]() -> std::optional<dev_t> {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::nullopt;
    return st.st_dev;
  });
}

// The magic number alone settles these two, so no device is looked up here.
std::optional<std::string_view> kernel_tree_at(int fd) {
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return std::nullopt;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case PROC_SUPER_MAGIC: return "proc";
    case SYSFS_MAGIC: return "sysfs";
    default: return std::nullopt;
  }
}

}  // namespace lk::files
