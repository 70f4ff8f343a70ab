#include "platform/files/file_system.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using lk::files::kernel_file_system_of;

namespace {

// The type /proc/self/mounts gives the mount at exactly `point`, if any.
std::optional<std::string> mounted_type(const std::string& point) {
  std::ifstream mounts("/proc/self/mounts");
  std::string source, at, type, rest;
  std::optional<std::string> found;
  while (mounts >> source >> at >> type && std::getline(mounts, rest)) {
    if (at == point) found = type;  // the last mount there is the one seen
  }
  return found;
}

}  // namespace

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
  if (mounted_type("/dev/shm") == "tmpfs") EXPECT_EQ(kernel_file_system_of("/dev/shm"), std::nullopt);
}
