#pragma once
// The whole persistent library in one record: folders, items, the front
// end's view state, the format version and the settings.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "agents/store/enums/enums.hpp"
#include "agents/store/records/app_settings.hpp"
#include "agents/store/records/gif_item.hpp"
#include "agents/store/records/indexed_folder.hpp"
#include "record/json.hpp"

namespace lk::store {

// One view's display preferences.
struct ViewModePreferences {
  std::string view_mode = "grid";
  std::vector<std::string> list_columns;

  friend bool operator==(const ViewModePreferences&, const ViewModePreferences&) = default;
};

// The older form of view_preferences: read, converted, never written.
struct LegacyViewPreferences {
  ViewModePreferences library;
  ViewModePreferences tags;
  ViewModePreferences folders;

  friend bool operator==(const LegacyViewPreferences&, const LegacyViewPreferences&) = default;
};

// Keys under which the legacy form's three entries are kept.
inline constexpr std::string_view kLibraryViewKey = "__library_default";
inline constexpr std::string_view kTagViewKey = "__tag_default";
inline constexpr std::string_view kFolderViewKey = "__folder_default";

// Map keys come out in byte order, so a file is written the same way each
// time; readers give the order no meaning.
using ViewPreferencesMap = std::map<std::string, ViewModePreferences>;
using TagColorMap = std::map<std::string, std::string>;

// The default member values are those of the default snapshot.
struct GifLibrarySnapshot {
  Version version = Version::V2;
  std::vector<IndexedFolder> indexed_folders;
  std::vector<GifItem> gifs;
  SearchSortOption sort_preference = SearchSortOption::DateAddedDescending;
  bool autoplay_enabled = true;
  std::string view_mode = "grid";
  ViewPreferencesMap view_preferences;
  std::string query;
  FilterMode filter_mode;
  TagColorMap tag_colors;
  AppSettings settings;
  TagSortOption tag_sort_preference = TagSortOption::Name;

  friend bool operator==(const GifLibrarySnapshot&, const GifLibrarySnapshot&) = default;
};

const lk::json::Record<ViewModePreferences>& json_record(const ViewModePreferences*);
const lk::json::Record<LegacyViewPreferences>& json_record(const LegacyViewPreferences*);
const lk::json::Record<GifLibrarySnapshot>& json_record(const GifLibrarySnapshot*);

// The reading rule of view_preferences: the current form (an object of
// view preferences), else the legacy form turned into its three fixed
// entries, else "data did not match any variant of untagged enum Compat".
struct ViewPreferencesCodec {
  static std::string_view expected() { return "a map"; }
  static void read(lk::json::TextReader& r, ViewPreferencesMap& out);
  static void read(const lk::json::Value& v, ViewPreferencesMap& out);
  static void write(lk::json::Writer& w, const ViewPreferencesMap& m);
};
ViewPreferencesMap deserialize_view_preferences_json(const lk::json::Value& value);

std::string default_view_mode();
GifLibrarySnapshot default_library_snapshot();

// A deep copy (every member copied; nothing shared).
GifLibrarySnapshot clone_library_snapshot(const GifLibrarySnapshot& snapshot);

// Reads the bytes of a whole file: one snapshot with white space around it
// only. Throws lk::json::Error with the position.
GifLibrarySnapshot parse_snapshot_json(std::string_view bytes);
// Reads a parsed value (an object or an array). Throws lk::json::Error.
GifLibrarySnapshot snapshot_from_value(const lk::json::Value& value);
GifLibrarySnapshot deserialize_snapshot_map(const lk::json::Value& object);
GifLibrarySnapshot deserialize_snapshot_seq(const lk::json::Value& array);

// Appends the snapshot's pretty object to the writer's output.
void write_snapshot_json_pretty_body(const GifLibrarySnapshot& snapshot, lk::json::Writer& writer);
// From this many items on, the reply's text is written in its ASCII form
// (every character past ASCII as a \u escape): it means the same.
inline constexpr std::size_t kAsciiReplyItems = 4000;
// The compact JSON text of the snapshot, as a reply body.
std::string snapshot_reply_json(const GifLibrarySnapshot& snapshot);
// The same appended to `out`; a buffer with room to spare (the memory of the
// file just read, say) is written into without new memory until it is full.
void write_snapshot_reply_json(const GifLibrarySnapshot& snapshot, std::string& out);

void write_view_mode_preferences_json(const ViewModePreferences& prefs, std::string& out);
void write_view_mode_preferences_json_pretty(const ViewModePreferences& prefs, lk::json::Writer& writer);

}  // namespace lk::store
