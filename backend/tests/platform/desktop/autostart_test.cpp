// The autostart entry: where it goes, what it says, and that the program's
// path survives the desktop-entry format whatever characters it holds.
#include "platform/desktop/autostart.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>

#include "platform/glib/ref.hpp"
#include "support/temp_dir.hpp"

namespace lk::desktop {
namespace {

namespace fs = std::filesystem;
using lk::test::ScopedEnv;
using lk::test::TempDir;

std::string read_text(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The program a launcher would start from the entry's Exec line: the
// key-file string unescaped, "%%" back to "%", then split as the format's
// quoting rules say (those of a shell's double quotes).
std::vector<std::string> exec_argv(const fs::path& entry) {
  std::unique_ptr<GKeyFile, decltype(&g_key_file_unref)> kf(g_key_file_new(), g_key_file_unref);
  EXPECT_TRUE(g_key_file_load_from_file(kf.get(), entry.c_str(), G_KEY_FILE_NONE, nullptr));
  glib::Owned<gchar> exec(g_key_file_get_string(kf.get(), "Desktop Entry", "Exec", nullptr));
  std::string line = exec.get() ? exec.get() : "";
  for (size_t i = 0; (i = line.find("%%", i)) != std::string::npos; ++i) line.erase(i, 1);
  gchar** argv = nullptr;
  std::vector<std::string> out;
  if (g_shell_parse_argv(line.c_str(), nullptr, &argv, nullptr)) {
    for (gchar** a = argv; *a; ++a) out.emplace_back(*a);
    g_strfreev(argv);
  }
  return out;
}

// A key of the entry as a launcher reads it (escapes undone); "" when absent.
std::string entry_value(const fs::path& entry, const char* key, const char* locale = nullptr) {
  std::unique_ptr<GKeyFile, decltype(&g_key_file_unref)> kf(g_key_file_new(), g_key_file_unref);
  EXPECT_TRUE(g_key_file_load_from_file(kf.get(), entry.c_str(), G_KEY_FILE_KEEP_TRANSLATIONS, nullptr));
  glib::Owned<gchar> value(locale ? g_key_file_get_locale_string(kf.get(), "Desktop Entry", key, locale, nullptr)
                                  : g_key_file_get_string(kf.get(), "Desktop Entry", key, nullptr));
  return value.get() ? value.get() : "";
}

TEST(AutostartTest, EntryPathFollowsConfigHomeThenHome) {
  TempDir dir("lk-autostart");
  {
    ScopedEnv config("XDG_CONFIG_HOME", (dir.path() / "cfg").c_str());
    ASSERT_TRUE(autostart_entry_path().ok());
    EXPECT_EQ(autostart_entry_path().value(), dir.path() / "cfg/autostart/com.loopkeep.loopkeep.desktop");
  }
  {
    // A relative XDG_CONFIG_HOME is to be ignored, as the base-directory rules say.
    ScopedEnv config("XDG_CONFIG_HOME", "relative/cfg");
    ScopedEnv home("HOME", dir.path().c_str());
    EXPECT_EQ(autostart_entry_path().value(), dir.path() / ".config/autostart/com.loopkeep.loopkeep.desktop");
  }
}

// What a login session runs: the entry has to pass the desktop-entry
// validator, whichever form its Exec line takes.
void expect_valid(const fs::path& entry) {
  const std::string command = "desktop-file-validate '" + entry.native() + "' 2>&1";
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[256];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  EXPECT_EQ(::pclose(p), 0) << out;
  EXPECT_EQ(out, "") << read_text(entry);
}

TEST(AutostartTest, TheEntryIsNamedAfterTheDesktopIdAndValidates) {
  TempDir dir("lk-autostart");
  ScopedEnv config("XDG_CONFIG_HOME", (dir.path() / "cfg").c_str());
  const fs::path folder = dir.path() / "cfg/autostart";
  const fs::path entry = folder / "com.loopkeep.loopkeep.desktop";
  const fs::path old_entry = folder / "loop-keep.desktop";
  struct Case {
    std::string program;
    std::string exec_line;
  };
  for (const Case& c : {Case{"loop-keep", "Exec=loop-keep\n"},
                        Case{"/opt/loop keep/loop-keep", "Exec=\"/opt/loop keep/loop-keep\"\n"}}) {
    // An entry an earlier version wrote goes when the setting is written.
    fs::create_directories(folder);
    std::ofstream(old_entry) << "[Desktop Entry]\nType=Application\nName=Loop Keep\nExec=/old/loop-keep\n";
    ASSERT_TRUE(set_autostart_entry(true, c.program).ok()) << c.program;
    EXPECT_FALSE(fs::exists(old_entry));
    const std::string text = read_text(entry);
    EXPECT_NE(text.find(c.exec_line), std::string::npos) << text;
    EXPECT_NE(text.find("Icon=com.loopkeep.loopkeep\n"), std::string::npos) << text;
    EXPECT_EQ(exec_argv(entry), std::vector<std::string>{c.program});
    // A session skips the entry once the program it names is gone.
    EXPECT_EQ(entry_value(entry, "TryExec"), c.program);
    EXPECT_EQ(entry_value(entry, "Comment", "sv"), "Starta Loop Keep när du loggar in");
    EXPECT_EQ(entry_value(entry, "Name", "de"), "Loop Keep");
    expect_valid(entry);
  }
  std::ofstream(old_entry) << "[Desktop Entry]\n";
  ASSERT_TRUE(set_autostart_entry(false, "").ok());
  EXPECT_FALSE(fs::exists(old_entry));
  EXPECT_FALSE(fs::exists(entry));
}

TEST(AutostartTest, SwitchingOnAndOffWritesAndRemovesTheEntry) {
  TempDir dir("lk-autostart");
  ScopedEnv config("XDG_CONFIG_HOME", (dir.path() / "cfg").c_str());
  const fs::path entry = dir.path() / "cfg/autostart/com.loopkeep.loopkeep.desktop";

  EXPECT_TRUE(set_autostart_entry(false, "").ok()) << "nothing to remove is fine";
  EXPECT_FALSE(autostart_entry_exists());

  ASSERT_TRUE(set_autostart_entry(true, "/opt/loop keep/bin/loop-keep").ok());
  EXPECT_TRUE(autostart_entry_exists());
  const std::string text = read_text(entry);
  EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);
  EXPECT_NE(text.find("Type=Application\n"), std::string::npos);
  EXPECT_EQ(exec_argv(entry), std::vector<std::string>{"/opt/loop keep/bin/loop-keep"});
  EXPECT_EQ(fs::status(entry.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);

  // Switching on again for a moved program rewrites the entry.
  ASSERT_TRUE(set_autostart_entry(true, "/usr/bin/loop-keep").ok());
  EXPECT_EQ(exec_argv(entry), std::vector<std::string>{"/usr/bin/loop-keep"});
  // Nothing stray is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(entry.parent_path()), fs::directory_iterator()), 1);

  ASSERT_TRUE(set_autostart_entry(false, "").ok());
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_FALSE(autostart_entry_exists());
}

TEST(AutostartTest, ProgramPathsWithReservedCharactersRoundTrip) {
  TempDir dir("lk-autostart");
  ScopedEnv config("XDG_CONFIG_HOME", (dir.path() / "cfg").c_str());
  const fs::path entry = dir.path() / "cfg/autostart/com.loopkeep.loopkeep.desktop";
  for (const std::string program : {
           R"(/home/a "b"/loop-keep)",
           R"(/home/$HOME/`id`/loop-keep)",
           R"(/home/back\slash/loop-keep)",
           "/home/100%u/%f/loop-keep",
           "/home/new\nline/loop-keep",
       }) {
    ASSERT_TRUE(set_autostart_entry(true, program).ok()) << program;
    EXPECT_EQ(exec_argv(entry), std::vector<std::string>{program}) << read_text(entry);
    EXPECT_EQ(entry_value(entry, "TryExec"), program) << read_text(entry);
  }
}

TEST(AutostartTest, FailuresAreReportedNotHidden) {
  TempDir dir("lk-autostart");
  ScopedEnv config("XDG_CONFIG_HOME", (dir.path() / "cfg").c_str());
  // A plain file where the autostart folder should be.
  fs::create_directories(dir.path() / "cfg");
  std::ofstream(dir.path() / "cfg/autostart") << "x";
  auto s = set_autostart_entry(true, "/usr/bin/loop-keep");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().rfind("Failed to write autostart entry: ", 0), 0u) << s.error();

  for (const char* program : {"bin/loop-keep", "./loop-keep", "loop keep", "-loop-keep", ""}) {
    auto relative = set_autostart_entry(true, program);
    ASSERT_FALSE(relative.ok()) << program;
    EXPECT_EQ(relative.error(), "Failed to write autostart entry: the program path is not absolute");
  }
}

TEST(AutostartTest, CurrentProgramIsAbsolute) {
  auto self = current_program_path();
  ASSERT_TRUE(self.ok());
  EXPECT_EQ(self.value().front(), '/');
}

}  // namespace
}  // namespace lk::desktop
