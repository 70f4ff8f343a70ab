// The data folder's lock: one holder at a time, across processes, and free
// again once the holder lets it go or ends.
#include "platform/dirs/folder_lock.hpp"

#include <linux/capability.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <ostream>
#include <utility>
#include <vector>

#include "support/temp_dir.hpp"

namespace lk::platform {
namespace {
namespace fs = std::filesystem;
using lk::test::TempDir;

// Whether a child process could take the lock on `folder` (exit code 0).
bool child_takes(const fs::path& folder) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    auto lock = FolderLock::try_take(folder);
    ::_exit(lock && lock.value().has_value() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(FolderLock, OneHolderAtATime) {
  TempDir dir;
  const fs::path folder = dir.path() / "data" / "Loop Keep";
  auto first = FolderLock::try_take(folder);
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(first.value().has_value());
  // Made private, with the lock file inside.
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(fs::exists(folder / std::string(kFolderLockFile)));

  // Neither another process nor a second take in this one gets it.
  EXPECT_FALSE(child_takes(folder));
  auto second = FolderLock::try_take(folder);
  ASSERT_TRUE(second) << second.error();
  EXPECT_FALSE(second.value().has_value());

  // Moved, it is still held; released, the next comes.
  FolderLock moved = std::move(*first.value());
  EXPECT_FALSE(child_takes(folder));
  moved.release();
  EXPECT_TRUE(child_takes(folder));
  auto again = FolderLock::try_take(folder);
  ASSERT_TRUE(again && again.value().has_value());
}

TEST(FolderLock, FreeOnceTheHolderEnds) {
  TempDir dir;
  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    auto lock = FolderLock::try_take(dir.path());
    char c = lock && lock.value().has_value() ? 'y' : 'n';
    (void)!::write(ready[1], &c, 1);
    (void)!::read(done[0], &c, 1);  // holds until told, then ends without releasing
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  auto held = FolderLock::try_take(dir.path());
  ASSERT_TRUE(held);
  EXPECT_FALSE(held.value().has_value());
  (void)!::write(done[1], "x", 1);
  int status = 0;
  ::waitpid(holder, &status, 0);
  auto taken = FolderLock::try_take(dir.path());
  ASSERT_TRUE(taken) << taken.error();
  EXPECT_TRUE(taken.value().has_value());
  for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
}

// Takes the system's leave to pass over file modes, so that a process of
// root meets a file's permissions as a user would.
bool respect_file_modes() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  const unsigned dac = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);
  data[0].effective &= ~dac;
  return ::syscall(SYS_capset, &header, data) == 0;
}

enum class Take { Taken, Held, Failed };
std::ostream& operator<<(std::ostream& out, Take t) {
  return out << (t == Take::Taken ? "taken" : t == Take::Held ? "held" : "failed");
}

// What a take on `folder` gives in a child process that meets file modes,
// with why the lock file could not be opened, if that was it; a lock taken
// there is shown to keep out a second process while it lasts.
std::pair<Take, std::string> take_as_user(const fs::path& folder) {
  int out[2];
  if (::pipe(out) != 0) return {Take::Failed, "no pipe"};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(out[0]);
    if (!respect_file_modes()) ::_exit(9);
    std::string unopenable;
    auto lock = FolderLock::try_take(folder, &unopenable);
    (void)!::write(out[1], unopenable.data(), unopenable.size());
    if (!lock) ::_exit(2);
    if (!lock.value()) ::_exit(1);
    ::_exit(child_takes(folder) ? 3 : 0);
  }
  ::close(out[1]);
  std::string why;
  char buf[512];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) why.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  switch (WEXITSTATUS(status)) {
    case 0: return {Take::Taken, why};
    case 1: return {Take::Held, why};
    case 2: return {Take::Failed, why};
    default: ADD_FAILURE() << "child ended with " << WEXITSTATUS(status); return {Take::Failed, why};
  }
}

TEST(FolderLock, WhatStandsInTheLockFilesPlace) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& lock_file)> make;
    Take expected;
    std::string why = "";  // what the user is told cannot be opened, and why
  };
  const std::string denied = "Permission denied (os error 13)";
  const passwd* nobody = ::getpwnam("nobody");
  const std::vector<Case> cases{
      {"nothing: the file is made", [](const fs::path&) {}, Take::Taken},
      // No sign of another program: the caller runs, and the store reports what fails.
      {"nothing, in a read-only folder", [](const fs::path& f) { fs::permissions(f.parent_path(), fs::perms::owner_read | fs::perms::owner_exec); },
       Take::Failed},
      {"a lock file", [](const fs::path& f) { std::ofstream(f) << ""; }, Take::Taken},
      // Read only (another account's, or a read-only folder): locked all the same.
      {"a read-only lock file", [](const fs::path& f) { std::ofstream(f) << ""; fs::permissions(f, fs::perms::owner_read); },
       Take::Taken},
      // Two programs would each run on the library: taken as held, and said why.
      {"a folder", [](const fs::path& f) { fs::create_directory(f); }, Take::Held, "it is a folder"},
      {"an unreadable file", [](const fs::path& f) { std::ofstream(f) << ""; fs::permissions(f, fs::perms::none); },
       Take::Held, "it cannot be opened: " + denied},
      {"a link to a missing folder's file", [](const fs::path& f) { fs::create_symlink("gone/lock", f); }, Take::Held,
       "it is a link to gone/lock, which leads nowhere"},
      {"a link to a folder", [](const fs::path& f) { fs::create_symlink(".", f); }, Take::Held, "it is a link to ., a folder"},
  };
  std::vector<Case> all = cases;
  // Only root can give a file to another account.
  if (::geteuid() == 0 && nobody) {
    all.push_back({"another account's file",
                   [uid = nobody->pw_uid](const fs::path& f) {
                     std::ofstream(f) << "";
                     fs::permissions(f, fs::perms::owner_read | fs::perms::owner_write);
                     (void)!::chown(f.c_str(), uid, uid);
                   },
                   Take::Held, std::string("it belongs to another user account (") + nobody->pw_name + ") and cannot be opened: " + denied});
  }
  for (const auto& c : all) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path folder = dir.path() / "Loop Keep";
    fs::create_directory(folder);
    c.make(folder / std::string(kFolderLockFile));
    EXPECT_EQ(take_as_user(folder), std::make_pair(c.expected, c.why));
  }
}

TEST(FolderLock, AFolderThatCannotBeMadeFailsWithTheSystemsText) {
  TempDir dir;
  const fs::path file = dir.path() / "file";
  { std::ofstream(file) << "x"; }
  auto r = FolderLock::try_take(file / "Loop Keep");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("(os error 20)"), std::string::npos) << r.error();
}

}  // namespace
}  // namespace lk::platform
