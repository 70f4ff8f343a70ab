/*
 * Checks how the library file is found, saved and protected on disk, in a temporary data folder.
 * Most tests make a StoreAgent for a path, save a library, then disturb something: a fault
 * injected at one file step, a failed load, a link, or a write by another program. They then
 * compare the returned error, the bytes of the file and the list of folder entries. The agent
 * carries state between calls, namely whether the last load failed and what the file looked like
 * when last loaded or saved, so the order of the calls within a test matters. Injected faults and
 * part sizes outlive a call and have to be reset.
 */
#include "agents/store/store_agent.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <functional>

#include "agents/store/file_io.hpp"

#include "support/data_home_fixture.hpp"

namespace lk::store {
namespace {
namespace fs = std::filesystem;
using lk::test::TempDataHome;

TEST_F(TempDataHome, SnapshotPathIsUnderAppFolder) {
  EXPECT_EQ(snapshot_path(), data_ / "Loop Keep" / "gif-library-snapshot.json");
}

TEST_F(TempDataHome, LegacyLookupOrderAndLines) {
  const fs::path first = data_ / "LoopKeep" / "gif-library-snapshot.json";
  const fs::path second = data_ / "Loop Keep Dev" / "gif-library-snapshot.json";
  // The expected log also shows how far the search went: the second line may appear only when the
  // first place held nothing.
  const std::string line1 = "[StoreAgent] Checking legacy snapshot path: " + first.native() + "\n";
  const std::string line2 = "[StoreAgent] Checking legacy snapshot path: " + second.native() + "\n";
  struct Case {
    bool make_first;
    bool make_second;
    bool second_is_folder;
    std::optional<fs::path> found;
    std::string lines;
  };
  const Case cases[] = {
      {false, false, false, std::nullopt, line1 + line2},
      {true, true, false, first, line1},
      {false, true, false, second, line1 + line2},
      {false, true, true, second, line1 + line2},  // a folder of that name counts too
  };
  // Both places are cleared before each case. Otherwise the first file, made in the second case,
  // would still be found in the third and hide the second place.
  for (const auto& c : cases) {
    fs::remove_all(data_ / "LoopKeep");
    fs::remove_all(data_ / "Loop Keep Dev");
    if (c.make_first) {
      fs::create_directories(first.parent_path());
      std::ofstream(first) << "{}";
    }
    if (c.make_second) {
      fs::create_directories(second.parent_path());
      if (c.second_is_folder) fs::create_directory(second);
      else std::ofstream(second) << "{}";
    }
    ::testing::internal::CaptureStdout();
    auto found = legacy_snapshot_paths();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.lines);
    EXPECT_EQ(found, c.found);
  }
}

// The names are sorted because a directory is listed in no particular order. Comparing the full
// list, rather than looking for one name, is what shows that a save left no temporary file behind.
std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

// Ids are random, so two libraries of the same size differ. A test that compares contents has to
// hold on to the one it saved.
GifLibrarySnapshot library_of(int items) {
  GifLibrarySnapshot s;
  for (int i = 0; i < items; ++i) {
    GifItem g;
    g.id = lk::json::Uuid::random();
    g.file_path = "/home/u/GIFs/" + std::to_string(i) + ".gif";
    g.file_name = std::to_string(i) + ".gif";
    g.title = "t" + std::to_string(i);
    s.gifs.push_back(g);
  }
  return s;
}

// Saves of large libraries render the items in parts on several threads and
// write them as they come; the file must be the single-text rendering, byte
// for byte, wherever the parts are cut.
struct SnapshotParts {
  // Sets the sizes for one scope and puts them back in the destructor, so a failed ASSERT, which
  // returns from the test early, can't leave them set for later tests. The tests pass 0 as the
  // first value so that even small libraries are saved in parts.
  SnapshotParts(std::size_t from_items, std::size_t part_items) { testing::set_snapshot_parts(from_items, part_items); }
  ~SnapshotParts() { testing::set_snapshot_parts(0, 0); }
};

// Makes items that vary with the index, so that neighbours differ in length, content and set
// fields. The path, title and preview path take their text from different places in the table:
// item 0 uses entries 0, 3 and 1. Seven items in a row put each entry into a title once.
GifItem unusual_item(int i) {
  static const char* const titles[] = {
      "\xF0\x9F\x98\x82 \xF0\x9F\x90\x88\xE2\x80\x8D\xE2\xAC\x9B",  // emoji, a joined sequence
      "\xE7\x8C\xAB\xE3\x81\xAE\xE5\x8B\x95\xE7\x94\xBB",              // CJK
      "quote \" backslash \\ slash / tab \t newline \n return \r",
      "controls \x01\x08\x0c\x1f\x7f",
      "},{\"id\":\"x\"},{ ] [ }",
      "\\\"},{\\\"",
      "",
  };
  GifItem g;
  g.id = lk::json::Uuid::random();
  g.file_path = "/home/u/GIFs/" + std::to_string(i) + "/" + titles[i % 7] + ".gif";
  g.file_name = std::to_string(i) + ".gif";
  g.title = titles[(i + 3) % 7];
  // The NUL is added as a std::string of length one, because text passed as a plain char pointer
  // would end at it.
  if (i % 7 == 3) g.title += std::string(1, '\0') + " after a NUL";
  g.tags = {titles[i % 7], "tag"};
  g.date_added = lk::json::DateTime::from_unix_nanos(1700000000123456789LL + i);
  // Numbers at their edges, optional fields set and unset.
  g.file_size = i % 3 == 0 ? INT64_MAX : i % 3 == 1 ? INT64_MIN : 0;
  // The conditions use different divisors so that the edge values and the unset fields fall
  // together in changing combinations.
  g.usage_count = i % 2 ? INT32_MAX : INT32_MIN;
  if (i % 4) g.width = UINT32_MAX;
  // A height of 0 that is set must stay distinct from one that is not set, which happens at every
  // fifth item.
  if (i % 5) g.height = 0;
  if (i % 2) g.frame_count = 1;
  if (i % 3) g.preview_path = std::string("/p/") + titles[(i + 1) % 7];
  if (i % 6 == 0) g.preview_url = "asset://localhost/%2Fp";
  // Covers all three states: unset for even items, true for item 1, false for item 3, and so on in
  // steps of four.
  if (i % 2) g.has_transparency = i % 4 == 1;
  g.is_sticker = i % 3 == 0;
  g.indexed = i % 5 != 0;
  return g;
}

GifLibrarySnapshot unusual_library(int items) {
  GifLibrarySnapshot s;
  s.indexed_folders.push_back({lk::json::Uuid::random(), "/home/u/\xE7\x8C\xAB", lk::json::DateTime::from_civil(2024, 1, 2),
                               std::nullopt, std::string("denied \"x\""), std::nullopt});
  for (int i = 0; i < items; ++i) s.gifs.push_back(unusual_item(i));
  // Text outside the item list that looks like an item border, so the parts must be joined
  // correctly around the members before and after the list too.
  s.query = "},{";
  s.tag_colors = {{"\xF0\x9F\x98\x82", "emoji:\xF0\x9F\x98\x82"}, {"a\"b", "#fff"}};
  s.view_preferences["__library_default"] = {"list", {"name", "size"}};
  s.settings.giphy_api_key = "key";
  return s;
}

TEST_F(TempDataHome, SavedInPartsTheFileIsTheSingleTextByteForByte) {
  StoreAgent agent{snapshot_path()};
  // An empty list and a single item are the edges where separators between parts go wrong most
  // easily. Seven items in parts of three end in a part of one, and parts of 1000 hold even the
  // largest list whole.
  const int sizes[] = {0, 1, 2, 7, 50};
  for (int items : sizes) {
    const GifLibrarySnapshot library = items == 2 ? library_of(2) : unusual_library(items);
    // Rendered once from the same object that is saved below; building the library again would
    // give other ids and so other bytes.
    const std::string single = *write_snapshot_json_pretty(library);
    for (std::size_t part_items : {1, 2, 3, 1000}) {
      SnapshotParts parts(0, part_items);
      ASSERT_TRUE(save_snapshot_file(agent, library)) << items << " items";
      EXPECT_EQ(*read_whole_file(*agent.snapshot_file), single) << items << " items in parts of " << part_items;
      EXPECT_EQ(entries(agent.snapshot_file->parent_path()), std::vector<std::string>{"gif-library-snapshot.json"});
    }
    // Comes after the loop over part sizes, so it reads back the file left by the last of those
    // saves.
    EXPECT_EQ(parse_snapshot_json(*read_whole_file(*agent.snapshot_file)), library) << items << " items";
  }
}

TEST_F(TempDataHome, SavedInPartsInvalidTextIsRefusedAtTheSameByte) {
  StoreAgent agent{snapshot_path()};
  // With three items a part, item 0 lies in the first part, item 10 in the fourth (items 9 to 11),
  // and item 19 in the seventh, which is short. The value -1 puts the bad text into the query
  // instead.
  SnapshotParts parts(0, 3);
  ASSERT_TRUE(save_snapshot_file(agent, library_of(20)));
  const std::string old_bytes = *read_whole_file(*agent.snapshot_file);
  // In the first part, a later part, the last item, and outside the items.
  for (int at : {0, 10, 19, -1}) {
    GifLibrarySnapshot bad = library_of(20);
    if (at < 0) bad.query = "\xC3(";
    else bad.gifs[static_cast<std::size_t>(at)].title = "ok \xED\xA0\x80";
    // The message names the byte. Comparing it whole shows that a fault found in a later part is
    // reported by its position in the full text, not within that part.
    const std::string single_error = write_snapshot_json_pretty(bad).error();
    // Makes sure the reference really is the refusal of bad text, so that the comparison below
    // can't pass on two unrelated equal errors.
    ASSERT_EQ(single_error.rfind("Snapshot holds text that is not valid UTF-8 (byte ", 0), 0u);
    EXPECT_EQ(save_snapshot_file(agent, bad).error(), single_error) << at;
    EXPECT_EQ(*read_whole_file(*agent.snapshot_file), old_bytes);
    EXPECT_EQ(entries(agent.snapshot_file->parent_path()), std::vector<std::string>{"gif-library-snapshot.json"});
  }
}

TEST_F(TempDataHome, SavedInPartsAFailedWriteKeepsThePreviousFile) {
  StoreAgent agent{snapshot_path()};
  SnapshotParts parts(0, 4);
  ASSERT_TRUE(save_snapshot_file(agent, library_of(30)));
  const std::string old_bytes = *read_whole_file(*agent.snapshot_file);
  // Steps that can fail once the temporary file exists. By then parts may already have been
  // written, so the checks include that no unfinished file stays in the folder.
  const std::pair<testing::FileStep, const char*> cases[] = {
      {testing::FileStep::Write, "No space left on device (os error 28)"},
      {testing::FileStep::Sync, "No space left on device (os error 28)"},
      {testing::FileStep::Rename, "No space left on device (os error 28)"},
  };
  for (const auto& [step, text] : cases) {
    testing::inject_file_fault(step, ENOSPC);
    auto st = save_snapshot_file(agent, library_of(40));
    // The fault stays active until it is cleared, so it is removed before the file is read back
    // and before the next case.
    testing::inject_file_fault(std::nullopt);
    EXPECT_EQ(st.error(), text);
    EXPECT_EQ(*read_whole_file(*agent.snapshot_file), old_bytes);
    EXPECT_EQ(entries(agent.snapshot_file->parent_path()), std::vector<std::string>{"gif-library-snapshot.json"});
  }
}

TEST_F(TempDataHome, SaveCreatesPrivateAppFolderAndFile) {
  StoreAgent agent{snapshot_path()};
  GifLibrarySnapshot s = library_of(2);
  ASSERT_TRUE(save_snapshot_file(agent, s));
  const fs::path folder = data_ / "Loop Keep";
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  // The mask drops the file type bits from the mode. What remains must give the owner full access
  // and nobody else any.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(entries(folder), std::vector<std::string>{"gif-library-snapshot.json"});
  auto bytes = read_whole_file(folder / "gif-library-snapshot.json");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, *write_snapshot_json_pretty(s));
  EXPECT_EQ(parse_snapshot_json(*bytes), s);

