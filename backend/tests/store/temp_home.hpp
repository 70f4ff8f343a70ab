/*
 * SetUp creates a uniquely named folder and points XDG_DATA_HOME at its "data" subfolder through a
 * ScopedEnv; TearDown undoes both.
 */
#pragma once
// A private temporary folder used as the roaming data folder of one test,
// with the environment put back afterwards.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

namespace lk::store::test {

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copied at once, since the setenv below may invalidate the pointer getenv returned.
    if (const char* old = ::getenv(name)) old_ = old;
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
    else ::unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

class TempDataHome : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "lk-store-test-XXXXXX").string();
    // mkdtemp replaces the X's in the buffer itself, so root_ must be taken from it afterwards.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    data_ = root_ / "data";
    std::filesystem::create_directory(data_);
    env_.emplace("XDG_DATA_HOME", data_.c_str());
  }
  void TearDown() override {
    // Restores the variable before the folder it names is deleted.
    env_.reset();
    // With an error code, a failed removal does not throw.
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  std::filesystem::path root_;
  std::filesystem::path data_;
  std::optional<ScopedEnv> env_;
};

}  // namespace lk::store::test
