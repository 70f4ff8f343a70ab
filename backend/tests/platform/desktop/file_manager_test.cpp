// The file manager routines against a fake org.freedesktop.FileManager1 on
// a private session bus, and a fake default application for folders that
// notes its arguments.
#include "platform/desktop/file_manager.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <future>
#include <mutex>

#include "base/path_text.hpp"
#include "support/desktop_support.hpp"
#include "support/fake_file_manager.hpp"
#include "support/result_text.hpp"

namespace lk::desktop {
namespace {

using lk::test::error_of;
using test::TempDir;
namespace fs = std::filesystem;

// Members are destroyed from the last to the first, so the bus daemon is let go before the
// directory it was started with.
struct Env {
  std::unique_ptr<TempDir> dir;
  std::unique_ptr<test::Daemon> bus;
  std::string opener_log;
};
Env* g_env = nullptr;

class BusEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    g_env = new Env;
    g_env->dir = std::make_unique<TempDir>();
    // The bus is started and its address exported before any test runs, because GIO shares one
    // session bus connection per process and looks up the address when it first connects.
    g_env->bus = test::start_private_bus(*g_env->dir);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", g_env->bus->line().c_str(), 1);
    g_env->opener_log = *g_env->dir / "opener.log";
    test::install_fake_opener(*g_env->dir, g_env->opener_log);
  }
  void TearDown() override {
    delete g_env;
    g_env = nullptr;
  }
};
[[maybe_unused]] const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new BusEnvironment);

using test::FakeFileManager;
using Call = FakeFileManager::Call;

// Gives each test a fresh folder and file whose names hold spaces and non-ASCII letters, so
// escaping is exercised throughout. The bus and the opener's log are shared by all tests.
class FileManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The log outlives a single test, so it is emptied here; otherwise the arguments of earlier
    // tests would be counted again.
    test::write_file(g_env->opener_log, "");
    fs::create_directory(dir.path() / "my clips é");
    folder = (dir.path() / "my clips é").string();
    file = folder + "/party cat ü.gif";
    test::write_file(file, "GIF89a");
  }
  // One line per argument the fake opener received, over all its runs; the
  // opener is started, not waited for.
  static std::vector<std::string> opener_args(std::size_t expected = 0) {
    // Polls until at least the expected number of lines has arrived. A timeout is not reported
    // here: the caller's comparison then fails on the lines that are there. With 0 the log is read
    // at once.
    test::eventually([&] { return std::ranges::count(test::read_file(g_env->opener_log), '\n') >= long(expected); });
    std::vector<std::string> lines;
    std::istringstream in(test::read_file(g_env->opener_log));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }

  TempDir dir;
  std::string folder, file;
};

TEST(ExitStatusText, DecimalCodesSignalsAndHighBitCodes) {
  struct Case {
    int wait_status;
    // A wait status holds the exit code in its second byte and a terminating signal in the low
    // bits: 255 << 8 is exit code 255, while a plain 9 is signal 9.
    const char* text;
  } statuses[] = {{0, "exit code: 0"}, {1 << 8, "exit code: 1"}, {255 << 8, "exit code: 255"}, {9, "signal: 9"}};
  for (const auto& c : statuses) EXPECT_EQ(exit_status_text(c.wait_status), c.text) << c.wait_status;
  EXPECT_EQ(exit_code_text(4), "exit code: 4");
  // Codes with the high bit set are negative as int and are shown as eight hex digits of the
  // unsigned value, so -1 becomes 0xffffffff.
  EXPECT_EQ(exit_code_text(static_cast<int>(0xC0000005u)), "exit code: 0xc0000005");
  EXPECT_EQ(exit_code_text(-1), "exit code: 0xffffffff");
}

