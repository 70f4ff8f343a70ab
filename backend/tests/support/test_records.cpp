#include "support/test_records.hpp"

namespace rt {
using namespace lk::json;

const Record<GifItem>& json_record(const GifItem*) {
  static const Record<GifItem> r = std::move(Record<GifItem>("GifItem")
                                                 .required("id", &GifItem::id)
                                                 .required("file_path", &GifItem::file_path)
                                                 .required("file_name", &GifItem::file_name)
                                                 .required("file_size", &GifItem::file_size)
                                                 .required("date_added", &GifItem::date_added)
                                                 .required("title", &GifItem::title)
                                                 .required("tags", &GifItem::tags)
                                                 .required("usage_count", &GifItem::usage_count)
                                                 .defaulted("file_type", &GifItem::file_type)
                                                 .optional("width", &GifItem::width)
                                                 .optional("height", &GifItem::height)
                                                 .optional("frame_count", &GifItem::frame_count)
                                                 .optional("duration_ms", &GifItem::duration_ms)
                                                 .optional("preview_path", &GifItem::preview_path)
                                                 .optional("preview_url", &GifItem::preview_url)
                                                 .optional("has_transparency", &GifItem::has_transparency)
                                                 .defaulted("is_sticker", &GifItem::is_sticker)
                                                 .defaulted("indexed", &GifItem::indexed));
  return r;
}

const Record<IndexedFolder>& json_record(const IndexedFolder*) {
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
  static const Record<Rules> r = std::move(Record<Rules>("Rules").defaulted("a", &Rules::a).defaulted("b", &Rules::b));
  return r;
}

const Record<Settings>& json_record(const Settings*) {
  static const Record<Settings> r = std::move(Record<Settings>("Settings")
                                                  .defaulted("flag", &Settings::flag)
                                                  .defaulted("shortcut", &Settings::shortcut)
                                                  .optional("language", &Settings::language, Unset::Null)
                                                  .defaulted("delay_ms", &Settings::delay_ms)
                                                  .defaulted("rules", &Settings::rules));
  return r;
}

const Record<Library>& json_record(const Library*) {
  static const Record<Library> r = std::move(Record<Library>("Library")
                                                 .required("indexed_folders", &Library::indexed_folders)
                                                 .defaulted("extra", &Library::extra)
                                                 .defaulted("colors", &Library::colors)
                                                 .alias("folders", "indexed_folders"));
  return r;
}

}  // namespace rt
