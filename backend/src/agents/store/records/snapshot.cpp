/*
 * Gives the library snapshot its JSON form: the records list the fields, and the reading and
 * writing functions run on them. Reading view_preferences goes through ViewPreferencesCodec, which
 * tries the current form, then the legacy form, and reports one fixed error when neither fits;
 * writing uses the current form only. The compact and the pretty writer share the snapshot's
 * record, so a change to its fields reaches both.
 */
#include "agents/store/records/snapshot.hpp"

#include "record/parallel_list.hpp"

namespace lk::store {
using lk::json::Codec;
using lk::json::Error;
using lk::json::MapCodec;
using lk::json::Record;
using lk::json::TextReader;
using lk::json::Value;
using lk::json::Writer;

namespace {

// Shared by the text reader and the value reader, so both refuse with the same words.
constexpr std::string_view kNoVariant = "data did not match any variant of untagged enum Compat";

// Takes the legacy record by value so that its parts can be moved out. The result has three
// entries in every case, since a part missing from the input holds its defaults.
ViewPreferencesMap from_legacy(LegacyViewPreferences legacy) {
  ViewPreferencesMap out;
  out.emplace(std::string(kLibraryViewKey), std::move(legacy.library));
  out.emplace(std::string(kTagViewKey), std::move(legacy.tags));
  out.emplace(std::string(kFolderViewKey), std::move(legacy.folders));
  return out;
}

using CurrentForm = MapCodec<ViewPreferencesMap>;

const Record<GifLibrarySnapshot>& snapshot_record() {
  return json_record(static_cast<const GifLibrarySnapshot*>(nullptr));
}

}  // namespace

const Record<ViewModePreferences>& json_record(const ViewModePreferences*) {
  using R = ViewModePreferences;
  static const Record<R> r = std::move(Record<R>("ViewModePreferences")
                                           .defaulted("view_mode", &R::view_mode)
                                           .defaulted("list_columns", &R::list_columns));
  return r;
}

const Record<LegacyViewPreferences>& json_record(const LegacyViewPreferences*) {
  using R = LegacyViewPreferences;
  static const Record<R> r = std::move(Record<R>("LegacyViewPreferences")
                                           .defaulted("library", &R::library)
                                           .defaulted("tags", &R::tags)
                                           .defaulted("folders", &R::folders));
  return r;
}

const Record<GifLibrarySnapshot>& json_record(const GifLibrarySnapshot*) {
  using R = GifLibrarySnapshot;
  // This order is also that of the field positions: gifs is 2, and the writer that renders items
  // in parts writes fields 0 and 1, then the items, then 3 to 11.
  static const Record<R> r = std::move(
      Record<R>("GifLibrarySnapshot")
          .required("version", &R::version)
          .required("indexed_folders", &R::indexed_folders)
          .required<lk::json::ParallelListCodec<GifItem>>("gifs", &R::gifs)
          .required("sort_preference", &R::sort_preference)
          .required("autoplay_enabled", &R::autoplay_enabled)
          .defaulted("view_mode", &R::view_mode)
          .defaulted<ViewPreferencesCodec>("view_preferences", &R::view_preferences)
          .required("query", &R::query)
          .required("filter_mode", &R::filter_mode)
          .defaulted("tag_colors", &R::tag_colors)
          .defaulted("settings", &R::settings)
          .defaulted("tag_sort_preference", &R::tag_sort_preference)
          .alias("folders", "indexed_folders"));
  return r;
}

// Both forms are tried on the whole value, so its text is taken first and
// read again for each attempt; the attempts' own errors are not reported.
void ViewPreferencesCodec::read(TextReader& r, ViewPreferencesMap& out) {
  // From here on r only lends its depth and mode and reports the failure; the attempts work on
  // this text.
  std::string_view text = r.capture_value();
  try {
    TextReader sub(text, r.depth(), r.mode());
    // Filled apart from out, so an attempt that fails halfway leaves out unchanged.
    ViewPreferencesMap current;
    CurrentForm::read(sub, current);
    sub.finish();
    out = std::move(current);
    return;
  } catch (const Error&) {
  }
  // Reached only when the current form threw: whatever reads as a map of view preferences keeps
  // its own keys.
  try {
    TextReader sub(text, r.depth(), r.mode());
    LegacyViewPreferences legacy;
    Codec<LegacyViewPreferences>::read(sub, legacy);
    sub.finish();
    out = from_legacy(std::move(legacy));
    return;
  } catch (const Error&) {
  }
  r.fail(kNoVariant);
}

void ViewPreferencesCodec::read(const Value& v, ViewPreferencesMap& out) {
  out = deserialize_view_preferences_json(v);
}

void ViewPreferencesCodec::write(Writer& w, const ViewPreferencesMap& m) { CurrentForm::write(w, m); }

// A parsed value can be read twice as it is, so no text is captured here. Only Error counts as a
// form that does not fit; another exception, such as std::bad_alloc, leaves the function.
ViewPreferencesMap deserialize_view_preferences_json(const Value& value) {
  try {
    ViewPreferencesMap current;
    CurrentForm::read(value, current);
    return current;
  } catch (const Error&) {
  }
  try {
    LegacyViewPreferences legacy;
    Codec<LegacyViewPreferences>::read(value, legacy);
    return from_legacy(std::move(legacy));
  } catch (const Error&) {
  }
  throw Error(std::string(kNoVariant));
}

// Repeats the view_mode initialisers of ViewModePreferences and GifLibrarySnapshot; the three must
// change together.
std::string default_view_mode() { return "grid"; }

GifLibrarySnapshot default_library_snapshot() { return GifLibrarySnapshot{}; }

GifLibrarySnapshot clone_library_snapshot(const GifLibrarySnapshot& snapshot) { return snapshot; }

GifLibrarySnapshot parse_snapshot_json(std::string_view bytes) {
  return lk::json::from_text<GifLibrarySnapshot>(bytes);
}

GifLibrarySnapshot snapshot_from_value(const Value& value) {
  return lk::json::from_value<GifLibrarySnapshot>(value);
}

// snapshot_from_value takes both forms; this function and the next each narrow it to one.
GifLibrarySnapshot deserialize_snapshot_map(const Value& object) {
  if (!object.is_object()) lk::json::invalid_type(object, snapshot_record().expected());
  return lk::json::from_value<GifLibrarySnapshot>(object);
}

GifLibrarySnapshot deserialize_snapshot_seq(const Value& array) {
  if (!array.is_array()) lk::json::invalid_type(array, snapshot_record().expected());
  return lk::json::from_value<GifLibrarySnapshot>(array);
}

void write_snapshot_json_pretty_body(const GifLibrarySnapshot& snapshot, Writer& writer) {
  snapshot_record().write(writer, snapshot);
}

std::string snapshot_reply_json(const GifLibrarySnapshot& snapshot) {
  std::string out;
  write_snapshot_reply_json(snapshot, out);
  return out;
}

// Appends after what out already holds. With less than 4096 bytes free it reserves by estimate:
// 1000 items and 10 folders add 4096 + 700000 + 2500 = 706596 bytes. That may move the buffer, so
// views into out taken earlier do not survive it.
void write_snapshot_reply_json(const GifLibrarySnapshot& snapshot, std::string& out) {
  // A compact item takes roughly 600 bytes: one allocation for most
  // libraries. A buffer that brings room of its own is used as it is.
  if (out.capacity() - out.size() < 4096)
    out.reserve(out.size() + 4096 + snapshot.gifs.size() * 700 + snapshot.indexed_folders.size() * 250);
  // The text is complete only once this writer is destroyed, here on return, so out must not be
  // read before that.
  lk::json::Writer writer(out);
  // So many items make more than a megabyte of text (over 300 bytes each),
  // which travels to the page in its ASCII form: written so here, rather
  // than in a second pass over the whole text.
  if (snapshot.gifs.size() >= kAsciiReplyItems) writer.escape_past_ascii();
  // The escaping has to be chosen before this call, as the whole text is written here: 3999 items
  // keep their characters, 4000 get escapes.
  lk::json::Codec<GifLibrarySnapshot>::write(writer, snapshot);
}

void write_view_mode_preferences_json(const ViewModePreferences& prefs, std::string& out) {
  lk::json::write_compact(out, prefs);
}

void write_view_mode_preferences_json_pretty(const ViewModePreferences& prefs, Writer& writer) {
  Codec<ViewModePreferences>::write(writer, prefs);
}

}  // namespace lk::store
