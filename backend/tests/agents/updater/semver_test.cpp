/*
 * Checks that version texts survive parsing and writing unchanged, that malformed ones are
 * refused, and that compare gives a strict total order in which build metadata counts. The parser
 * refuses a leading v, so callers strip it first with strip_v, which removes lowercase ones only.
 */
#include "agents/updater/semver.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace lk::updater {
namespace {

SemVer v(std::string_view text) {
  auto r = SemVer::parse(text);
  // The message is evaluated only when the check fails, so error() is not called on a parsed
  // version. The default SemVer returned then lets the test go on.
  EXPECT_TRUE(r) << text << ": " << r.error();
  return r ? *r : SemVer{};
}

TEST(SemVer, ReadsAndWritesTheVersionText) {
  struct Case {
    const char* in;
    const char* text;
  };
  // The last row is the largest 64-bit number; one more is refused in the next test. Leading zeros
  // are allowed in build metadata (001) but not in a pre-release (01).
  for (const Case& c : std::vector<Case>{{"1.26.22", "1.26.22"},
                                         {"10.0.3", "10.0.3"},
                                         {"2.0.0-beta.1+7", "2.0.0-beta.1+7"},
                                         {"2.0.0+7", "2.0.0+7"},
                                         {"1.0.0-x-y.0a+001.b-c", "1.0.0-x-y.0a+001.b-c"},
                                         {"18446744073709551615.0.0", "18446744073709551615.0.0"}}) {
    EXPECT_EQ(v(c.in).text(), c.text);
  }
}

TEST(SemVer, RefusesWhatIsNoSemanticVersion) {
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "v1.2.3", "01.2.3", "1.02.3", "1.2.03", "1.2.3-",
                          "1.2.3+", "1.2.3-01", "1.2.3-a..b", "1.2.3+a..b", "1.2.3-a_b", " 1.2.3",
                          "1.2.3 ", "1.2.x", "18446744073709551616.0.0"}) {
    EXPECT_FALSE(SemVer::parse(bad)) << bad;
  }
}

TEST(SemVer, StripsEveryLeadingV) {
  EXPECT_EQ(strip_v("vv1.27.0"), "1.27.0");
  EXPECT_EQ(strip_v("1.27.0"), "1.27.0");
  EXPECT_EQ(strip_v("V1.27.0"), "V1.27.0");
}

// Each version is strictly older than the next: the SemVer 2.0.0 list, then
// build metadata as the last tie-break.
TEST(SemVer, OrdersVersionsStrictly) {
  const std::vector<const char*> ascending{
      "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11",
      "1.0.0-rc.1", "1.0.0-rc.1+build.1", "1.0.0", "1.0.0+0", "1.0.0+2", "1.0.0+10", "1.0.0+10.1",
      "1.0.0+10.a", "1.0.0+a", "1.0.0+b", "2.0.0", "2.1.0", "2.1.1", "10.0.0"};
  for (std::size_t i = 0; i < ascending.size(); ++i) {
    // Comparing every pair in both directions, and each version with itself, also proves symmetry
    // and equality. Numeric parts compare as numbers, so beta.2 comes before beta.11.
    for (std::size_t j = 0; j < ascending.size(); ++j) {
      EXPECT_TRUE(compare(v(ascending[i]), v(ascending[j])) == (i <=> j)) << ascending[i] << " vs " << ascending[j];
    }
  }
  EXPECT_TRUE(compare(v("1.26.22+5"), v("1.26.22")) > 0);
  EXPECT_TRUE(compare(v("1.26.22+6"), v("1.26.22+5")) > 0);
  EXPECT_TRUE(compare(v("1.26.22+5"), v("1.26.22+5")) == 0);
}

}  // namespace
}  // namespace lk::updater
