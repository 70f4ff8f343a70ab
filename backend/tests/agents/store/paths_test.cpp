#include "agents/store/paths.hpp"
#include "agents/store/store_agent.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <optional>
#include <string>

#include "support/data_home_fixture.hpp"
#include "support/mount_namespace.hpp"
#include "support/temp_dir.hpp"

namespace lk::store {
namespace {
namespace fs = std::filesystem;
using lk::test::ScopedEnv;
using lk::test::TempDataHome;

TEST(RoamingDataDir, FollowsXdgThenHome) {
  {
    ScopedEnv xdg("XDG_DATA_HOME", "/srv/xdg");
    ScopedEnv home("HOME", "/home/someone");
    EXPECT_EQ(roaming_data_dir(), fs::path("/srv/xdg"));
  }
  for (const char* xdg_value : {static_cast<const char*>(nullptr), "", "relative/dir"}) {
    ScopedEnv xdg("XDG_DATA_HOME", xdg_value);
    ScopedEnv home("HOME", "/home/someone");
    EXPECT_EQ(roaming_data_dir(), fs::path("/home/someone/.local/share")) << (xdg_value ? xdg_value : "(unset)");
  }
}

TEST(RoamingDataDir, FallsBackToAccountHomeNeverTmp) {
  ScopedEnv xdg("XDG_DATA_HOME", nullptr);
  ScopedEnv home("HOME", nullptr);
  auto dir = roaming_data_dir();
  // The test account has a home folder in the account database.
  ASSERT_TRUE(dir.has_value());
  EXPECT_EQ(dir->filename(), "share");
  EXPECT_NE(dir->native().rfind("/tmp", 0), 0u);
}

TEST_F(TempDataHome, PreviewDirAndCandidates) {
  auto current = preview_dir("Loop Keep");
  ASSERT_TRUE(current);
  EXPECT_EQ(*current, data_ / "Loop Keep" / "previews");
  EXPECT_FALSE(fs::exists(*current));  // neither created nor tested

  std::array<std::string_view, 2> legacy{"LoopKeep", "Loop Keep Dev"};
  EXPECT_EQ(candidate_preview_dirs(legacy),
            (std::vector<fs::path>{data_ / "LoopKeep" / "previews", data_ / "Loop Keep Dev" / "previews"}));
}

TEST_F(TempDataHome, IsInAppDataFolder) {
  fs::create_directories(data_ / "Loop Keep" / "imports");
  fs::create_directories(data_ / "elsewhere");
  fs::create_symlink(data_ / "Loop Keep", root_ / "link-to-app");
  struct Case {
    fs::path path;
    bool inside;
  };
  const Case cases[] = {
      {data_ / "Loop Keep", true},
      {data_ / "Loop Keep" / "imports", true},
      {data_ / "Loop Keep/./imports/", true},
      {data_ / "LoopKeep" / "not-created-yet", true},
      {data_ / "Loop Keep Dev" / "x", true},
      {root_ / "link-to-app" / "imports", true},  // canonical form decides
      {data_ / "Loop Keep" / ".." / "elsewhere", false},
      {data_ / "Loop Keeper", false},
      {data_ / "loop keep", false},
      {data_ / "elsewhere", false},
      {data_, false},
      {"relative/Loop Keep", false},
      {"C:\\Users\\me\\AppData\\Roaming\\LoopKeep", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_in_app_data_folder(c.path), c.inside) << c.path;
}

// Taken together, paths resolve as each alone does: through a linked
// folder or a linked entry, missing entries and missing folders as given,
// a file in the middle, and the forms that are resolved whole.
TEST_F(TempDataHome, CanonicalPathsAgreeWithEachPathAlone) {
  fs::create_directories(root_ / "lib" / "a");
  fs::create_directories(root_ / "elsewhere" / "b");
  std::ofstream(root_ / "lib" / "file.gif") << "x";
  fs::create_symlink(root_ / "lib", root_ / "lib-link");
  fs::create_symlink(root_ / "elsewhere" / "b", root_ / "lib" / "b-link");
  fs::create_symlink(root_ / "nowhere", root_ / "lib" / "dangling");
  const std::vector<fs::path> paths = {
      root_ / "lib" / "a",          root_ / "lib" / "missing",      root_ / "lib-link" / "a",
      root_ / "lib" / "b-link",     root_ / "lib" / "dangling",     root_ / "gone" / "a",
      root_ / "lib" / "file.gif",   root_ / "lib" / "file.gif" / "x", root_ / "lib" / "a" / "",
      root_ / "lib" / "a" / ".",    root_ / "lib" / "a" / "..",     root_ / "lib/./a",
      root_ / "lib//a",             "relative/a",                   "/",
      "",                           root_ / "lib" / "a",
  };
  std::vector<std::optional<fs::path>> want;
  for (const auto& p : paths) want.push_back(canonical_path(p));
  EXPECT_EQ(canonical_paths(paths), want);
}

TEST_F(TempDataHome, RemoveAppDataFoldersKeepsTheOthersInOrder) {
  fs::create_directories(data_ / "Loop Keep" / "imports");
  fs::create_directories(root_ / "gifs" / "one");
  fs::create_symlink(data_ / "Loop Keep", root_ / "gifs" / "app-link");
  GifLibrarySnapshot snapshot;
  for (const fs::path& p : {root_ / "gifs" / "one", data_ / "Loop Keep" / "imports", root_ / "gifs" / "app-link",
                            root_ / "gifs" / "two", data_ / "LoopKeep" / "x", root_ / "gifs" / "three"}) {
    IndexedFolder f;
    f.path = p.native();
    snapshot.indexed_folders.push_back(f);
  }
  remove_app_data_folders(snapshot);
  std::vector<std::string> kept;
  for (const auto& f : snapshot.indexed_folders) kept.push_back(f.path);
  EXPECT_EQ(kept, (std::vector<std::string>{(root_ / "gifs" / "one").native(), (root_ / "gifs" / "two").native(),
                                            (root_ / "gifs" / "three").native()}));
}

TEST(PathRules, FileName) {
  struct Case {
    const char* path;
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {"/gifs/party.gif", "party.gif"},
      {"party.gif", "party.gif"},
      {"/gifs/dir/", "dir"},
      {"/gifs/dir/.", "dir"},
      {"/gifs//a.gif.gif", "a.gif.gif"},
      {"/gifs/..", std::nullopt},
      {"..", std::nullopt},
      {"/", std::nullopt},
      {"//", std::nullopt},
      {"", std::nullopt},
      {".", std::nullopt},
      {"C:\\GIFs\\party.gif", "C:\\GIFs\\party.gif"},  // no separator on this platform
  };
  for (const auto& c : cases) EXPECT_EQ(path_file_name(c.path), c.name) << c.path;
}

TEST(PathRules, StartsWithWholeComponents) {
  EXPECT_TRUE(path_starts_with("/a/b/c", "/a/b"));
  EXPECT_TRUE(path_starts_with("/a//b/./c", "/a/b/"));
  EXPECT_FALSE(path_starts_with("/a/bc", "/a/b"));
  EXPECT_FALSE(path_starts_with("a/b", "/a"));
  EXPECT_FALSE(path_starts_with("/a", "/a/b"));
  EXPECT_TRUE(path_starts_with("./a", "."));
}

constexpr std::string_view kRoot = "the folder is the file-system root";
std::string on(std::string_view kernel) { return "the folder is on the " + std::string(kernel) + " file system"; }

// The root however reached, a folder on one of the kernel's own file
// systems, and one whose path goes through /proc or /sys as it resolves,
// over the folders of this machine: a row whose mount this machine lacks is
// passed over.
TEST_F(TempDataHome, TheRootAndTheKernelsFileSystemsAreNoLibraryFolders) {
  fs::create_directories(root_ / "gifs");
  fs::create_directory_symlink("/", root_ / "to-root");
  fs::create_directory_symlink("/proc/self/cwd", root_ / "to-cwd");
  fs::create_directory_symlink(fs::path("/proc/1/root").lexically_relative(root_), root_ / "relative-to-init-root");
  fs::create_directory_symlink("/sys/fs/cgroup", root_ / "to-cgroup");
  fs::create_directory_symlink(root_ / "gifs", root_ / "to-gifs");
  fs::create_directory_symlink(root_ / "loop", root_ / "loop");
  const std::string proc = on("proc"), sysfs = on("sysfs");
  struct Case {
    std::string path;
    std::optional<std::string> want;  // none: a library folder
    std::optional<std::string> mount = std::nullopt;  // the row needs a mount of this type at `path`
  };
  const Case cases[] = {
      {"/", std::string(kRoot)},
      {"//", std::string(kRoot)},
      {"/usr/..", std::string(kRoot)},
      {(root_ / "to-root").string(), std::string(kRoot)},
      {"/proc", proc},
      {"/proc/self/fd", proc},
      // What these name depends on the process that looks: refused
      // whatever they lead to now (the root, the working folder).
      {"/proc/1/root", proc},
      {"/proc/self/root", proc},
      {"/proc/self/root/usr", proc},
      {"/proc/self/cwd", proc},
      {"/proc/thread-self/cwd", proc},
      {(root_ / "to-cwd").string(), proc},
      {(root_ / "to-cwd" / "..").string(), proc},
      {(root_ / "relative-to-init-root").string(), proc},
      {"/sys", sysfs},
      {"/sys/kernel", sysfs},
      // The tmpfs at /sys/fs/cgroup, and the cgroup mounts in it, lie
      // below /sys.
      {"/sys/fs/cgroup", sysfs},
      {"/sys/fs/cgroup/unified", sysfs},
      {(root_ / "to-cgroup").string(), sysfs},
      {"/dev", on("devtmpfs"), "devtmpfs"},
      {"/dev/pts", on("devpts"), "devpts"},
      {"/dev/mqueue", on("mqueue"), "mqueue"},
      {"/dev/shm", std::nullopt, "tmpfs"},  // a tmpfs is a place for files like any other
      {(root_ / "gifs").string(), std::nullopt},
      {(root_ / "to-gifs").string(), std::nullopt},
      {(root_ / "gifs" / ".." / "gifs").string(), std::nullopt},
      {(root_ / "missing" / "folder").string(), std::nullopt},
      {(root_ / "loop").string(), std::nullopt},  // resolves to nothing
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    if (c.mount && lk::test::mounted_type(c.path) != c.mount) continue;
    EXPECT_EQ(library_folder_refusal(c.path), c.want) << c.path;
  }
}

// Mounts only a private mount namespace allows: every kernel file system
// this kernel has, the root and /proc mounted again elsewhere, and a tmpfs,
// each at a folder of the test's own.
TEST_F(TempDataHome, MountedElsewhereTheyAreRefusedAlike) {
  struct Mount {
    const char* type;
    const char* options;
    std::optional<std::string> want;
  };
  const Mount mounts[] = {
      {"proc", nullptr, on("proc")},          {"sysfs", nullptr, on("sysfs")},
      {"devpts", "newinstance", on("devpts")}, {"cgroup", "none,name=lk-test", on("cgroup")},
      {"cgroup2", nullptr, on("cgroup2")},    {"mqueue", nullptr, on("mqueue")},
      {"securityfs", nullptr, on("securityfs")}, {"debugfs", nullptr, on("debugfs")},
      {"tracefs", nullptr, on("tracefs")},    {"bpf", nullptr, on("bpf")},
      {"pstore", nullptr, on("pstore")},      {"configfs", nullptr, on("configfs")},
      {"fusectl", nullptr, on("fusectl")},    {"tmpfs", nullptr, std::nullopt},
  };
  for (const auto& m : mounts) fs::create_directories(root_ / m.type);
  fs::create_directories(root_ / "root-again");
  fs::create_directories(root_ / "proc-again");
  auto report = lk::test::in_private_mount_namespace([&] {
    std::string out;
    auto check = [&](const fs::path& at, const std::optional<std::string>& want) {
      const auto got = library_folder_refusal(at.string());
      if (got != want) out += at.string() + ": " + got.value_or("accepted") + "\n";
    };
    for (const auto& m : mounts) {
      const fs::path at = root_ / m.type;
      // A kernel without this file system (or one that will not mount it
      // twice) has nothing to refuse.
      if (::mount(m.type, at.c_str(), m.type, 0, m.options) != 0) continue;
      check(at, m.want);
    }
    if (::mount("/", (root_ / "root-again").c_str(), nullptr, MS_BIND, nullptr) == 0) {
      check(root_ / "root-again", std::string(kRoot));
      check(root_ / "root-again" / "usr" / "..", std::string(kRoot));
    } else {
      out += "no bind mount\n";
    }
    if (::mount("/proc", (root_ / "proc-again").c_str(), nullptr, MS_BIND, nullptr) == 0)
      check(root_ / "proc-again" / "self" / "cwd", on("proc"));
    return out;
  });
  if (!report) GTEST_SKIP() << "no private mount namespace here (needs root with mounting permitted)";
  EXPECT_EQ(*report, "");
}

// An export must reach no file of the program's own folders, and a path
// is no proof of where a file lies: the folders are compared by device and
// inode, through links, /proc/self/root, a descriptor's link in /proc and
// ".." after a link, which the kernel takes from where the link led.
TEST_F(TempDataHome, AFolderLiesInAnotherByDeviceAndInode) {
  const fs::path app = data_ / "Loop Keep";
  fs::create_directories(app / "previews" / "deep");
  fs::create_directories(root_ / "elsewhere");
  fs::create_directory_symlink(app, root_ / "to-app");
  fs::create_directory_symlink(app / "previews" / "deep", root_ / "to-deep");
  const int held = ::open((app / "previews").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  const std::vector<fs::path> folders = {app, root_ / "not-there"};
  struct Case {
    fs::path folder;
    bool inside;
  } cases[] = {
      {app, true},
      {app / "previews" / "deep", true},
      {root_ / "to-app", true},
      {root_ / "to-app" / "previews", true},
      {"/proc/self/root" / fs::relative(app, "/"), true},
      {"/proc/self/fd/" + std::to_string(held), true},
      {root_ / "to-deep" / ".." / "..", true},  // the kernel's "..": app, not root_
      {data_, false},
      {root_ / "elsewhere", false},
      {root_, false},
      {root_ / "missing", false},
  };
  for (const auto& c : cases) EXPECT_EQ(folder_lies_in(c.folder, folders), c.inside) << c.folder;
  EXPECT_FALSE(folder_lies_in(app, {}));
  ::close(held);

  // A second mount of the folder: its path shares nothing with the
  // folder's, and realpath shows the mount's own.
  // So does a second mount of a folder inside it, whose ".." is the
  // mount's own parent, never the data folder.
  fs::create_directories(root_ / "again");
  fs::create_directories(root_ / "previews-again");
  auto report = lk::test::in_private_mount_namespace([&] {
    if (::mount(app.c_str(), (root_ / "again").c_str(), nullptr, MS_BIND, nullptr) != 0) return std::string("no bind mount");
    if (::mount((app / "previews").c_str(), (root_ / "previews-again").c_str(), nullptr, MS_BIND, nullptr) != 0)
      return std::string("no bind mount of a sub-folder");
    std::string out;
    if (!folder_lies_in(root_ / "again", folders)) out += "the mount itself is not inside\n";
    if (!folder_lies_in(root_ / "again" / "previews" / "deep", folders)) out += "a folder in it is not inside\n";
    if (!folder_lies_in(root_ / "previews-again", folders)) out += "the sub-folder's mount is not inside\n";
    if (!folder_lies_in(root_ / "previews-again" / "deep", folders)) out += "a folder in the sub-folder's mount is not inside\n";
    if (folder_lies_in(root_, folders)) out += "the folder above the mount is inside\n";
    if (is_in_app_data_folder(root_ / "again")) out += "realpath saw through the mount\n";
    return out;
  });
  if (!report) GTEST_SKIP() << "no private mount namespace here (needs root with mounting permitted)";
  EXPECT_EQ(*report, "");
}

}  // namespace
}  // namespace lk::store
