// The files downloaded GIFs become: names, the exclusive creation of an
// import's file, the private folder of clipboard copies and its clean-up,
// and what an import takes over of the provider's item.
#include "agents/external_api/external_files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <set>

#include "base/os_error.hpp"
#include "support/temp_dir.hpp"

namespace ext = lk::external;
namespace fs = std::filesystem;
using lk::test::names_in;
using lk::test::read_file;
using lk::test::ScopedEnv;
using lk::test::TempDir;
using lk::test::write_file;

namespace {

// Uses lstat, so a link reports its own mode and not its target's. A path that cannot be examined
// gives 0, which no test here expects, so a missing file fails the comparison. The mask keeps the
// permission bits with set-id and sticky, and drops the file type.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Sets access and modification time alike, in whole seconds. AT_SYMLINK_NOFOLLOW dates a link
// itself, even a dangling one. The return type has to stay void for ASSERT_EQ to compile, and a
// failure leaves this helper but not the calling test.
void age(const fs::path& p, std::chrono::hours by) {
  const auto when = std::chrono::system_clock::now() - by;
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
  struct timespec times[2] = {{secs, 0}, {secs, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}

}  // namespace

TEST(ExternalFileNames, SanitisingKeepsOnlyAsciiLettersAndDigitsOneUnderscorePerCharacter) {
  // Characters are counted, not bytes: the two bytes of ñ give one underscore. Existing
  // underscores stay and runs are not merged. The ñ literal is split before "b" because a hex
  // escape would otherwise take the b as another digit.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"AbcXYZ019", "AbcXYZ019"},
      {"a-b.c", "a_b_c"},
      {" /\\:", "____"},
      {"a__b", "a__b"},
      {"a\xc3\xb1" "b", "a_b"},                                 // ñ: two bytes, one character
      {"\xe2\x82\xac\xf0\x9f\x98\x80", "__"},                   // a three- and a four-byte character
      {"\xd9\xa3", "_"},                                        // a digit of another script
      {"../..", "_____"},
      {std::string(5000, 'k') + "/", std::string(5000, 'k') + "_"},
  };
  for (const auto& c : cases) EXPECT_EQ(ext::sanitize_file_name(c.in), c.out) << c.in;

  // Provider and id are sanitised and joined by one underscore, which stays even when the id is
  // empty. "../x" gives "___x", so with "a/b" the result is "___x_a_b" and no separator survives
  // to leave the folder.
  EXPECT_EQ(ext::import_base_name("giphy", "abc-123"), "giphy_abc_123");
  EXPECT_EQ(ext::import_base_name("giphy", ""), "giphy_");
  EXPECT_EQ(ext::import_base_name("../x", "a/b"), "___x_a_b");
  // The hyphens between the parts belong to the fixed pattern. One inside an id would become an
  // underscore, as the slash and colon do below.
  EXPECT_EQ(ext::clipboard_copy_name("giphy", "abc123"), "loop-keep-external-copy-giphy-abc123.gif");
  EXPECT_EQ(ext::clipboard_copy_name("giphy", "a/b:c\xc3\xb1"), "loop-keep-external-copy-giphy-a_b_c_.gif");
  EXPECT_EQ(ext::clipboard_copy_name("giphy", ""), "loop-keep-external-copy-giphy-.gif");
  EXPECT_EQ(ext::clipboard_copy_name("../..", "../x"), "loop-keep-external-copy-_____-___x.gif");
}

TEST(ExternalImports, TagsAndTheStickerFlag) {
  using Tags = std::vector<std::string>;
  // Tags are trimmed, lower-cased and kept once, in the order first met, behind "downloaded". The
  // limit of eight counts the tags given, before blanks and duplicates fall out: in the first case
  // "d" is the ninth input and is lost, though just five tags of the eight before it survive.
  struct TagCase {
    Tags in, out;
  } tags[] = {
      {{"Funny", " funny ", "", "CATS", "cats", "a", "b", "c", "d"}, {"downloaded", "funny", "cats", "a", "b", "c"}},
      {{"Downloaded", "DOWNLOADED "}, {"downloaded"}},
      {{}, {"downloaded"}},
      {{"\xce\x9f\xce\x94\xce\x9f\xce\xa3", "\xc2\xa0\xc3\x89t\xc3\xa9\xe3\x80\x80"},  // ΟΔΟΣ, "\u00a0Été\u3000"
       {"downloaded", "\xce\xbf\xce\xb4\xce\xbf\xcf\x82", "\xc3\xa9t\xc3\xa9"}},         // final sigma
      {{"1", "2", "3", "4", "5", "6", "7", "8", "9"}, {"downloaded", "1", "2", "3", "4", "5", "6", "7", "8"}},
  };
  for (const auto& c : tags) EXPECT_EQ(ext::import_tags(c.in), c.out) << ::testing::PrintToString(c.in);

  // Trimming knows Unicode blanks but case folding is limited to ASCII, so the KELVIN SIGN does
  // not pass for a k. A missing type counts as no sticker.
  struct StickerCase {
    std::optional<std::string> in;
    bool out;
  } stickers[] = {
      {"stickers", true},      {" Stickers ", true},   {"STICKERS", true},
      {"\tstickers\xc2\xa0", true},  // Unicode white space is trimmed
      {"sticker", false},      {"gifs", false},        {"", false},  {std::nullopt, false},
      {"STIC\xe2\x84\xaa" "ERS", false},  // KELVIN SIGN: only full Unicode lower-casing makes it a k
  };
  for (const auto& c : stickers) EXPECT_EQ(ext::is_sticker_content_type(c.in), c.out) << c.in.value_or("<none>");
}

TEST(ExternalImports, EachImportCreatesAFileOfItsOwn) {
  TempDir dir;
  const fs::path folder = dir.path();
  std::vector<std::string> names;
  // The same base name three times: the first import gets the plain name, later ones a number
  // before the extension, and the earlier files keep their bytes.
  for (const char* bytes : {"one", "two", "three"}) {
    auto stored = ext::store_import_file(folder, "giphy_abc_123", ".gif", bytes);
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_EQ(stored->path, folder / stored->file_name);
    EXPECT_EQ(read_file(stored->path), bytes);
    names.push_back(stored->file_name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"giphy_abc_123.gif", "giphy_abc_123_1.gif", "giphy_abc_123_2.gif"}));

