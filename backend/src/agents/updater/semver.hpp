#pragma once
// Semantic versions (SemVer 2.0.0): reading, the version text and the order
// the updater uses, which breaks the SemVer tie between two versions that
// differ only in build metadata (so 1.26.22+5 is newer than 1.26.22).
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace lk::updater {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre;    // pre-release identifiers joined by ".", empty when none
  std::string build;  // build metadata, empty when none

  // Strict SemVer 2.0.0 (no leading "v", no blanks, no leading zeros in
  // numbers, non-empty identifiers of [0-9A-Za-z-]).
  static Result<SemVer> parse(std::string_view text);

  // major.minor.patch, then "-pre" and "+build" only when present.
  std::string text() const;

  friend bool operator==(const SemVer&, const SemVer&) = default;
};

// Major, minor, patch as numbers; then the pre-release part as SemVer orders
// it (none ranks above any); then build metadata (none ranks below any,
// identifiers compared one by one, numeric ones by value and below
// alphanumeric ones, a shorter list below a longer one it begins).
std::strong_ordering compare(const SemVer& a, const SemVer& b);

// Removes every leading "v".
std::string_view strip_v(std::string_view text);

}  // namespace lk::updater
