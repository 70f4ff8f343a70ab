/*
 * Tests copying files to the clipboard, singly and in groups, and the text forms a file list is
 * offered in. The fixture builds a folder of files around the size limit plus a directory, a pipe
 * and a link, and a recording writer passed to the copy functions shows which paths would have
 * reached the clipboard. Calls that leave the writer out go to the desktop clipboard, which has no
 * main loop here. Expected errors are compared as full display texts.
 */
#include "agents/clipboard/clipboard_agent.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/desktop/clipboard.hpp"
#include "support/desktop_support.hpp"
#include "support/result_text.hpp"

namespace lk::clipboard {
namespace {

using desktop::test::TempDir;
namespace test = desktop::test;
namespace fs = std::filesystem;

// Stands in for the desktop clipboard: records what it was given.
struct FakeClipboard {
  // One entry per call, each holding the complete list of paths, so both the number of writes and
  // their grouping can be checked.
  std::vector<std::vector<std::string>> writes;
  // When set, each write returns this text as its error.
  std::optional<std::string> fail;
  FileListWriter writer() {
    // The returned function keeps a pointer to this object, which must therefore outlive it.
    return [this](const std::vector<std::string>& paths) -> Status {
      // Recorded before the failure is returned, so a refused write still counts as an attempt.
      writes.push_back(paths);
      if (fail) return lk::fail(*fail);
      return Status::success();
    };
  }
};

// Makes a file of the given size without writing its data: ftruncate only sets the length, so the
// files of 50 MiB in the fixture need hardly any disk space. A failed assertion here leaves only
// this helper, and the calling test goes on.
void sparse_file(const std::string& path, off_t size) {
  int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, size), 0);
  ::close(fd);
}

class ClipboardAgentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::write_file(dir / "small.gif", "GIF89a");
    sparse_file(dir / "at limit.gif", kDefaultMaxFileSize);
    // One byte more than the limit, to pin the boundary: exactly 52428800 bytes pass, 52428801 do
    // not.
    sparse_file(dir / "over limit.gif", kDefaultMaxFileSize + 1);
    fs::create_directory(dir.path() / "folder");
    // Nothing ever opens this pipe for writing, so an ordinary blocking open for reading would
    // hang the test.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    fs::create_symlink(dir / "small.gif", dir / "link.gif");
  }
  TempDir dir;
  FakeClipboard clip;
};

TEST_F(ClipboardAgentTest, OneFileIsCheckedInOrderThenPutOnTheClipboard) {
  struct Case {
    std::string path;
    // Without a value no size check applies, which is why the file over the limit is copied in one
    // of the cases.
    std::optional<std::int64_t> limit;
    std::optional<std::string> error;  // none: copied
  } cases[] = {
      {dir / "small.gif", kDefaultMaxFileSize, std::nullopt},
      {dir / "at limit.gif", kDefaultMaxFileSize, std::nullopt},
      {dir / "over limit.gif", kDefaultMaxFileSize,
       "GIF is too large (52428801 bytes); limit is 52428800 bytes"},
      {dir / "over limit.gif", std::nullopt, std::nullopt},
      {dir / "small.gif", 5, "GIF is too large (6 bytes); limit is 5 bytes"},
      {dir / "missing.gif", kDefaultMaxFileSize, "File missing: " + (dir / "missing.gif")},
      {"relative/missing.gif", kDefaultMaxFileSize, "File missing: relative/missing.gif"},
      {dir / "link.gif", kDefaultMaxFileSize, std::nullopt},
      // A folder passes the checks but cannot be read as a file.
      {dir / "folder", kDefaultMaxFileSize, "Read failed: Is a directory (os error 21)"},
      // A pipe would block the read forever.
      {dir / "pipe", kDefaultMaxFileSize, "Read failed: Not a regular file"},
  };
  for (const auto& c : cases) {
    // The fake is shared by all the cases, so each starts with an empty record.
    clip.writes.clear();
    auto error = copy_file_to_clipboard(c.limit, c.path, clip.writer());
    EXPECT_EQ(error ? std::optional(error->display()) : std::nullopt, c.error) << c.path;
    if (c.error) {
      // A rejected file must fail before the writer is called, not merely return an error.
      EXPECT_TRUE(clip.writes.empty()) << c.path;
    } else {
      // The file's final path, links followed.
      EXPECT_EQ(clip.writes, (std::vector<std::vector<std::string>>{{fs::canonical(c.path)}})) << c.path;
    }
  }
}