  // A dangling link is a taken name, never written through.
  fs::create_symlink(dir.path() / "elsewhere.gif", folder / "x_y.gif");
  auto stored = ext::store_import_file(folder, "x_y", ".gif", "GIF89a");
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(stored->file_name, "x_y_1.gif");
  // fs::exists follows links, so this would find a file created through the dangling one.
  EXPECT_FALSE(fs::exists(dir.path() / "elsewhere.gif"));

  // A folder, too; and the names run out at the limit.
  fs::create_directory(folder / "f_g.gif");
  // The last argument bounds how many names are tried. With 1 that is just "f_g.gif", taken by the
  // folder; with 3 below it is the plain name, _1 and _2, which the loop above has used up.
  EXPECT_EQ(ext::store_import_file(folder, "f_g", ".gif", "x", 1).error(), "Failed to import GIF file: no free file name");
  EXPECT_EQ(ext::store_import_file(folder, "giphy_abc_123", ".gif", "x", 3).error(),
            "Failed to import GIF file: no free file name");
  // The target folder is not created on demand, and its absence is reported as such instead of as
  // a lack of free names.
  EXPECT_EQ(ext::store_import_file(folder / "missing", "a", ".gif", "x").error(),
            "Failed to import GIF file: " + lk::os_error_text(ENOENT));
}