  // The second library is shorter than the first. Bytes of the old text left at the end would make
  // the parser report trailing characters.
  s.gifs.pop_back();
  ASSERT_TRUE(save_snapshot_file(agent, s));
  EXPECT_EQ(parse_snapshot_json(*read_whole_file(folder / "gif-library-snapshot.json")), s);
}

TEST_F(TempDataHome, SaveWithFileWhereFolderShouldBeWritesNothing) {
  std::ofstream(data_ / "Loop Keep") << "not a folder";
  StoreAgent agent{snapshot_path()};
  auto st = save_snapshot_file(agent, library_of(1));
  // The save must report the failed folder creation as it is and leave the file that stands in the
  // way untouched.
  EXPECT_EQ(st.error(), "File exists (os error 17)");
  EXPECT_EQ(entries(data_), std::vector<std::string>{"Loop Keep"});
  EXPECT_EQ(*read_whole_file(data_ / "Loop Keep"), "not a folder");
}

TEST_F(TempDataHome, SaveFailingAtEachStepKeepsPreviousFileWhole) {
  StoreAgent agent{snapshot_path()};
  // Much larger than the three items saved over it later, so a file cut short or partly
  // overwritten would differ from the old bytes.
  const GifLibrarySnapshot before = library_of(50);
  const fs::path folder = data_ / "Loop Keep";
  struct Case {
    testing::FileStep step;
    int err;
    const char* text;
  };
  const Case cases[] = {
      {testing::FileStep::CreateFolder, EACCES, "Permission denied (os error 13)"},
      {testing::FileStep::CreateTemp, EROFS, "Read-only file system (os error 30)"},
      {testing::FileStep::Write, ENOSPC, "No space left on device (os error 28)"},
      {testing::FileStep::Sync, EIO, "Input/output error (os error 5)"},
      {testing::FileStep::Rename, EBUSY, "Device or resource busy (os error 16)"},
  };
  for (const auto& c : cases) {
    // Saving anew in each round gives every case a whole previous file, and brings back the folder
    // that the first case removes.
    ASSERT_TRUE(save_snapshot_file(agent, before));
    const std::string old_bytes = *read_whole_file(*agent.snapshot_file);
    // The folder is created only when it is missing, so it has to go for this fault to be met at
    // all.
    if (c.step == testing::FileStep::CreateFolder) fs::remove_all(folder);
    testing::inject_file_fault(c.step, c.err);
    auto st = save_snapshot_file(agent, library_of(3));
    testing::inject_file_fault(std::nullopt);
    EXPECT_EQ(st.error(), c.text);
    // In this case the previous file went with the folder, so there are no old bytes to compare.
    // What counts is that the failed save left no folder.
    if (c.step == testing::FileStep::CreateFolder) {
      EXPECT_FALSE(fs::exists(folder));
      continue;
    }
    EXPECT_EQ(*read_whole_file(*agent.snapshot_file), old_bytes);
    EXPECT_EQ(parse_snapshot_json(old_bytes), before);
    EXPECT_EQ(entries(folder), std::vector<std::string>{"gif-library-snapshot.json"});
  }
}

