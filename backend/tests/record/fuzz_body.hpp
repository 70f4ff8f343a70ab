#pragma once
// What the fuzzer does with one input; the fixture test replays saved inputs
// through the same function. Errors are fine; crashes, sanitizer reports and
// write/read mismatches are not.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "agents/store/enums/enums.hpp"
#include "record/parallel_list.hpp"
#include "support/test_records.hpp"

namespace rt {

[[noreturn]] inline void fuzz_mismatch(const char* what) {
  std::fprintf(stderr, "round trip mismatch: %s\n", what);
  std::abort();
}

template <class T>
inline void fuzz_record(std::string_view text) {
  // Value mode must agree with the value reader on every input, errors included.
  if (as_value_outcome<T>(text) != from_value_outcome<T>(text)) fuzz_mismatch("value mode");
  T first;
  try {
    first = lk::json::from_text<T>(text);
  } catch (const lk::json::Error&) {
    return;
  }
  const std::string compact = lk::json::to_compact(first);
  const std::string pretty = lk::json::to_pretty(first);
  T again = lk::json::from_text<T>(compact);
  if (lk::json::to_compact(again) != compact) fuzz_mismatch("compact");
  T from_pretty = lk::json::from_text<T>(pretty);
  if (lk::json::to_compact(from_pretty) != compact) fuzz_mismatch("pretty");
  T from_value = lk::json::from_value<T>(lk::json::parse(compact));
  if (lk::json::to_compact(from_value) != compact) fuzz_mismatch("value");
}

// The argument check, in parts or as skip_value(true) does it: where it
// ended, or the error text with its position.
inline std::string check_outcome(std::string_view text, bool in_parts) {
  try {
    lk::json::TextReader r(text);
    if (in_parts) lk::json::check_value(r);
    else r.skip_value(true);
    r.finish();
    return "ok at " + std::to_string(r.offset());
  } catch (const lk::json::Error& e) {
    return "error: " + e.message();
  }
}

template <class T>
inline void fuzz_parts(std::string_view text) {
  for (bool as_value : {false, true}) {
    const std::string whole = list_outcome<T, lk::json::ListCodec<T>>(text, as_value);
    lk::json::testing::set_parallel_list_sizes(0, 16);
    const std::string in_parts = list_outcome<T, lk::json::ParallelListCodec<T>>(text, as_value);
    lk::json::testing::set_parallel_list_sizes(0, 0);
    if (in_parts != whole) fuzz_mismatch("list in parts");
  }
}

inline void fuzz_check_in_parts(std::string_view text) {
  const std::string whole = check_outcome(text, false);
  lk::json::testing::set_parallel_list_sizes(0, 16);
  const std::string in_parts = check_outcome(text, true);
  lk::json::testing::set_parallel_list_sizes(0, 0);
  if (in_parts != whole) fuzz_mismatch("check in parts");
}

inline void fuzz_one(std::string_view text) {
  try {
    lk::json::Value v = lk::json::parse(text);
    std::string compact = lk::json::to_compact(v);
    if (!(lk::json::parse(compact) == v)) fuzz_mismatch("value compact");
    if (!(lk::json::parse(lk::json::to_pretty(v)) == v)) fuzz_mismatch("value pretty");
  } catch (const lk::json::Error&) {
  }
  fuzz_record<std::vector<TestGifItem>>(text);
  fuzz_record<Library>(text);
  fuzz_record<Settings>(text);
  fuzz_record<std::vector<lk::store::FilterMode>>(text);
  fuzz_record<std::vector<lk::store::TagSortOption>>(text);
  fuzz_parts<TestGifItem>(text);
  fuzz_parts<Library>(text);
  fuzz_check_in_parts(text);
  try {
    (void)lk::json::DateTime::parse(text);
  } catch (const lk::json::Error&) {
  }
  (void)lk::json::Uuid::parse_failure(text);
}

}  // namespace rt
