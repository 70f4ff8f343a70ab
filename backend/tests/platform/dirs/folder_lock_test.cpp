// The data folder's lock: one holder at a time, across processes, and free
// again once the holder lets it go or ends.
#include "platform/dirs/folder_lock.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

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
