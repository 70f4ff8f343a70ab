/*
 * Builds the field tables through which the JSON engine reads and writes the test structs. The
 * engine's calls pass a typed pointer that no overload reads; its type alone picks the json_record
 * to run. Each table is a function-local static, so the first call builds it, even with several
 * threads calling at once, and later calls return a reference to the same object. Settings holds a
 * Rules and Library holds a list of IndexedFolder, so those tables describe nested values too.
 */
#include "support/test_records.hpp"

namespace rt {
using namespace lk::json;

const Record<TestGifItem>& json_record(const TestGifItem*) {
  // The chain works on a temporary Record that lives until the end of this statement, and
  // std::move lets the static take over its contents. An initialiser in the struct does not by
  // itself make a field defaulted here: file_size and usage_count start at 0 and are still
  // required, while file_type, is_sticker and indexed are defaulted.
  static const Record<TestGifItem> r = std::move(Record<TestGifItem>("GifItem")
                                                 .required("id", &TestGifItem::id)
                                                 .required("file_path", &TestGifItem::file_path)
                                                 .required("file_name", &TestGifItem::file_name)
                                                 .required("file_size", &TestGifItem::file_size)
                                                 .required("date_added", &TestGifItem::date_added)
                                                 .required("title", &TestGifItem::title)
                                                 .required("tags", &TestGifItem::tags)
                                                 .required("usage_count", &TestGifItem::usage_count)
                                                 .defaulted("file_type", &TestGifItem::file_type)
                                                 .optional("width", &TestGifItem::width)
                                                 .optional("height", &TestGifItem::height)
                                                 .optional("frame_count", &TestGifItem::frame_count)
                                                 .optional("duration_ms", &TestGifItem::duration_ms)
                                                 .optional("preview_path", &TestGifItem::preview_path)
                                                 .optional("preview_url", &TestGifItem::preview_url)
                                                 .optional("has_transparency", &TestGifItem::has_transparency)
                                                 .defaulted("is_sticker", &TestGifItem::is_sticker)
                                                 .defaulted("indexed", &TestGifItem::indexed));
  return r;
}

const Record<IndexedFolder>& json_record(const IndexedFolder*) {
  // All three optional members are std::optional, but last_scan and error also pass Unset::Null
  // and InArray::Required, while display_name keeps the engine's defaults for both. Keep that
  // difference, as it gives one record both kinds of optional field.
  static const Record<IndexedFolder> r = std::move(
      Record<IndexedFolder>("IndexedFolder")
          .required("id", &IndexedFolder::id)
          .required("path", &IndexedFolder::path)
          .required("date_added", &IndexedFolder::date_added)
          .optional("last_scan", &IndexedFolder::last_scan, Unset::Null, InArray::Required)
          .optional("error", &IndexedFolder::error, Unset::Null, InArray::Required)
          .optional("display_name", &IndexedFolder::display_name));
  return r;
}

const Record<Rules>& json_record(const Rules*) {
  // The two defaults differ, a false and b true, so a field that lost its default or was swapped
  // with the other shows up in a result.
  static const Record<Rules> r = std::move(Record<Rules>("Rules").defaulted("a", &Rules::a).defaulted("b", &Rules::b));
  return r;
}

const Record<Settings>& json_record(const Settings*) {
  // No field is required. language passes Unset::Null without InArray::Required, a combination the
  // IndexedFolder table does not have.
  static const Record<Settings> r = std::move(Record<Settings>("Settings")
                                                  .defaulted("flag", &Settings::flag)
                                                  .defaulted("shortcut", &Settings::shortcut)
                                                  .optional("language", &Settings::language, Unset::Null)
                                                  .defaulted("delay_ms", &Settings::delay_ms)
                                                  .defaulted("rules", &Settings::rules));
  return r;
}

const Record<Library>& json_record(const Library*) {
  // The alias names its target by key text, not by member pointer, so "indexed_folders" there must
  // stay the same as the key registered first in this chain.
  static const Record<Library> r = std::move(Record<Library>("Library")
                                                 .required("indexed_folders", &Library::indexed_folders)
                                                 .defaulted("extra", &Library::extra)
                                                 .defaulted("colors", &Library::colors)
                                                 .alias("folders", "indexed_folders"));
  return r;
}

}  // namespace rt
