// Every input the fuzzer ever crashed on stays here as a fixture.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "fuzz_body.hpp"

TEST(FuzzFixtures, SavedInputsRunClean) {
  const std::filesystem::path dir = std::filesystem::path(LK_TEST_DATA_DIR) / "fuzz";
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (!entry.is_regular_file() || entry.path().filename() == "README") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    SCOPED_TRACE(entry.path().filename().string());
    rt::fuzz_one(ss.str());
  }
}
