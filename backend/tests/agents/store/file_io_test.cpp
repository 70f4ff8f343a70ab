/*
 * Checks folder creation, whole-file reads with and without a limit, and the atomic write, which
 * fills a temporary file and then puts it in place under the final name. The tests work in the
 * fixture's data_ folder and list it after a write, since a leftover temporary file would show
 * there. Failures are forced at a chosen step through inject_file_fault, and each test that does
 * so clears the fault with nullopt before it reads the files back.
 */
#include "agents/store/file_io.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <optional>
#include <vector>

#include "support/data_home_fixture.hpp"

namespace lk::store {
namespace {
namespace fs = std::filesystem;
using lk::test::TempDataHome;

// A failed read is recorded without ending the test, and the empty string returned then usually
// fails the caller's comparison as well.
std::string slurp(const fs::path& p) {
  auto r = read_whole_file(p);
  EXPECT_TRUE(r.ok()) << r.error();
  return r ? *r : std::string();
}

std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename());
  // The directory iterator gives no fixed order, so the names are sorted for comparison. It lists
  // dot files too, so a hidden temporary file would not be missed.
  std::sort(out.begin(), out.end());
  return out;
}

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  // Keeps the permission bits with set-id and sticky, and drops the file type that st_mode also
  // holds.
  return st.st_mode & 07777;
}

TEST_F(TempDataHome, CreateFolderAllMakesPrivateFolders) {
  fs::path deep = data_ / "a" / "b" / "Loop Keep";
  ASSERT_TRUE(create_folder_all(deep));
  EXPECT_TRUE(fs::is_directory(deep));
  // 077 covers all rights of group and others. The folders created on the way down must be as
  // private as the last one.
  EXPECT_EQ(mode_of(deep) & 077, 0u);
  EXPECT_EQ(mode_of(data_ / "a") & 077, 0u);
  EXPECT_TRUE(create_folder_all(deep)) << "an existing folder is no error";

  // The unnamed stream closes at the end of the statement, so the file is complete before the next
  // call. A plain file at the path itself and one in the middle of it give different errors.
  std::ofstream(data_ / "plain-file") << "x";
  auto st = create_folder_all(data_ / "plain-file");
  EXPECT_EQ(st.error(), "File exists (os error 17)");
  st = create_folder_all(data_ / "plain-file" / "below");
  EXPECT_EQ(st.error(), "Not a directory (os error 20)");
}

TEST_F(TempDataHome, AtomicWriteCreatesAndReplaces) {
  fs::path file = data_ / "snap.json";
  ASSERT_TRUE(write_file_atomically(file, "first"));
  EXPECT_EQ(slurp(file), "first");
  EXPECT_EQ(mode_of(file), 0600u);
  // Empty content is a real write: it must replace the old text, not be skipped.
  ASSERT_TRUE(write_file_atomically(file, ""));
  EXPECT_EQ(slurp(file), "");
  ASSERT_TRUE(write_file_atomically(file, "second, longer content"));
  EXPECT_EQ(slurp(file), "second, longer content");
  // Three writes leave one name, so each temporary file is gone.
  EXPECT_EQ(entries(data_), std::vector<std::string>{"snap.json"});
}

TEST_F(TempDataHome, AtomicWriteFollowsSymlink) {
  fs::create_directory(data_ / "real");
  fs::path real = data_ / "real" / "snap.json";
  std::ofstream(real) << "old";
  fs::create_symlink(real, data_ / "link.json");
  // Renaming onto the link's own name would replace the link with a plain file, so the write has
  // to go to the file the link leads to.
  ASSERT_TRUE(write_file_atomically(data_ / "link.json", "new"));
  EXPECT_TRUE(fs::is_symlink(data_ / "link.json"));
  EXPECT_EQ(slurp(real), "new");
}

TEST_F(TempDataHome, AtomicWriteIntoMissingFolderFails) {
  // The write does not create the parent folder; that is left to create_folder_all.
  auto st = write_file_atomically(data_ / "missing" / "snap.json", "x");
  EXPECT_EQ(st.error(), "No such file or directory (os error 2)");
}