TEST_F(TempDataHome, SaveRefusesTextThatCouldNotBeReadBack) {
  StoreAgent agent{snapshot_path()};
  ASSERT_TRUE(save_snapshot_file(agent, library_of(1)));
  const std::string old_bytes = *read_whole_file(*agent.snapshot_file);
  GifLibrarySnapshot bad = library_of(1);
  // The bad byte is in the path here, not in a title: the check covers the whole rendered text,
  // whichever member holds it.
  bad.gifs[0].file_path = "/home/u/\xff.gif";
  auto st = save_snapshot_file(agent, bad);
  EXPECT_FALSE(st);
  EXPECT_EQ(*read_whole_file(*agent.snapshot_file), old_bytes);
}

// After a failed load no save writes anything; only the replacing save
// does, keeping the unreadable file beside it (never a link, never nothing
// in the file's place), and then the library is the file's again.
TEST_F(TempDataHome, AfterAFailedLoadOnlyTheReplacingSaveWritesAndKeepsTheFileBeside) {
  StoreAgent agent{snapshot_path()};
  const fs::path folder = agent.snapshot_file->parent_path();
  fs::create_directories(folder);
  std::ofstream(*agent.snapshot_file) << "{ not json";
  // Marks the agent as not holding what is in the file. Until that mark is cleared, an ordinary
  // save would put a library that was never loaded over one that might still be recovered.
  note_load_failed(agent);

  // Both sizes must be stopped by the same check, since a large library takes another way through
  // the save.
  for (int items : {1, 5000}) {  // in one piece and in parts
    EXPECT_EQ(save_snapshot_file(agent, library_of(items)).error(), kLibraryNotLoadedError);
  }
  GifLibrarySnapshot bad = library_of(1);
  bad.gifs[0].title = "\xC3";
  // The new text is checked before the old file is touched, so a library that can't be rendered
  // leaves the unreadable file where it is.
  EXPECT_FALSE(save_replacing_unreadable_snapshot(agent, bad));
  // Nothing to write in its place yet, or no place to write it: nothing moves.
  testing::inject_file_fault(testing::FileStep::CreateTemp, ENOSPC);
  EXPECT_FALSE(save_replacing_unreadable_snapshot(agent, library_of(1)));
  // Setting a new fault replaces the one before it, so there is no need to clear in between. A
  // failure at the rename comes late, when the new text is already in the temporary file, and
  // still nothing may have moved.
  testing::inject_file_fault(testing::FileStep::Rename, EIO);
  EXPECT_FALSE(save_replacing_unreadable_snapshot(agent, library_of(1)));
  testing::inject_file_fault(std::nullopt);
  EXPECT_EQ(*read_whole_file(*agent.snapshot_file), "{ not json");
  EXPECT_EQ(entries(folder), std::vector<std::string>{"gif-library-snapshot.json"});
  // Failed attempts leave the mark in place, so ordinary saves stay refused after them.
  EXPECT_TRUE(agent.load_failed);

  ::testing::internal::CaptureStdout();
  // The result has two layers: the outer one tells whether the save worked, the inner one holds
  // the path of the file kept beside, if one was kept.
  auto kept = save_replacing_unreadable_snapshot(agent, library_of(2));
  std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(kept) << kept.error();
  ASSERT_TRUE(kept->has_value());
  EXPECT_EQ((*kept)->parent_path(), folder);
  EXPECT_EQ((*kept)->filename().native().rfind("gif-library-snapshot.json.corrupt-", 0), 0u);
  EXPECT_EQ(out, "[StoreAgent] Moved unreadable snapshot aside to: " + (*kept)->native() + "\n");
  EXPECT_EQ(*read_whole_file(**kept), "{ not json");
  EXPECT_EQ(parse_snapshot_json(*read_whole_file(*agent.snapshot_file)).gifs.size(), 2u);
  // Success clears the mark, which is what lets the ordinary save below go through.
  EXPECT_FALSE(agent.load_failed);
  // From now on saves just replace the file.
  ASSERT_TRUE(save_snapshot_file(agent, library_of(1)));
  // The library file and the one kept beside it. The ordinary save in between must not add a
  // third.
  EXPECT_EQ(entries(folder).size(), 2u);
}

