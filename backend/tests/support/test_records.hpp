#pragma once
// Records shaped like the library's own, declared with the engine the way
// the store declares its records.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "record/json.hpp"

namespace rt {

using lk::json::DateTime;
using lk::json::Uuid;

struct TestGifItem {
  Uuid id;
  std::string file_path;
  std::string file_name;
  std::int64_t file_size = 0;
  DateTime date_added;
  std::string title;
  std::vector<std::string> tags;
  std::int32_t usage_count = 0;
  std::string file_type = "gif";
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  std::optional<std::uint32_t> frame_count;
  std::optional<std::uint32_t> duration_ms;
  std::optional<std::string> preview_path;
  std::optional<std::string> preview_url;
  std::optional<bool> has_transparency;
  bool is_sticker = false;
  bool indexed = true;
};
const lk::json::Record<TestGifItem>& json_record(const TestGifItem*);

struct IndexedFolder {
  Uuid id;
  std::string path;
  DateTime date_added;
  std::optional<DateTime> last_scan;
  std::optional<std::string> error;
  std::optional<std::string> display_name;
};
const lk::json::Record<IndexedFolder>& json_record(const IndexedFolder*);

// Every field defaulted, one nested record.
struct Rules {
  bool a = false;
  bool b = true;
};
const lk::json::Record<Rules>& json_record(const Rules*);

struct Settings {
  bool flag = false;
  std::string shortcut = "Ctrl+F";
  std::optional<std::string> language;
  std::uint32_t delay_ms = 0;
  Rules rules;
};
const lk::json::Record<Settings>& json_record(const Settings*);

// A folder list with the other name "folders", and any JSON value.
struct Library {
  std::vector<IndexedFolder> indexed_folders;
  lk::json::Value extra;
  std::map<std::string, std::string> colors;
};
const lk::json::Record<Library>& json_record(const Library*);

// Text readers with a full document; the value readers through parse().
template <class T>
std::string text_error(std::string_view text) {
  try {
    (void)lk::json::from_text<T>(text);
  } catch (const lk::json::Error& e) {
    return e.what();
  }
  return "<no error>";
}

template <class T>
std::string value_error(std::string_view text) {
  lk::json::Value v = lk::json::parse(text);
  try {
    (void)lk::json::from_value<T>(v);
  } catch (const lk::json::Error& e) {
    return e.what();
  }
  return "<no error>";
}

// What reading the text in Value mode and reading its parsed value give:
// the compact writing of the record, or the error text.
template <class T>
std::string as_value_outcome(std::string_view text) {
  try {
    return lk::json::to_compact(lk::json::from_text_as_value<T>(text));
  } catch (const lk::json::Error& e) {
    return "error: " + e.message();
  }
}
template <class T>
std::string from_value_outcome(std::string_view text) {
  try {
    return lk::json::to_compact(lk::json::from_value<T>(lk::json::parse(text)));
  } catch (const lk::json::Error& e) {
    return "error: " + e.message();
  }
}

// What reading a list of T with codec C gives, in Text or Value mode: the
// compact writing of the list, or the error text.
template <class T, class C>
std::string list_outcome(std::string_view text, bool as_value) {
  using List = std::vector<T>;
  try {
    List v = as_value ? lk::json::from_text_as_value<List, C>(text) : lk::json::from_text<List, C>(text);
    return lk::json::to_compact(v);
  } catch (const lk::json::Error& e) {
    return "error: " + e.message();
  }
}

}  // namespace rt
