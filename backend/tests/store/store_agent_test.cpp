/*
 * Checks where the library snapshot is stored and how older locations are searched, inside the
 * private data folder that TempDataHome sets up. The lookup is judged by both its result and the
 * exact lines it prints.
 */
#include "agents/store/store_agent.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "temp_home.hpp"

namespace lk::store {
namespace {
namespace fs = std::filesystem;
using test::TempDataHome;

TEST_F(TempDataHome, SnapshotPathIsUnderAppFolder) {
  EXPECT_EQ(snapshot_path(), data_ / "Loop Keep" / "gif-library-snapshot.json");
}

TEST_F(TempDataHome, LegacyLookupOrderAndLines) {
  const fs::path first = data_ / "LoopKeep" / "gif-library-snapshot.json";
  const fs::path second = data_ / "Loop Keep Dev" / "gif-library-snapshot.json";
  const std::string line1 = "[StoreAgent] Checking legacy snapshot path: " + first.native() + "\n";
  const std::string line2 = "[StoreAgent] Checking legacy snapshot path: " + second.native() + "\n";
  struct Case {
    bool make_first;
    bool make_second;
    // Only read when make_second is set.
    bool second_is_folder;
    std::optional<fs::path> found;
    std::string lines;
  };
  // With both files present only the first line is printed, which shows that the search stops at
  // its first hit.
  const Case cases[] = {
      {false, false, false, std::nullopt, line1 + line2},
      {true, true, false, first, line1},
      {false, true, false, second, line1 + line2},
      {false, true, true, second, line1 + line2},  // a folder of that name counts too
  };
  for (const auto& c : cases) {
    // All cases share one data folder, so leftovers of the previous case must go first; remove_all
    // accepts a path that does not exist.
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
    // Only this call runs between starting and ending the capture, so the text compared is its
    // output alone.
    auto found = legacy_snapshot_paths();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.lines);
    EXPECT_EQ(found, c.found);
  }
}

}  // namespace
}  // namespace lk::store
