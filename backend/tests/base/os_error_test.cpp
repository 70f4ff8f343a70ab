/*
 * Pins the form of system error texts: the system's message, then its number.
 */
#include "base/os_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

TEST(IoErrorText, SystemTextWithNumber) {
  EXPECT_EQ(lk::os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(lk::os_error_text(EEXIST), "File exists (os error 17)");
}

}  // namespace