TEST_F(ClipboardAgentTest, AFailedClipboardWriteIsAReadFailure) {
  // The copy reports this text behind two prefixes, one for the read failure and one for the
  // clipboard write.
  clip.fail = "The native clipboard is not accessible due to being held by another party.";
  auto error = copy_file_to_clipboard(kDefaultMaxFileSize, dir / "small.gif", clip.writer());
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind, ClipboardError::Kind::ReadFailed);
  EXPECT_EQ(error->display(),
            "Read failed: Failed to write to clipboard: The native clipboard is not accessible due to "
            "being held by another party.");

  // The group copy gives the same message as the single one and reports no ids, although its one
  // candidate was a valid file.
  auto many = copy_files_to_clipboard(kDefaultMaxFileSize, {{"a", dir / "small.gif"}}, clip.writer());
  ASSERT_TRUE(many.error);
  EXPECT_EQ(many.error->display(), error->display());
  EXPECT_TRUE(many.ids.empty());
}

// A file that loses its name once the checks are done is the read's
// failure: here one still open (so its descriptor's link in /proc opens,
// passes the checks and reads) but removed, as a file renamed away from
// under the copy is; and one renamed while open is put on the clipboard
// where it now is.
TEST_F(ClipboardAgentTest, AFileThatLostItsNameIsAReadFailureNotTheClipboards) {
  test::write_file(dir / "gone.gif", "GIF89a");
  test::write_file(dir / "moved.gif", "GIF89a");
  // Opened before the unlink and the rename, so that both descriptors keep referring to their
  // files afterwards.
  const int gone = ::open((dir / "gone.gif").c_str(), O_RDONLY | O_CLOEXEC);
  const int moved = ::open((dir / "moved.gif").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(gone, 0);
  ASSERT_GE(moved, 0);
  ASSERT_EQ(::unlink((dir / "gone.gif").c_str()), 0);
  fs::rename(dir / "moved.gif", dir / "elsewhere.gif");
  // Opening this path reaches the file behind the descriptor even after its name is gone, so only
  // finding its final path can fail.
  const std::string through_gone = "/proc/self/fd/" + std::to_string(gone);
  const std::string through_moved = "/proc/self/fd/" + std::to_string(moved);

  auto error = copy_file_to_clipboard(kDefaultMaxFileSize, through_gone, clip.writer());
  EXPECT_EQ(error ? std::optional(error->display()) : std::nullopt,
            "Read failed: No such file or directory (os error 2)");
  // The desktop clipboard never gets to say it could not resolve the path.
  error = copy_file_to_clipboard(kDefaultMaxFileSize, through_gone);
  // This call used the desktop clipboard. Had the copy got that far, the error would speak of a
  // failed clipboard write, so this text shows that it stopped earlier.
  EXPECT_EQ(error ? std::optional(error->display()) : std::nullopt,
            "Read failed: No such file or directory (os error 2)");
  EXPECT_TRUE(clip.writes.empty());

  EXPECT_EQ(copy_file_to_clipboard(kDefaultMaxFileSize, through_moved, clip.writer()), std::nullopt);
  // The path recorded is the file's present name, neither the old one nor the link in /proc.
  EXPECT_EQ(clip.writes, (std::vector<std::vector<std::string>>{{fs::canonical(dir / "elsewhere.gif")}}));
  ::close(gone);
  ::close(moved);
}

TEST_F(ClipboardAgentTest, WithoutADesktopLoopTheCopyFailsAtOnce) {
  // No main loop runs in this program: the desktop clipboard answers with
  // an error instead of waiting for one.
  auto error = copy_file_to_clipboard(kDefaultMaxFileSize, dir / "small.gif");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->display(),
            "Read failed: Failed to write to clipboard: Unknown error while interacting with the clipboard: "
            "the desktop main loop is not running or did not answer");
  // The missing path is reported even though no main loop runs, so this error takes precedence
  // over the one above.
  EXPECT_EQ(lk::test::error_of(desktop::set_clipboard_file_list({dir / "missing.gif"})),
            std::string(desktop::kClipboardUnconvertible));
}