// A library file that is a link: the file it leads to is kept beside in its
// own folder and the link stays; a link that leads nowhere, or to what is no
// regular file, is refused and left exactly as it was.
TEST_F(TempDataHome, TheReplacingSaveNeverMovesALink) {
  StoreAgent agent{snapshot_path()};
  const fs::path link = *agent.snapshot_file;
  fs::create_directories(link.parent_path());
  fs::create_directories(root_ / "drive");
  // Resolved to its real path because the save reports where the link's target really lies. If the
  // temporary folder were itself reached through a link, the plain path would not compare equal.
  const fs::path drive = fs::canonical(root_ / "drive");
  const fs::path real = drive / "library.json";
  std::ofstream(real) << "{ truncated";
  fs::create_symlink(real, link);
  note_load_failed(agent);
  auto kept = save_replacing_unreadable_snapshot(agent, library_of(1));
  ASSERT_TRUE(kept) << kept.error();
  ASSERT_TRUE(kept->has_value());
  EXPECT_EQ((*kept)->parent_path(), drive);
  EXPECT_EQ(*read_whole_file(**kept), "{ truncated");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), real);
  // The new library was written to the link's target, not in place of the link, so it is read from
  // there.
  EXPECT_EQ(parse_snapshot_json(*read_whole_file(real)).gifs.size(), 1u);

  struct Case {
    const char* what;
    fs::path target;
    std::string error;
  } cases[] = {
      {"a drive not mounted", root_ / "unmounted" / "library.json", ", which cannot be reached"},
      {"a folder", drive, ", which is no regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes only the link and not what it leads to, so the folder used as a target in the second
    // case stays.
    fs::remove(link);
    fs::create_symlink(c.target, link);
    // The successful save above cleared the mark, so it is set again; without it the agent would
    // not be in the state this refusal is about.
    note_load_failed(agent);
    auto refused = save_replacing_unreadable_snapshot(agent, library_of(1));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().rfind("the library file is a link to " + c.target.native() + c.error, 0), 0u)
        << refused.error();
    // Reads the link itself without following it, so the check works for a target that doesn't
    // exist as well.
    EXPECT_EQ(fs::read_symlink(link), c.target);
    EXPECT_EQ(entries(link.parent_path()), std::vector<std::string>{"gif-library-snapshot.json"});
    EXPECT_TRUE(agent.load_failed);
  }
}

