// The clipboard as other programs see it: a private X server, GTK running
// its main loop on a thread of its own, and xclip reading what we offer.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <future>

#include "agents/clipboard/clipboard_agent.hpp"
#include "platform/desktop/clipboard.hpp"
#include "platform/glib/main_thread.hpp"
#include "support/desktop_display.hpp"
#include "support/desktop_support.hpp"
#include "support/result_text.hpp"

namespace lk::desktop {
namespace {

using glib::on_main_thread;
using glib::run_on_main_thread;
using lk::test::error_of;
using test::TempDir;
namespace fs = std::filesystem;

// Initialising this variable is what registers the environment, which has to happen before the
// tests are run. GoogleTest takes ownership of the object, so nothing here deletes it.
[[maybe_unused]] const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new test::DisplayEnvironment);

TEST(DesktopClipboard, OtherProgramsReceiveTheFinalPathsInEveryForm) {
  TempDir dir;
  fs::create_directory(dir.path() / "real folder");
  const std::string file = (dir.path() / "real folder" / "a b é.gif").string();
  test::write_file(file, "GIF89a");
  fs::create_directory_symlink(dir.path() / "real folder", dir.path() / "linked");
  // The path handed over runs through the linked folder, while every expectation below uses the
  // canonical one: links must be resolved before the path is offered.
  const std::string through_link = (dir.path() / "linked" / "a b é.gif").string();

  ASSERT_EQ(error_of(set_clipboard_file_list({through_link})), std::nullopt);

  const std::string uri = test::uri_of(fs::canonical(file).string());
  // Pins the escaping itself, independent of the helper's other uses: a space becomes %20 and é
  // becomes its two UTF-8 bytes, %C3%A9.
  EXPECT_NE(uri.find("a%20b%20%C3%A9.gif"), std::string::npos) << uri;
  // The forms differ in their framing: the URI list ends each entry with CRLF, the GNOME form
  // starts with a "copy" line and has no final newline, and the text form is the bare, unescaped
  // path.
  EXPECT_EQ(test::paste("text/uri-list"), uri + "\r\n");
  EXPECT_EQ(test::paste("x-special/gnome-copied-files"), "copy\n" + uri);
  EXPECT_EQ(test::paste("UTF8_STRING"), fs::canonical(file).string());
  const std::string targets = test::paste("TARGETS");
  for (const char* t : {"text/uri-list", "x-special/gnome-copied-files", "UTF8_STRING", "text/plain"}) {
    EXPECT_NE(targets.find(t), std::string::npos) << t << " missing from " << targets;
  }
}

TEST(DesktopClipboard, SeveralPathsInOrderWithoutTheUnresolvableOnes) {
  TempDir dir;
  test::write_file(dir / "one.gif", "1");
  test::write_file(dir / "two.webp", "2");
  fs::create_directory(dir.path() / "folder");

  ASSERT_EQ(
      error_of(set_clipboard_file_list({dir / "two.webp", dir / "gone.gif", dir / "folder", dir / "one.gif"})),
      std::nullopt);
  const std::string root = fs::canonical(dir.path()).string();
  // The order given is kept, not sorted, the missing gone.gif is dropped without an error, and a
  // folder is accepted like a file.
  EXPECT_EQ(test::paste("text/uri-list"), test::uri_of(root + "/two.webp") + "\r\n" +
                                        test::uri_of(root + "/folder") + "\r\n" +
                                        test::uri_of(root + "/one.gif") + "\r\n");

  // Nothing resolvable: an error, and the clipboard keeps what it had.
  EXPECT_EQ(error_of(set_clipboard_file_list({dir / "gone.gif", "relative/nothing"})),
            std::string(kClipboardUnconvertible));
  EXPECT_EQ(test::paste("text/uri-list").substr(0, 8), "file:///");
}

TEST(DesktopClipboard, TakesTheClipboardBackFromAnotherProgram) {
  TempDir dir;
  test::write_file(dir / "note.txt", "hello");
  test::write_file(dir / "clip.gif", "GIF89a");
  // xclip keeps a copy of itself running as the clipboard's owner.
  test::run({"xclip", "-selection", "clipboard", "-i", dir / "note.txt"}, false);
  // xclip takes the clipboard in its own time. Going on before its text can be pasted could let it
  // take ownership after our call and replace the file list.
  ASSERT_TRUE(test::eventually([] { return test::paste("UTF8_STRING") == "hello"; }));

  ASSERT_EQ(error_of(set_clipboard_file_list({dir / "clip.gif"})), std::nullopt);
  EXPECT_EQ(test::paste("text/uri-list"), test::uri_of(fs::canonical(dir / "clip.gif").string()) + "\r\n");
}

TEST(DesktopClipboard, CanBeSetFromTheMainThreadItself) {
  TempDir dir;
  test::write_file(dir / "main.gif", "GIF89a");
  // Starts as a value that differs from success, so work that never ran cannot pass the check for
  // nullopt.
  std::optional<std::string> error = "not run";
  bool on_main = false;
  // The work writes to locals of this test by reference, so the checks rely on it having finished
  // by the time the call returns true.
  ASSERT_TRUE(run_on_main_thread([&] {
    on_main = on_main_thread();
    error = error_of(set_clipboard_file_list({dir / "main.gif"}));
  }));
  EXPECT_TRUE(on_main);
  EXPECT_FALSE(on_main_thread());
  EXPECT_EQ(error, std::nullopt);
  EXPECT_EQ(test::paste("text/uri-list"), test::uri_of(fs::canonical(dir / "main.gif").string()) + "\r\n");
}

TEST(DesktopClipboard, TheAgentCopiesAFileOfExactlyTheLimit) {
  TempDir dir;
  const std::string at = dir / "at limit.gif", over = dir / "over limit.gif";
  for (auto [path, size] : {std::pair{at, clipboard::kDefaultMaxFileSize},
                            std::pair{over, clipboard::kDefaultMaxFileSize + 1}}) {
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // Sets the size without writing any data: 52428800 bytes for the first file and one more for
    // the second.
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
  }
  // The limit is inclusive: a file of exactly 52428800 bytes is copied, and 52428801 is the first
  // size refused.
  EXPECT_EQ(clipboard::copy_file_to_clipboard(clipboard::kDefaultMaxFileSize, at), std::nullopt);
  const std::string at_uri = test::uri_of(fs::canonical(at).string());
  EXPECT_EQ(test::paste("text/uri-list"), at_uri + "\r\n");

  auto error = clipboard::copy_file_to_clipboard(clipboard::kDefaultMaxFileSize, over);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->display(), "GIF is too large (52428801 bytes); limit is 52428800 bytes");
  // The refused file must not disturb the clipboard, which still offers the one copied before.
  EXPECT_EQ(test::paste("text/uri-list"), at_uri + "\r\n");
}

}  // namespace
}  // namespace lk::desktop