// Of six candidates the missing and the oversized one drop out, and the other four reach the
// clipboard in a single write.
TEST_F(ClipboardAgentTest, SeveralFilesSkipTheInvalidOnesSilently) {
  std::vector<CopyCandidate> items = {
      {"id-1", dir / "missing.gif"},    {"id-2", dir / "small.gif"},
      {"id-3", dir / "over limit.gif"}, {"id-4", dir / "folder"},  // a folder qualifies here
      {"id-5", dir / "at limit.gif"},   {"id-2", dir / "link.gif"},
  };
  auto r = copy_files_to_clipboard(kDefaultMaxFileSize, items, clip.writer());
  EXPECT_FALSE(r.error);
  // Ids follow the order of the candidates and are not made unique: "id-2" appears twice because
  // two of its files were copied.
  EXPECT_EQ(r.ids, (std::vector<std::string>{"id-2", "id-4", "id-5", "id-2"}));
  ASSERT_EQ(clip.writes.size(), 1u);
  // The link is passed on as it was written, whereas copying a single file resolves it first.
  EXPECT_EQ(clip.writes[0], (std::vector<std::string>{dir / "small.gif", dir / "folder",
                                                      dir / "at limit.gif", dir / "link.gif"}));
}

// An empty request succeeds without doing anything, while a request whose candidates are all
// unusable is an error. Neither calls the writer.
TEST_F(ClipboardAgentTest, NoCandidatesOrNoValidOnes) {
  auto none = copy_files_to_clipboard(kDefaultMaxFileSize, {}, clip.writer());
  EXPECT_FALSE(none.error);
  EXPECT_TRUE(none.ids.empty());

  auto invalid = copy_files_to_clipboard(
      kDefaultMaxFileSize, {{"a", dir / "missing.gif"}, {"b", dir / "over limit.gif"}}, clip.writer());
  ASSERT_TRUE(invalid.error);
  EXPECT_EQ(invalid.error->display(), "File missing: No valid files to copy");
  EXPECT_TRUE(invalid.ids.empty());

  EXPECT_TRUE(clip.writes.empty());  // the clipboard was never touched
}

// The space becomes %20, "é" its two UTF-8 bytes %C3%A9, and a literal percent sign %25, so that
// decoding gives back the path.
TEST(ClipboardForms, UrisArePercentEncodedAndLinesEndTheWayEachFormWants) {
  auto f = desktop::file_list_forms({"/tmp/a b é.gif", "/srv/100%#?.webp"});
  // Each line ends in CR LF here, the last one included.
  EXPECT_EQ(f.uri_list, "file:///tmp/a%20b%20%C3%A9.gif\r\nfile:///srv/100%25%23%3F.webp\r\n");
  // The first line names the operation, lines are parted by a bare LF, and none follows the last
  // address.
  EXPECT_EQ(f.gnome_copied, "copy\nfile:///tmp/a%20b%20%C3%A9.gif\nfile:///srv/100%25%23%3F.webp");
  // Plain text holds the paths themselves, unescaped.
  EXPECT_EQ(f.text, "/tmp/a b é.gif\n/srv/100%#?.webp");
}

}  // namespace
}  // namespace lk::clipboard
