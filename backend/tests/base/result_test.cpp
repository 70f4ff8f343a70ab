/*
 * Chains three small functions so that a failure in the innermost one passes through both macros
 * and must arrive with its text unchanged.
 */
#include "base/result.hpp"

#include <gtest/gtest.h>

namespace {

lk::Result<int> parse(const std::string& s) {
  if (s.empty()) return lk::fail("empty");
  return lk::Result<int>::success(static_cast<int>(s.size()));
}

lk::Status check(const std::string& s) {
  // An empty text leaves here with parse's error, so the length test sees only sizes from 1 up.
  LK_TRY_ASSIGN(n, parse(s));
  if (n > 3) return lk::fail("too long: " + std::to_string(n));
  return lk::Status::success();
}

lk::Result<std::string> twice(const std::string& s) {
  LK_TRY(check(s));
  return lk::Result<std::string>::success(s + s);
}

}  // namespace

TEST(Result, TrueMeansSuccessAndFailuresPassThroughUnchanged) {
  EXPECT_TRUE(check("ab"));
  EXPECT_EQ(check("").error(), "empty");
  EXPECT_EQ(check("abcd").error(), "too long: 4");
  auto ok = twice("ab");
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, "abab");
  EXPECT_TRUE(ok.error().empty());
  EXPECT_EQ(twice("").error(), "empty");
  EXPECT_FALSE(lk::Result<int>::failure(lk::Status::failure("x")));
}