TEST_F(FileManagerTest, TheFileManagerReceivesFileUris) {
  FakeFileManager fm(g_env->bus->line());
  EXPECT_EQ(error_of(open_folder(folder)), std::nullopt);
  EXPECT_EQ(error_of(show_in_folder(file)), std::nullopt);
  EXPECT_EQ(error_of(reveal_in_explorer(file)), std::nullopt);

  const std::string folder_uri = test::uri_of(folder), file_uri = test::uri_of(file);
  EXPECT_NE(file_uri.find("my%20clips%20%C3%A9/party%20cat%20%C3%BC.gif"), std::string::npos) << file_uri;
  // A folder is opened with ShowFolders, whereas both file routines ask for the file itself with
  // ShowItems.
  EXPECT_EQ(fm.calls(), (std::vector<Call>{{"ShowFolders", {folder_uri}, ""},
                                           {"ShowItems", {file_uri}, ""},
                                           {"ShowItems", {file_uri}, ""}}));
  // Once the file manager has answered, the fallback application must not be started as well.
  EXPECT_TRUE(opener_args().empty());
}

TEST_F(FileManagerTest, WithoutAFileManagerOnTheBusTheOpenerGetsTheFolder) {
  EXPECT_EQ(error_of(open_folder(folder)), std::nullopt);
  EXPECT_EQ(error_of(show_in_folder(file)), std::nullopt);
  EXPECT_EQ(error_of(reveal_in_explorer(file)), std::nullopt);
  // GIO hands a local folder to the application as its path.
  EXPECT_EQ(opener_args(3), (std::vector<std::string>{folder, folder, folder}));
}

// A file manager that answers with an error has said why it shows nothing:
// that is the failure, and no other application is started in its place.
TEST_F(FileManagerTest, AFileManagersErrorIsTheFailure) {
  // With true the fake still records each call but answers it with the error text expected below.
  FakeFileManager fm(g_env->bus->line(), true);
  EXPECT_EQ(error_of(open_folder(folder)), "Failed to open folder: refused by the test");
  EXPECT_EQ(error_of(show_in_folder(file)), "Failed to open folder: refused by the test");
  EXPECT_EQ(error_of(reveal_in_explorer(file)), "Failed to open in the file manager: refused by the test");
  EXPECT_EQ(fm.calls().size(), 3u);
  EXPECT_TRUE(opener_args().empty());
}

// The application started for the folder is waited for: the reveal, the
// folder's opening and the file's folder all fail when it ends with another
// status than 0.
TEST_F(FileManagerTest, EveryRoutineFailsWithTheOpenersExitStatus) {
  // The reveal words its failure differently from the two opening routines, hence two
  // expectations: error is for the reveal, opened for the other two. Both are nullopt for status
  // 0.
  struct Case {
    const char* end;
    std::optional<std::string> error;
    std::optional<std::string> opened;
  } cases[] = {
      {"exit 0", std::nullopt, std::nullopt},
      {"exit 3", "The file manager exited with status exit code: 3",
       "Failed to open folder: the application that opens folders exited with status exit code: 3"},
      {"kill -9 $$", "The file manager exited with status signal: 9",
       "Failed to open folder: the application that opens folders exited with status signal: 9"},
  };
  // The fake opener takes the way it ends from this file beside its log. The contents are shell
  // lines, and "kill -9 $$" makes the shell kill itself, which gives a signal instead of an exit
  // code.
  const std::string end_file = g_env->opener_log + ".end";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.end);
    test::write_file(end_file, c.end);
    EXPECT_EQ(error_of(reveal_in_explorer(file)), c.error);
    EXPECT_EQ(error_of(open_folder(folder)), c.opened);
    EXPECT_EQ(error_of(show_in_folder(file)), c.opened);
  }
  // The file lies in the directory shared by all tests, so leaving it would make the opener fail
  // in later ones too.
  fs::remove(end_file);
  // Three endings times three routines make nine runs, with one argument each. A failing opener
  // has still been started and has logged its folder.
  EXPECT_EQ(opener_args(9).size(), 9u);
}