// Another program's file at the library's place (a restored backup, a sync
// tool's copy) is never saved over unseen: each save compares the file with
// what the program last loaded or wrote there. Until the user chooses, every
// save is refused; a reload, or the save that keeps the other file beside,
// ends that; and the program's library can always be kept beside.
TEST_F(TempDataHome, ASaveNeverWritesOverALibraryFileChangedOutside) {
  const fs::path file = *snapshot_path();
  const fs::path folder = file.parent_path();
  const std::string theirs = *write_snapshot_json_pretty(library_of(3));
  auto write_text = [](const fs::path& to, const std::string& text) { std::ofstream(to, std::ios::trunc) << text; };
  auto items_in = [](const fs::path& f) { return parse_snapshot_json(*read_whole_file(f)).gifs.size(); };
  // A missing file gives a fixed text instead of a failure, so the state before and after a save
  // can be compared even when no file is there.
  auto text_of = [](const fs::path& f) {
    auto bytes = read_whole_file(f);
    return bytes ? *bytes : std::string("(none)");
  };
  // Each case is one thing another program may do between two saves, and whether the next save
  // must then be refused. The actions are stored as functions because they have to run at that
  // moment, after the agent has noted the file.
  struct Case {
    const char* what;
    bool file_at_load;
    std::function<void()> outside;  // what another program does after the load
    bool refused;
  };
  const std::vector<Case> cases{
      {"nothing", true, [] {}, false},
      {"replaced by a copy", true,
       [&] {
         // Writes a separate file and renames it over the library, as many programs do. The path
         // then leads to a new file, unlike the case below that writes into the existing one.
         write_text(folder / "copy.json", theirs);
         fs::rename(folder / "copy.json", file);
       },
       true},
      {"touched", true,
       [&] {
         // Changes only the modification time and leaves the access time and the content alone.
         // The save must still be refused, so the comparison rests on the file's stamp and not on
         // its bytes.
         const struct timespec times[2] = {{0, UTIME_OMIT}, {1'600'000'000, 0}};
         ::utimensat(AT_FDCWD, file.c_str(), times, 0);
       },
       true},
      {"written in place", true, [&] { write_text(file, theirs); }, true},
      {"made where none stood", false, [&] { write_text(file, theirs); }, true},
      // Gone: nothing of another program's would be lost.
      {"removed", true, [&] { fs::remove(file); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts each case from an empty place, with no file or stamp left from the case before.
    fs::remove_all(folder);
    StoreAgent agent{file};
    if (c.file_at_load) {
      ASSERT_TRUE(save_snapshot_file(agent, library_of(1)));
    }
    // Recorded even when there is no file, so that the agent knows the place was empty at the
    // load.
    note_snapshot_loaded(agent, file_stamp(file));  // the load read what stands there
    // A save has to renew what the agent remembers about the file. If it didn't, the program would
    // take its own write for someone else's and refuse the next save.
    ASSERT_TRUE(save_snapshot_file(agent, library_of(1)));  // its own write is no change
    c.outside();
    const std::string before = text_of(file);
    ::testing::internal::CaptureStdout();
    Status saved = save_snapshot_file(agent, library_of(2));
    const std::string out = ::testing::internal::GetCapturedStdout();
    // Nothing of another program's is at stake in these cases, so the save goes through. For the
    // removed file this means that it is written anew.
    if (!c.refused) {
      EXPECT_TRUE(saved) << saved.error();
      EXPECT_EQ(items_in(file), 2u);
      continue;
    }
    EXPECT_EQ(saved.error(), kLibraryChangedOutsideError);
    EXPECT_EQ(out, "[StoreAgent] The library file was changed outside Loop Keep since it was last loaded or saved; "
                   "it is not saved over: " + file.native() + "\n");
    // Every writer meets the same refusal, said once in the log.
    ::testing::internal::CaptureStdout();
    // The log is captured again and must stay empty: the refusal is returned to every caller, but
    // its line was already written by the first refused save.
    EXPECT_EQ(refuse_library_write(agent).error(), kLibraryChangedOutsideError);
    EXPECT_EQ(save_replacing_unreadable_snapshot(agent, library_of(2)).error(), kLibraryChangedOutsideError);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(text_of(file), before);
    EXPECT_EQ(entries(folder), std::vector<std::string>{"gif-library-snapshot.json"});
  }

  // The ways out. The program's library kept beside (the window closing):
  // the other file stays as it is.
  StoreAgent agent{file};
  ASSERT_TRUE(save_snapshot_file(agent, library_of(1)));
  note_snapshot_loaded(agent, file_stamp(file));
  write_text(file, theirs);
  // This refused save puts the agent into the state from which each of the ways out starts.
  ASSERT_FALSE(save_snapshot_file(agent, library_of(2)));
  ::testing::internal::CaptureStdout();
  auto beside = keep_snapshot_beside(agent, library_of(2));
  const std::string kept_line = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(beside) << beside.error();
  EXPECT_EQ(beside->parent_path(), folder);
  EXPECT_EQ(beside->filename().native().rfind("gif-library-snapshot.json.unsaved-", 0), 0u) << *beside;
  EXPECT_EQ(kept_line, "[StoreAgent] The library file was changed outside Loop Keep; Loop Keep's library was kept beside it as: " +
                           beside->native() + "\n");
  EXPECT_EQ(items_in(*beside), 2u);
  EXPECT_EQ(*read_whole_file(file), theirs);
  // Keeping a copy beside settles nothing about the library file itself, so ordinary saves stay
  // refused.
  EXPECT_EQ(save_snapshot_file(agent, library_of(2)).error(), kLibraryChangedOutsideError);

  // Keeping the program's library over it, with the disk full at that
  // moment: the other file stays in its place, nothing is set beside.
  fs::remove(*beside);
  // The copy made above is removed first, so that the list of entries below shows only what the
  // failed call left.
  testing::inject_file_fault(testing::FileStep::Write, ENOSPC);
  EXPECT_EQ(save_over_changed_file(agent, library_of(2)).error(), "No space left on device (os error 28)");
  testing::inject_file_fault(std::nullopt);
  // The new library has to be written out fully before the other file is moved. Moving it first
  // would leave the library's place empty when the disk is full.
  EXPECT_EQ(*read_whole_file(file), theirs);
  EXPECT_EQ(entries(folder), std::vector<std::string>{"gif-library-snapshot.json"});

  // Then written: the other file is kept beside, and saves go on.
  auto kept = save_over_changed_file(agent, library_of(2));
  // The inner value is checked before it is used: a plain save succeeds as well but names no kept
  // file, as seen further down.
  ASSERT_TRUE(kept) << kept.error();
  ASSERT_TRUE(kept->has_value());
  EXPECT_EQ((*kept)->filename().native().rfind("gif-library-snapshot.json.outside-", 0), 0u) << **kept;
  EXPECT_EQ(*read_whole_file(**kept), theirs);
  EXPECT_EQ(items_in(file), 2u);
  ASSERT_TRUE(save_snapshot_file(agent, library_of(4)));
  // Unchanged since, the same call is a plain save.
  auto plain = save_over_changed_file(agent, library_of(5));
  ASSERT_TRUE(plain) << plain.error();
  // An empty inner value tells the caller that no file had to be kept beside.
  EXPECT_FALSE(plain->has_value());
  EXPECT_EQ(items_in(file), 5u);

  // A reload takes the other file in: saves go on over it.
  write_text(file, theirs);
  ASSERT_FALSE(save_snapshot_file(agent, library_of(2)));
  // Stands for the reload: noting the stamp of the file as it is now makes it the one the agent
  // knows, and so ends the refusal.
  note_snapshot_loaded(agent, file_stamp(file));
  ASSERT_TRUE(save_snapshot_file(agent, library_of(6)));
  EXPECT_EQ(items_in(file), 6u);
  EXPECT_EQ(entries(folder).size(), 2u);  // the file and the one kept beside
}

// Needs no temporary folder, because the agent has no path at all and the save has to stop before
// it reaches the disk.
TEST(SnapshotSave, NoDataFolderFailsClearly) {
  StoreAgent agent{std::nullopt};
  EXPECT_EQ(save_snapshot_file(agent, GifLibrarySnapshot{}).error(), "Could not determine data directory");
}

TEST_F(TempDataHome, RemoveAppDataFoldersKeepsOrder) {
  // Only this one of the folders named below is created by the test. The others must be recognised
  // by their path alone.
  fs::create_directories(data_ / "LoopKeep" / "imports");
  auto folder = [](std::string path) {
    return IndexedFolder{lk::json::Uuid::random(), std::move(path), lk::json::DateTime{}, {}, {}, {}};
  };
  GifLibrarySnapshot s;
  s.version = Version::V1;
  // The order is deliberately not alphabetical, so a removal that sorted the list would be
  // noticed. The relative path checks that an entry not tied to any root is kept.
  for (const char* p : {"/home/u/b", "/home/u/a", "/mnt/c", "relative"}) s.indexed_folders.push_back(folder(p));
  const auto elsewhere = s.indexed_folders;
  // With no folder of the program's own in the list, the call must change nothing.
  remove_app_data_folders(s);
  EXPECT_EQ(s.indexed_folders, elsewhere);

  // Placed between the others and not at the end, so that removal has to close gaps. After both
  // inserts the list begins with b, the first import folder, a, the second import folder, then
  // /mnt/c.
  s.indexed_folders.insert(s.indexed_folders.begin() + 1, folder((data_ / "Loop Keep" / "imports").native()));
  s.indexed_folders.insert(s.indexed_folders.begin() + 3, folder((data_ / "LoopKeep" / "imports").native()));
  s.indexed_folders.push_back(folder((data_ / "Loop Keep Dev").native()));
  // Begins with the same letters as the program's folder but is a different one, so it must stay.
  // A plain comparison of the text's beginning would wrongly drop it.
  s.indexed_folders.push_back(folder((data_ / "Loop Keeping").native()));
  // What should remain is the four original folders in their order, followed by the last one
  // added.
  auto expected = elsewhere;
  expected.push_back(s.indexed_folders.back());
  // The removal isn't called separately this time: upgrading has to do it as well as raise the
  // version.
  GifLibrarySnapshot up = upgrade_snapshot(s);
  EXPECT_EQ(up.version, Version::V2);
  EXPECT_EQ(up.indexed_folders, expected);
  EXPECT_EQ(up.gifs, s.gifs);
}

}  // namespace
}  // namespace lk::store
