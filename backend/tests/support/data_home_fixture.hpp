#pragma once
// A test fixture whose tests run with a private data folder: root_ is a new
// temporary folder, data_ its "data" subfolder and XDG_DATA_HOME, both
// removed and put back after each test.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "support/temp_dir.hpp"

namespace lk::test {

class TempDataHome : public ::testing::Test {
 protected:
  void SetUp() override {
    home_.emplace("lk-store-test");
    root_ = home_->root();
    data_ = home_->data();
  }
  void TearDown() override { home_.reset(); }

  std::filesystem::path root_;
  std::filesystem::path data_;

 private:
  std::optional<ScopedDataHome> home_;
};

}  // namespace lk::test