// No file manager on the bus and no application for folders: every routine
// says so.
TEST_F(FileManagerTest, WithNoApplicationForFoldersTheFailureIsTheReply) {
  const fs::path entry = g_env->dir->path() / "share" / "applications" / "lk-fake-opener.desktop";
  const fs::path aside = g_env->dir->path() / "lk-fake-opener.desktop";
  // Moving the desktop entry out of the applications folder hides the opener from GIO without
  // uninstalling it.
  fs::rename(entry, aside);
  // GIO notices changes to the applications folder with a delay, so the routines may only be
  // called once the default is really gone.
  ASSERT_TRUE(test::eventually([] { return !test::fake_opener_is_default(); }));
  struct Case {
    std::optional<std::string> error;
    const char* prefix;
  } cases[] = {{error_of(open_folder(folder)), "Failed to open folder: "},
               {error_of(show_in_folder(file)), "Failed to open folder: "},
               {error_of(reveal_in_explorer(file)), "Failed to open in the file manager: "}};
  // The results are already stored in cases, so the entry goes back before they are checked. A
  // failed assertion in the loop below then cannot leave later tests without an opener.
  fs::rename(aside, entry);
  ASSERT_TRUE(test::eventually([] { return test::fake_opener_is_default(); }));

  for (const auto& c : cases) {
    ASSERT_TRUE(c.error) << c.prefix;
    EXPECT_EQ(c.error->rfind(c.prefix, 0), 0u) << *c.error;
    EXPECT_GT(c.error->size(), std::string_view(c.prefix).size()) << *c.error;  // with GIO's reason
  }
  EXPECT_TRUE(opener_args().empty());
}

TEST_F(FileManagerTest, OnlyExistingAbsolutePathsOfTheRightKindAreShown) {
  // A working file manager is present on purpose: a path that was wrongly accepted would show up
  // among its calls.
  FakeFileManager fm(g_env->bus->line());
  const std::string missing = folder + "/missing.gif";
  // All routines run while the array is being filled, and the loop only compares texts. Opening
  // and showing test for an absolute path first and then for the right kind, while the reveal
  // gives one answer for missing, relative, empty and folder paths alike. The path with a NUL is
  // built with an explicit length of 4, since a plain literal would end at "/a".
  struct Case {
    std::optional<std::string> error, expected;
  } cases[] = {
      {error_of(open_folder("relative/folder")), "Failed to open folder: Path is not absolute: relative/folder"},
      {error_of(open_folder("--help")), "Failed to open folder: Path is not absolute: --help"},
      {error_of(open_folder("https://example.com/")), "Failed to open folder: Path is not absolute: https://example.com/"},
      {error_of(open_folder(folder + "/nowhere")), "Failed to open folder: Folder does not exist: " + folder + "/nowhere"},
      {error_of(open_folder(file)), "Failed to open folder: Folder does not exist: " + file},
      {error_of(show_in_folder("party cat ü.gif")), "Failed to open folder: Path is not absolute: party cat ü.gif"},
      {error_of(show_in_folder(missing)), "Failed to open folder: File does not exist: " + missing},
      {error_of(show_in_folder(folder)), "Failed to open folder: File does not exist: " + folder},
      {error_of(reveal_in_explorer(missing)), "File does not exist: " + missing},
      {error_of(reveal_in_explorer(folder)), "File does not exist: " + folder},
      {error_of(reveal_in_explorer("-x")), "File does not exist: -x"},
      {error_of(reveal_in_explorer("")), "File does not exist: "},
      {error_of(check_revealable(folder)), "File does not exist: " + folder},
      {error_of(check_revealable(std::string("/a\0b", 4))), "Failed to open in the file manager: " + std::string(kPathHoldsNul)},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error, c.expected);
  // Refusal has to come before any request: neither the bus nor the opener may have seen one of
  // these paths.
  EXPECT_TRUE(fm.calls().empty());
  EXPECT_TRUE(opener_args().empty());
}

}  // namespace
}  // namespace lk::desktop