TEST_F(TempDataHome, EveryFailedStepKeepsOldFileAndLeavesNoTemp) {
  fs::path file = data_ / "snap.json";
  // Old and new content differ in both letter and length, 4096 against 10000 bytes, so a partly
  // overwritten file could not pass for the old one.
  const std::string old_content(4096, 'o');
  struct Case {
    testing::FileStep step;
    int err;
    const char* text;
  };
  // These are the steps up to and including the rename. A failure in one of them must leave the
  // old file in place, and its errno must come back as the system's text.
  const Case cases[] = {
      {testing::FileStep::CreateTemp, EACCES, "Permission denied (os error 13)"},
      {testing::FileStep::Write, ENOSPC, "No space left on device (os error 28)"},
      {testing::FileStep::Sync, EIO, "Input/output error (os error 5)"},
      {testing::FileStep::Rename, EXDEV, "Invalid cross-device link (os error 18)"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(write_file_atomically(file, old_content));
    testing::inject_file_fault(c.step, c.err);
    auto st = write_file_atomically(file, std::string(10000, 'n'));
    testing::inject_file_fault(std::nullopt);
    EXPECT_EQ(st.error(), c.text);
    EXPECT_EQ(slurp(file), old_content);
    EXPECT_EQ(entries(data_), std::vector<std::string>{"snap.json"});
  }
}

TEST_F(TempDataHome, ContentInPiecesIsWrittenWholeOrNotAtAll) {
  fs::path file = data_ / "snap.json";
  ASSERT_TRUE(write_file_atomically(file, "old"));
  // The parts are captured by value because the returned source runs after this call's arguments
  // are gone. With then_fail set, it fails only after all parts have been written.
  auto pieces = [](std::vector<std::string> parts, std::optional<std::string> then_fail) -> PieceSource {
    return [=](const PieceSink& write) -> Status {
      for (const auto& p : parts) LK_TRY(write(p));
      if (then_fail) return Status::failure(*then_fail);
      return Status::success();
    };
  };
  // An empty piece does not mean the end: the pieces after it must still arrive.
  ASSERT_TRUE(write_file_atomically(file, pieces({"a", "", std::string(100000, 'b'), "c"}, std::nullopt)));
  EXPECT_EQ(slurp(file), "a" + std::string(100000, 'b') + "c");
  // A source that fails after writing some, and a write that fails.
  EXPECT_EQ(write_file_atomically(file, pieces({"x", "y"}, "the text was not whole")).error(), "the text was not whole");
  testing::inject_file_fault(testing::FileStep::Write, ENOSPC);
  EXPECT_EQ(write_file_atomically(file, pieces({"xy", "z"}, std::nullopt)).error(), "No space left on device (os error 28)");
  testing::inject_file_fault(std::nullopt);
  EXPECT_EQ(slurp(file), "a" + std::string(100000, 'b') + "c");
  EXPECT_EQ(entries(data_), std::vector<std::string>{"snap.json"});
}

// The name a write gives its temporary file is one the start-up clean-up
// knows: a file left under it by a crash is removed.
TEST_F(TempDataHome, ATemporaryFileLeftByACrashIsRemovedByTheCleanUp) {
  fs::path file = data_ / "snap.json";
  std::vector<std::string> during;
  // The source lists the folder halfway through the write, the one moment when the temporary file
  // can be seen. It then fails on purpose, so snap.json is never made.
  ASSERT_FALSE(write_file_atomically(file, [&](const PieceSink& write) -> Status {
    LK_TRY(write("x"));
    during = entries(data_);
    return Status::failure("stopped");
  }));
  ASSERT_EQ(during.size(), 1u) << "the temporary file alone";
  // The failed write removed its temporary file, so one is put back under the same name to stand
  // for the crash.
  std::ofstream(data_ / during[0]) << "x";
  EXPECT_EQ(remove_stale_temporary_files(file), 1u) << during[0];
  EXPECT_EQ(entries(data_), std::vector<std::string>{});
}

TEST_F(TempDataHome, ALargeReplacedFileIsReleasedAfterTheWrite) {
  fs::path file = data_ / "snap.json";
  AtomicWrite how;
  how.release_old_later = true;
  // Runs once with a small old file and once with one of exactly kReleaseLaterFrom bytes.
  for (std::size_t old_size : {std::size_t{100}, kReleaseLaterFrom}) {
    ASSERT_TRUE(write_file_atomically(file, std::string(old_size, 'o'), how));
    // The open descriptor keeps the old file reachable after its name is gone, so its link count
    // and size can still be read.
    const int old_fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(old_fd, 0);
    ASSERT_TRUE(write_file_atomically(file, "new", how));
    EXPECT_EQ(slurp(file), "new");
    // The old file loses its last name, at once or soon after.
    struct stat st {};
    // The release may happen after the write returns, so this polls for up to 500 times 10 ms,
    // about five seconds.
    for (int i = 0; i < 500 && ::fstat(old_fd, &st) == 0 && st.st_nlink > 0; ++i) ::usleep(10000);
    EXPECT_EQ(st.st_nlink, 0u) << old_size;
    // The release must only drop the name. Cutting the file short would take the content from a
    // reader that still has it open.
    EXPECT_EQ(st.st_size, static_cast<off_t>(old_size));
    ::close(old_fd);
    EXPECT_EQ(entries(data_), std::vector<std::string>{"snap.json"});
  }
}

TEST_F(TempDataHome, FolderSyncFailureIsReportedAfterReplacing) {
  fs::path file = data_ / "snap.json";
  testing::inject_file_fault(testing::FileStep::SyncFolder, EIO);
  auto st = write_file_atomically(file, "new");
  testing::inject_file_fault(std::nullopt);
  EXPECT_EQ(st.error(), "Input/output error (os error 5)");
  // The folder was empty before, so this entry shows that the new file was already in place when
  // the sync failed. An error from this step does not mean that the old state was kept.
  EXPECT_EQ(entries(data_), std::vector<std::string>{"snap.json"});
}

TEST_F(TempDataHome, ReadWholeFile) {
  std::string big(300000, '\0');
  // Multiplying by 7 runs through all 256 byte values before repeating, so zero bytes and line
  // ends must survive the round trip.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  ASSERT_TRUE(write_file_atomically(data_ / "big", big));
  EXPECT_EQ(slurp(data_ / "big"), big);
  auto missing = read_whole_file(data_ / "nope");
  EXPECT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  // Linux lets a folder be opened for reading and refuses only the read itself, so a successful
  // open proves nothing yet.
  auto folder = read_whole_file(data_);
  EXPECT_EQ(folder.error(), "Is a directory (os error 21)");
}

// The form previews use: whatever already stands at the name stays, the
// write still counts as done, and no temporary file is left either way.
TEST_F(TempDataHome, KeepExistingNeverReplaces) {
  AtomicWrite keep;
  keep.keep_existing = true;
  keep.mode = 0644;
  keep.sync_folder = false;
  // The mask belongs to the whole process, so it is put back right after the write.
  const mode_t old_mask = ::umask(077);  // the mode is set exactly, whatever the mask
  ASSERT_TRUE(write_file_atomically(data_ / "new.png", "drawn", keep));
  ::umask(old_mask);
  EXPECT_EQ(slurp(data_ / "new.png"), "drawn");
  EXPECT_EQ(mode_of(data_ / "new.png"), 0644u);

  std::ofstream(data_ / "file.png") << "first";
  fs::create_directory(data_ / "folder.png");
  // An existence check that follows links would call this name free, although the link occupies
  // it.
  fs::create_symlink(data_ / "nowhere", data_ / "dangling.png");
  for (const char* name : {"new.png", "file.png", "folder.png", "dangling.png"}) {
    EXPECT_TRUE(write_file_atomically(data_ / name, "second", keep)) << name;
  }
  EXPECT_EQ(slurp(data_ / "new.png"), "drawn");
  EXPECT_EQ(slurp(data_ / "file.png"), "first");
  EXPECT_TRUE(fs::is_directory(data_ / "folder.png"));
  EXPECT_TRUE(fs::is_symlink(data_ / "dangling.png"));
  // With keep_existing the link is not followed, unlike in the replacing form, so its target must
  // not appear.
  EXPECT_FALSE(fs::exists(data_ / "nowhere"));
  EXPECT_EQ(entries(data_), (std::vector<std::string>{"dangling.png", "file.png", "folder.png", "new.png"}));
}

// A name that just fits is written under a temporary name that fits too.
TEST_F(TempDataHome, AtomicWriteOfTheLongestName) {
  // 255 bytes is the usual limit for a name on Linux, so a temporary name made by adding to this
  // one would be refused.
  const std::string name(255, 'n');
  AtomicWrite keep;
  keep.keep_existing = true;
  for (const AtomicWrite& how : {AtomicWrite{}, keep}) {
    // Clears the previous round's file, or keep_existing would leave it and write nothing.
    // Removing a missing file is no error.
    fs::remove(data_ / name);
    ASSERT_TRUE(write_file_atomically(data_ / name, "x", how));
    EXPECT_EQ(slurp(data_ / name), "x");
    EXPECT_EQ(entries(data_), std::vector<std::string>{name});
  }
}

TEST_F(TempDataHome, ReadToEndStopsAtTheLimit) {
  ASSERT_TRUE(write_file_atomically(data_ / "ten", "0123456789"));
  struct Case {
    std::size_t limit;
    bool ok;
  };
  // The limit is inclusive: ten bytes pass with a limit of 10 and fail with 9. The content is
  // never cut to fit.
  for (const Case c : {Case{10, true}, Case{100, true}, Case{9, false}, Case{0, false}}) {
    const int fd = ::open((data_ / "ten").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    auto r = read_to_end(fd, c.limit);
    ::close(fd);
    EXPECT_EQ(r.ok(), c.ok) << c.limit;
    EXPECT_EQ(r ? *r : r.error(), c.ok ? "0123456789" : std::string(kFileTooLarge)) << c.limit;
  }
  // Without a size known up front (a pipe) the limit holds all the same.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // Ten bytes fit in the pipe's buffer, so this does not block though nobody is reading yet.
  ASSERT_EQ(::write(fds[1], "0123456789", 10), 10);
  ::close(fds[1]);
  auto piped = read_to_end(fds[0], 4);
  ::close(fds[0]);
  EXPECT_EQ(piped.error(), kFileTooLarge);
}

}  // namespace
}  // namespace lk::store
