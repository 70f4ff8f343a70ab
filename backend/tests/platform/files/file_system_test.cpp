#include "platform/files/file_system.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "support/mount_namespace.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using lk::files::kernel_file_system_of;

using lk::test::mounted_type;

TEST(KernelFileSystem, ProcSysfsAndDevtmpfsAreToldApartFromEverythingElse) {
  lk::test::TempDir dir("lk-fs");
  fs::create_symlink("/proc/self", dir.path() / "to-proc");
  struct Case {
    fs::path path;
    std::optional<std::string_view> want;
  } cases[] = {
      {"/proc", "proc"},
      {"/proc/self/environ", "proc"},
      {dir.path() / "to-proc", "proc"},  // links are followed
      {"/sys", "sysfs"},
      {"/sys/kernel", "sysfs"},
      {"/", std::nullopt},
      {dir.path(), std::nullopt},
      {dir.path() / "missing", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(kernel_file_system_of(c.path), c.want) << c.path;
}

// devtmpfs reports the statfs magic of tmpfs: the mount's own type tells
// the one at /dev from a tmpfs such as /dev/shm.
TEST(KernelFileSystem, DevtmpfsIsNotEveryTmpfs) {
  const auto dev = mounted_type("/dev");
  if (dev != "devtmpfs" && dev != "tmpfs") GTEST_SKIP() << "/dev is no devtmpfs or tmpfs here";
  EXPECT_EQ(kernel_file_system_of("/dev"),
            dev == "devtmpfs" ? std::optional<std::string_view>("devtmpfs") : std::nullopt);
  if (mounted_type("/dev/shm") == "tmpfs") {
    EXPECT_EQ(kernel_file_system_of("/dev/shm"), std::nullopt);
  }
}

// Every mount this machine has, by the type the mount table gives it: the
// kernel's own file systems by their names, every other one (a tmpfs such
// as the one at /sys/fs/cgroup included) as none.
TEST(KernelFileSystem, EveryMountOfThisMachineByItsType) {
  const std::set<std::string> kernel = {"proc",       "sysfs",   "devtmpfs", "devpts",  "cgroup",
                                        "cgroup2",    "mqueue",  "securityfs", "debugfs", "tracefs",
                                        "bpf",        "pstore",  "configfs", "fusectl"};
  std::ifstream table("/proc/self/mountinfo");
  std::string line;
  int checked = 0;
  while (std::getline(table, line)) {
    // "id parent major:minor root mount-point options… - type source options"
    std::istringstream fields(line);
    std::string id, parent, device, root, point;
    fields >> id >> parent >> device >> root >> point;
    const auto dash = line.find(" - ");
    if (dash == std::string::npos || point.find('\\') != std::string::npos) continue;
    std::istringstream rest(line.substr(dash + 3));
    std::string type;
    rest >> type;
    // Only a mount that is what the point shows (not one mounted over).
    struct stat st {};
    unsigned major = 0, minor = 0;
    if (std::sscanf(device.c_str(), "%u:%u", &major, &minor) != 2 || ::stat(point.c_str(), &st) != 0 ||
        st.st_dev != makedev(major, minor))
      continue;
    const std::optional<std::string_view> want =
        kernel.count(type) ? std::optional<std::string_view>(type) : std::nullopt;
    EXPECT_EQ(kernel_file_system_of(point), want) << point << " (" << type << ")";
    ++checked;
  }
  EXPECT_GT(checked, 0);
}