TEST(ExternalImports, AFileThatCannotBeWrittenWholeIsRemoved) {
  TempDir dir;
  struct sigaction ignore {}, old {};
  // Exceeding the file size limit raises SIGXFSZ, which ends the process by default. Ignored, it
  // lets the write fail with EFBIG, the error wanted here.
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &old);
  struct rlimit saved {};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  // Lowers the soft limit alone. The hard limit stays, as an unprivileged process could not raise
  // it again afterwards.
  struct rlimit small = saved;
  small.rlim_cur = 10;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // 100 bytes against a limit of 10, so the file can be created but not completed. Limit and
  // signal handler are put back before the checks, so that the test program's own output is not
  // restricted.
  auto stored = ext::store_import_file(dir.path(), "big", ".gif", std::string(100, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::sigaction(SIGXFSZ, &old, nullptr);
  EXPECT_EQ(stored.error(), "Failed to import GIF file: " + lk::os_error_text(EFBIG));
  EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST(ExternalImports, TheImportsFolderAndPathsThatAreNotText) {
  TempDir dir;
  {
    ScopedEnv data("XDG_DATA_HOME", (dir.path() / "data").c_str());
    auto folder = ext::ensure_imports_folder();
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_EQ(*folder, dir.path() / "data" / "Loop Keep" / "imports");
    EXPECT_TRUE(fs::is_directory(*folder));
    EXPECT_EQ(mode_of(*folder), 0700u);
  }
  {
    // A regular file stands where the folder belongs. It must be reported, not taken for an
    // existing folder.
    write_file(dir.path() / "blocked" / "Loop Keep" / "imports", "a file");
    ScopedEnv data("XDG_DATA_HOME", (dir.path() / "blocked").c_str());
    EXPECT_EQ(ext::ensure_imports_folder().error(), "Failed to create imports directory: " + lk::os_error_text(EEXIST));
  }
  {
    // The lone byte E9 begins a UTF-8 sequence that never ends. The path is refused before any
    // part of it is created, as the last check shows.
    const fs::path odd = dir.path() / "caf\xe9";  // Latin-1, not UTF-8
    ScopedEnv data("XDG_DATA_HOME", odd.c_str());
    EXPECT_EQ(ext::ensure_imports_folder().error(), "Failed to import GIF file: " + lk::os_error_text(EILSEQ));
    EXPECT_FALSE(fs::exists(odd));
  }
}

// Points the home, data and runtime folders into one temporary directory, so the tests stay out of
// the user's own. The directory is declared first because the variables are built from its path;
// members are destroyed in reverse, so it also outlives them.
struct ClipboardCopies : ::testing::Test {
  TempDir dir;
  ScopedEnv home{"HOME", dir.path().c_str()};
  ScopedEnv data{"XDG_DATA_HOME", (dir.path() / "data").c_str()};
  ScopedEnv runtime{"XDG_RUNTIME_DIR", (dir.path() / "run").c_str()};
  fs::path run_folder() const { return dir.path() / "run" / "Loop Keep" / "clipboard"; }
  fs::path data_folder() const { return dir.path() / "data" / "Loop Keep" / "clipboard"; }
};

TEST_F(ClipboardCopies, TheFolderIsPrivateAndEveryCopyHasAFileOfItsOwnUntilPublished) {
  EXPECT_EQ(ext::clipboard_copy_folder(), run_folder());
  {
    // A relative runtime directory is treated like an unset one: the copies go to the data folder.
    ScopedEnv relative("XDG_RUNTIME_DIR", "run");
    EXPECT_EQ(ext::clipboard_copy_folder(), data_folder());
  }
  {
    ScopedEnv unset("XDG_RUNTIME_DIR", nullptr);
    EXPECT_EQ(ext::clipboard_copy_folder(), data_folder());
  }

  // Two copies under one final name before either is published. Each is held in a separate file,
  // so the second does not overwrite the first.
  auto a = ext::write_clipboard_copy("loop-keep-external-copy-giphy-x.gif", "first");
  auto b = ext::write_clipboard_copy("loop-keep-external-copy-giphy-x.gif", "second!");
  ASSERT_TRUE(a) << a.error();
  ASSERT_TRUE(b) << b.error();
  EXPECT_EQ(mode_of(run_folder()), 0700u);
  EXPECT_EQ(mode_of(dir.path() / "run" / "Loop Keep"), 0700u);
  EXPECT_EQ(a->size(), 5u);
  EXPECT_EQ(b->size(), 7u);
  EXPECT_EQ(a->final_path(), run_folder() / "loop-keep-external-copy-giphy-x.gif");
  EXPECT_EQ(names_in(run_folder()).size(), 2u);  // two files, neither yet the final one

  // Publishing gives the bytes their final name. The other copy is still unpublished, and dropping
  // it below must leave this published file alone.
  ASSERT_TRUE(b->publish());
  EXPECT_EQ(read_file(b->final_path()), "second!");
  EXPECT_EQ(mode_of(b->final_path()), 0600u);
  { auto gone = std::move(*a); }  // an unpublished copy removes its file
  EXPECT_EQ(names_in(run_folder()), std::set<std::string>{"loop-keep-external-copy-giphy-x.gif"});
  // Withdrawing removes the file even after it was published.
  b->withdraw();
  EXPECT_TRUE(names_in(run_folder()).empty());

  // A folder whose mode was widened is narrowed again; a link in its place
  // is refused.
  fs::permissions(run_folder(), fs::perms::all);
  ASSERT_TRUE(ext::write_clipboard_copy("c.gif", "x"));
  EXPECT_EQ(mode_of(run_folder()), 0700u);
  fs::remove_all(run_folder());
  // The link leads to a real, writable folder, so following it would succeed and put the copy
  // where others may read it. The folder must stay empty.
  fs::create_directory(dir.path() / "shared");
  fs::create_directory_symlink(dir.path() / "shared", run_folder());
  EXPECT_EQ(ext::write_clipboard_copy("c.gif", "x").error(),
            "Failed to write temporary GIF file: " + lk::os_error_text(ENOTDIR));
  EXPECT_TRUE(names_in(dir.path() / "shared").empty());
}

TEST_F(ClipboardCopies, AFolderThatIsNotTextIsRefusedBeforeAnythingIsWritten) {
  // The byte FF occurs nowhere in valid UTF-8. This setting overrides the fixture's runtime
  // directory for the rest of the test.
  const fs::path odd = dir.path() / "r\xff";
  ScopedEnv runtime_odd("XDG_RUNTIME_DIR", odd.c_str());
  EXPECT_EQ(ext::write_clipboard_copy("c.gif", "x").error(),
            "Failed to write temporary GIF file: " + lk::os_error_text(EILSEQ));
  EXPECT_FALSE(fs::exists(odd));
}

TEST_F(ClipboardCopies, FilesOlderThanADayAreRemovedFromBothPlaces) {
  EXPECT_EQ(ext::remove_old_clipboard_copies(), 0u);  // no folder yet: nothing made
  EXPECT_FALSE(fs::exists(run_folder()));

  // Both folders get the same five entries, of which two are old regular files, one of them a
  // leftover temporary. The link and the subfolder are aged as well, so they survive for what they
  // are and not for their date.
  for (const auto& f : {run_folder(), data_folder()}) {
    write_file(f / "old.gif", "o");
    write_file(f / ".copy-stale.tmp", "t");
    write_file(f / "fresh.gif", "f");
    fs::create_directory(f / "sub");
    fs::create_symlink(dir.path() / "outside.gif", f / "link.gif");
    // 25 and 23 hours lie on either side of the one-day limit, with an hour's room for a slow run.
    age(f / "old.gif", std::chrono::hours(25));
    age(f / ".copy-stale.tmp", std::chrono::hours(48));
    age(f / "fresh.gif", std::chrono::hours(23));
    age(f / "sub", std::chrono::hours(48));
    age(f / "link.gif", std::chrono::hours(48));
  }
  // The link's target is old too, so a clean-up that followed links would delete it.
  write_file(dir.path() / "outside.gif", "keep");
  age(dir.path() / "outside.gif", std::chrono::hours(48));

  // Two old files in each of two folders make four.
  EXPECT_EQ(ext::remove_old_clipboard_copies(), 4u);
  for (const auto& f : {run_folder(), data_folder()})
    EXPECT_EQ(names_in(f), (std::set<std::string>{"fresh.gif", "link.gif", "sub"})) << f;
  EXPECT_EQ(read_file(dir.path() / "outside.gif"), "keep");
}
