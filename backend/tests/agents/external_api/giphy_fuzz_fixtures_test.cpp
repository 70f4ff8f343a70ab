// Replays the fuzzer's seeds and the inputs it once crashed on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "fuzz_giphy_body.hpp"

TEST(GiphyFuzzFixtures, EverySavedInputRunsClean) {
  const std::filesystem::path dir = std::filesystem::path(LK_TEST_DATA_DIR) / "fuzz";
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (!entry.is_regular_file() || entry.path().filename() == "README") continue;
    std::ifstream f(entry.path(), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    // fuzz_one aborts on a mismatch, so a bad input ends the test program instead of failing an
    // expectation.
    giphy_fuzz::fuzz_one(s.str());
    ++files;
  }
  // Without this, an empty folder would pass with nothing replayed.
  EXPECT_GT(files, 0);
}
