/*
 * Checks when the shell composites and how it detects a GPU. One test runs pairs of setting text
 * and GPU presence through the decision; the other grows a temporary folder entry by entry and
 * asks after each step whether a render node is there.
 */
#include "shell/compositing.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

using lk::shell::has_gpu_render_node;
using lk::shell::should_composite;

TEST(Compositing, SettingOverridesTheGpuRule) {
  struct Case {
    const char* setting;
    bool gpu;
    bool composite;
  } cases[] = {
      {"", true, true},     {"", false, false},     {"on", false, true},  {"on", true, true},
      {"off", true, false}, {"off", false, false},  {"ON", false, false}, {"yes", true, true},
      {" on", false, false},
  };
  // Only the exact texts "on" and "off" override the GPU rule. "ON" and " on" without a GPU
  // therefore give false.
  for (const auto& c : cases)
    EXPECT_EQ(should_composite(c.setting, c.gpu), c.composite) << '"' << c.setting << "\" gpu=" << c.gpu;
}

TEST(Compositing, RenderNodeIsFoundByName) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("lk-dri-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                                    "-" + std::to_string(reinterpret_cast<uintptr_t>(&dir)));
  fs::remove_all(dir);
  EXPECT_FALSE(has_gpu_render_node(dir.string()));  // no such folder
  fs::create_directories(dir);
  std::ofstream(dir / "card0").put('x');
  EXPECT_FALSE(has_gpu_render_node(dir.string()));  // a display card alone renders nothing off-screen
  // A one-byte regular file is enough, so the name decides, not the kind of file.
  std::ofstream(dir / "renderD128").put('x');
  EXPECT_TRUE(has_gpu_render_node(dir.string()));
  fs::remove_all(dir);
}
