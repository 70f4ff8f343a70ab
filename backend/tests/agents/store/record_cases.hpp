#pragma once
// Runs one JSON input through both readers of a record: the text reader
// (errors end with a position) and the value reader (input parsed first;
// errors without a position).
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>

#include "record/json.hpp"

namespace lk::store::test {

struct Outcome {
  std::optional<std::string> compact;  // the record written back, on success
  std::string error;                   // on failure (text reader: position stripped)
  bool had_position = false;
};

template <class T>
Outcome read_text(const std::string& json) {
  try {
    return {lk::json::to_compact(lk::json::from_text<T>(json)), {}, false};
  } catch (const lk::json::Error& e) {
    static const std::regex pos(" at line [0-9]+ column [0-9]+$");
    std::string m = e.message();
    bool had = std::regex_search(m, pos);
    return {std::nullopt, std::regex_replace(m, pos, ""), had};
  }
}

template <class T>
Outcome read_value(const std::string& json) {
  lk::json::Value v;
  try {
    v = lk::json::parse(json);
  } catch (const lk::json::Error& e) {
    ADD_FAILURE() << "test input is not JSON: " << json << ": " << e.message();
    return {};
  }
  try {
    return {lk::json::to_compact(lk::json::from_value<T>(v)), {}, false};
  } catch (const lk::json::Error& e) {
    return {std::nullopt, e.message(), false};
  }
}

// One case: `json` read by both readers gives `compact` when set, else
// fails with `text_error` (with a position) / `value_error` (without one).
// An empty value_error means the same text as the text reader's.
struct RecordCase {
  std::string json;
  std::optional<std::string> compact;
  std::string text_error = {};
  std::string value_error = {};
  bool text_only = false;  // the input cannot be a parsed value (a repeated member)
};

template <class T>
void check_case(const RecordCase& c) {
  SCOPED_TRACE(c.json);
  Outcome t = read_text<T>(c.json);
  if (c.compact) {
    EXPECT_EQ(t.compact, c.compact) << "text reader: " << t.error;
  } else {
    EXPECT_FALSE(t.compact) << "text reader read " << *t.compact;
    EXPECT_EQ(t.error, c.text_error);
    EXPECT_TRUE(t.had_position) << "text reader error without position";
  }
  if (c.text_only) return;
  Outcome v = read_value<T>(c.json);
  if (c.compact) {
    EXPECT_EQ(v.compact, c.compact) << "value reader: " << v.error;
  } else {
    EXPECT_FALSE(v.compact) << "value reader read " << *v.compact;
    EXPECT_EQ(v.error, c.value_error.empty() ? c.text_error : c.value_error);
  }
}

}  // namespace lk::store::test
