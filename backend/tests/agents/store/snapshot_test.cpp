/*
 * Checks how a library snapshot is turned into JSON and read back. Most tests build JSON text from
 * a few shared fragments, run it through the readers, and compare the result written again, or the
 * exact error text, with what is expected. The rest fill a GifLibrarySnapshot, render it, and then
 * spoil the text or the strings at a chosen place to see where the fault is reported. The
 * fragments hold only what the tests need to vary, so a change in member order, defaults or error
 * wording shows up in many cases at once.
 */
#include "agents/store/records/snapshot.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "agents/store/store_agent.hpp"
#include "record/parallel_list.hpp"
#include "record_cases.hpp"

namespace lk::store {
namespace {
using test::check_case;
using test::RecordCase;

// A file that cannot be opened gives an empty string and no error here, so a wrong
// LK_TEST_DATA_DIR shows up later as a failed comparison. Binary mode keeps line ends as they are,
// which the byte-for-byte comparisons rely on.
std::string data_file(const char* name) {
  std::ifstream in(std::string(LK_TEST_DATA_DIR) + "/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Read during static initialisation, before any test runs. written() puts this text into each
// expected result, so a stale data file fails most cases in the tables, not just the golden test.
const std::string kSettings = data_file("default_settings_compact.json");
// The members without their braces, so that a case can append more to them. The optional members
// are left out on purpose: their defaults then have to come from the reader. The length of this
// text also enters the expected error columns in TextReaderRulesForWholeFiles.
const std::string kReq =
    R"("version":"V1","indexed_folders":[],"gifs":[],"sort_preference":"NameAscending",)"
    R"("autoplay_enabled":false,"query":"q","filter_mode":"All")";

// The compact snapshot written back from kReq plus the given changes.
std::string written(const std::string& view_prefs = "{}", const std::string& tag_colors = "{}",
                    const std::string& filter = R"("All")") {
  // The arguments are raw JSON, not plain strings, which is why the default filter brings its own
  // quotes. Member order is part of the expectation, since the result is compared as text.
  return R"({"version":"V1","indexed_folders":[],"gifs":[],"sort_preference":"NameAscending",)"
         R"("autoplay_enabled":false,"view_mode":"grid","view_preferences":)" +
         view_prefs + R"(,"query":"q","filter_mode":)" + filter + R"(,"tag_colors":)" + tag_colors +
         R"(,"settings":)" + kSettings + R"(,"tag_sort_preference":"name"})";
}
// The extra text must hold at least one member, as the comma before it is written regardless.
// Repeating a name from kReq is how a case provokes a duplicate field.
std::string snap(const std::string& extra) { return "{" + kReq + "," + extra + "}"; }

const std::string kDefaultView = R"({"view_mode":"grid","list_columns":[]})";
// The three entries stand in name order, the order in which the map is written. This is what the
// legacy form of the preferences becomes when it sets nothing itself.
const std::string kThreeDefaults = std::string(R"({"__folder_default":)") + kDefaultView +
                                   R"(,"__library_default":)" + kDefaultView + R"(,"__tag_default":)" + kDefaultView + "}";
// The error when a value fits neither the current nor the legacy form. It doesn't say which member
// was at fault, so the cases below share this one text.
constexpr const char* kNoVariant = "data did not match any variant of untagged enum Compat";

TEST(SnapshotRecord, GoldenDefaultPrettyAndCompactSettings) {
  auto pretty = write_snapshot_json_pretty(default_library_snapshot());
  ASSERT_TRUE(pretty) << pretty.error();
  // The comparison is exact, so the data file must end without a newline, just as the rendering
  // does.
  EXPECT_EQ(*pretty, data_file("default_snapshot.json"));
  EXPECT_NE(pretty->back(), '\n');
  EXPECT_EQ(lk::json::to_compact(default_app_settings()), kSettings);
  EXPECT_EQ(parse_snapshot_json(*pretty), default_library_snapshot());
  EXPECT_EQ(default_view_mode(), "grid");
}

TEST(SnapshotRecord, FieldsDefaultsAndAlias) {
  // A case gives the input, then the text written back or, with that left empty, the error.
  // "folders" is another name for indexed_folders, so giving both is a duplicate. In the array
  // form, values are matched by position: five are given, the sixth and seventh have defaults, and
  // the eighth, the query, is required, hence "invalid length 7". Nine are enough because the last
  // three have defaults, and thirteen are one too many. A repeated key in tag_colors is no error:
  // the later value wins.
  const RecordCase cases[] = {
      {"{" + kReq + "}", written()},
      {R"({"version":"V2","gifs":[],"sort_preference":"NameAscending","autoplay_enabled":true,"query":"","filter_mode":"All"})",
       {}, "missing field `indexed_folders`"},
      {R"({"version":"V2","indexed_folders":[],"sort_preference":"NameAscending","autoplay_enabled":true,"query":"","filter_mode":"All"})",
       {}, "missing field `gifs`"},
      {R"({"folders":[],"version":"V1","gifs":[],"sort_preference":"NameAscending","autoplay_enabled":false,"query":"q","filter_mode":"All"})",
       written()},
      {snap(R"("folders":[])"), {}, "duplicate field `indexed_folders`"},
      {snap(R"("view_mode":null)"), {}, "invalid type: null, expected a string"},
      {snap(R"("settings":null)"), {}, "invalid type: null, expected struct AppSettings"},
      {snap(R"("tag_colors":null)"), {}, "invalid type: null, expected a map"},
      {snap(R"("tag_sort_preference":null)"), {}, "expected value", "invalid type: null, expected string or map"},
      {snap(R"("settings":{})"), written()},
      {snap(R"("tag_colors":{"b":"red","a":"blue","b":"green"})"), written("{}", R"({"a":"blue","b":"green"})")},
      {snap(R"("tag_colors":{"a":1})"), {}, "invalid type: integer `1`, expected a string"},
      {R"({"version":"V1","indexed_folders":[],"gifs":[],"sort_preference":"NameAscending","autoplay_enabled":false,"query":"q","filter_mode":{"Folder":"C:\\GIFs\\x"}})",
       written("{}", "{}", R"({"Folder":"C:\\GIFs\\x"})")},
      {snap(R"("version":"V3")"), {}, "duplicate field `version`", {}, true},
      {R"({"version":"V3"})", {}, "unknown variant `V3`, expected `V1` or `V2`"},
      {"1", {}, "invalid type: integer `1`, expected struct GifLibrarySnapshot"},
      // array form
      {R"(["V1",[],[],"NameAscending",false])", {}, "invalid length 7, expected struct GifLibrarySnapshot with 12 elements"},
      {R"(["V1",[],[],"NameAscending",false,"grid",{},"q","All"])", written()},
      {R"(["V1",[],[],"NameAscending",false,"grid",{},"q","All",{},{},"name",0])", {}, "trailing characters",
       "invalid length 13, expected fewer elements in array"},
  };
  for (const auto& c : cases) check_case<GifLibrarySnapshot>(c);
}

TEST(SnapshotRecord, ViewPreferencesCurrentAndLegacyForms) {
  // The current form, a map from any name to a view, is tried first, and the legacy form with
  // library, tags and folders after it. {"weird":1} fails as a map because 1 is no view, but the
  // legacy form ignores the unknown name and yields its three defaults. {"library":1} fails both,
  // since the legacy form does read that member. As an array the legacy form takes up to three
  // views, library first, so four are refused. A view may itself be an array, which is why ["x"]
  // means view mode "x" with no columns.
  const RecordCase cases[] = {
      {snap(R"("view_preferences":{})"), written()},
      {snap(R"("view_preferences":[])"), written(kThreeDefaults)},
      {snap(R"("view_preferences":[{"view_mode":"list","list_columns":["name","size"]}])"),
       written(std::string(R"({"__folder_default":)") + kDefaultView +
               R"(,"__library_default":{"view_mode":"list","list_columns":["name","size"]},"__tag_default":)" +
               kDefaultView + "}")},
      {snap(R"("view_preferences":{"weird":1})"), written(kThreeDefaults)},
      {snap(R"("view_preferences":{"library":1})"), {}, kNoVariant},
      {snap(R"("view_preferences":null)"), {}, kNoVariant},
      {snap(R"("view_preferences":"grid")"), {}, kNoVariant},
      {snap(R"("view_preferences":5)"), {}, kNoVariant},
      {snap(R"("view_preferences":true)"), {}, kNoVariant},
      {snap(R"("view_preferences":[{},{},{},{}])"), {}, kNoVariant},
      // the legacy shape with valid members already is a current-form map
      {snap(R"("view_preferences":{"library":{},"tags":{"view_mode":"list"},"folders":["x"]})"),
       written(std::string(R"({"folders":{"view_mode":"x","list_columns":[]},"library":)") + kDefaultView +
               R"(,"tags":{"view_mode":"list","list_columns":[]}})")},
      // one bad entry: every entry gives way to the legacy form's three
      {snap(R"("view_preferences":{"a":{"view_mode":"list"},"b":5,"tags":{"view_mode":"x"}})"),
       written(std::string(R"({"__folder_default":)") + kDefaultView + R"(,"__library_default":)" + kDefaultView +
               R"(,"__tag_default":{"view_mode":"x","list_columns":[]}})")},
      {snap(R"("view_preferences":{"a":["list",[],1]})"), written(kThreeDefaults)},
      {snap(R"("view_preferences":{"a":{"view_mode":null}})"), written(kThreeDefaults)},
      {snap(R"("view_preferences":{"a":{"view_mode":"x","view_mode":"y"}})"), written(kThreeDefaults), {}, {}, true},
      {snap(R"("view_preferences":{"a":{"view_mode":"x"},"a":{"view_mode":"y"}})"),
       written(R"({"a":{"view_mode":"y","list_columns":[]}})")},
  };
  for (const auto& c : cases) check_case<GifLibrarySnapshot>(c);
}

TEST(SnapshotRecord, TextReaderRulesForWholeFiles) {
  // Spaces, tabs and line ends may surround the value. The form feed in the cases below is not
  // among them.
  EXPECT_NO_THROW(parse_snapshot_json(" \r\n\t{" + kReq + "}\n\t "));
  struct Case {
    std::string text;
    std::string error;
  };
  // Columns count from 1. The braces and kReq take kReq.size() + 2 columns, so a character right
  // after them stands at + 3, and the x behind a space at + 4. An expected text that ends in a
  // space is compared as a prefix only.
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column "},
      {"{" + kReq + "} x", "trailing characters at line 1 column " + std::to_string(kReq.size() + 4)},
      {"{" + kReq + "}\f", "trailing characters at line 1 column " + std::to_string(kReq.size() + 3)},
  };
  for (const auto& c : cases) {
    try {
      parse_snapshot_json(c.text);
      ADD_FAILURE() << "read: " << c.text;
    } catch (const lk::json::Error& e) {
      // The column at the very end of the input is the reader's choice.
      if (c.error.back() == ' ') EXPECT_EQ(e.message().rfind(c.error, 0), 0u) << e.message();
      else EXPECT_EQ(e.message(), c.error);
    }
  }
}

// The id is random, so two calls with the same number give unequal items. Tests must keep the
// snapshot they built and compare with that. The usage count stays at its default of 0, the text
// that later tests search for and spoil.
GifItem sample_item(int n) {
  GifItem g;
  g.id = lk::json::Uuid::random();
  g.file_path = "/home/u/GIFs/clip" + std::to_string(n) + ".gif";
  g.file_name = "clip" + std::to_string(n) + ".gif";
  g.file_size = 1000 + n;
  g.date_added = lk::json::DateTime::from_civil(2024, 5, 1, 10, 0, 0, 123000000);
  g.title = "Clip " + std::to_string(n);
  g.tags = {"fun", "cat"};
  g.width = 320;
  g.preview_path = "/p/" + std::to_string(n) + ".png";
  return g;
}

TEST(SnapshotRecord, ErrorInThirdItemNamesItsLine) {
  GifLibrarySnapshot s;
  for (int i = 0; i < 3; ++i) s.gifs.push_back(sample_item(i));
  std::string text = *write_snapshot_json_pretty(s);
  // Spoil the third item's usage count.
  size_t at = 0;
  // Each search starts one past the last hit, so three rounds end on the third item's count.
  for (int i = 0; i < 3; ++i) at = text.find("\"usage_count\": 0", at + 1);
  text.replace(at, std::string("\"usage_count\": 0").size(), "\"usage_count\": \"x\"");
  // The line is one more than the number of line ends before the spoilt place. The replacement
  // adds none, so counting after it is fine.
  size_t line = 1 + std::count(text.begin(), text.begin() + static_cast<long>(at), '\n');
  try {
    parse_snapshot_json(text);
    ADD_FAILURE() << "read a spoilt file";
  } catch (const lk::json::Error& e) {
    EXPECT_EQ(e.line(), line);
    EXPECT_EQ(e.message().rfind("invalid type: string \"x\", expected i32 at line " + std::to_string(line) + " column ", 0),
              0u)
        << e.message();
  }
}

// The item list is read in parts on several threads when it is long; the
// outcome (the snapshot, or the error text with its position) is the one of
// reading it in one piece, for files (text) and for a page's arguments
// (read as a value).
TEST(SnapshotRecord, ItemsReadInPartsGiveWhatOnePieceGives) {
  GifLibrarySnapshot s;
  for (int i = 0; i < 40; ++i) s.gifs.push_back(sample_item(i));
  // A title that looks like the border between two items. Cutting the list at such text without
  // minding strings would split this item in the middle.
  s.gifs[5].title = "},{\"id\": 1}, {";
  s.query = "q";
  const std::string pretty = *write_snapshot_json_pretty(s);
  const std::string compact = snapshot_reply_json(s);
  // Replaces the occurrence with the given index, counted from 0: item 17 takes eighteen searches.
  // It works per item only for text that occurs once in each, and the text must occur often
  // enough, because a failed search isn't checked.
  auto spoil = [](std::string text, int item, std::string_view what, std::string_view with) {
    std::size_t at = 0;
    for (int i = 0; i <= item; ++i) at = text.find(what, at + 1);
    return text.replace(at, what.size(), with);
  };
  const std::string cases[] = {
      pretty,
      compact,
      spoil(pretty, 17, "\"usage_count\": 0", "\"usage_count\": \"x\""),
      spoil(compact, 17, "\"usage_count\":0", "\"usage_count\":-1.5"),
      spoil(compact, 9, "\"usage_count\":0", "\"usage_count\":0,\"title\":\"again\""),
      spoil(compact, 25, "\"file_path\":", "\"path\":"),
      spoil(compact, 33, "2024-05-01", "2024-13-01"),
      // A bad item and a bad member after the list: the value reader
      // reports the member first in name order.
      spoil(spoil(compact, 20, "\"usage_count\":0", "\"usage_count\":true"), 0, "\"query\":\"q\"", "\"query\":5"),
      spoil(compact, 39, "\"indexed\":true}", "\"indexed\":true},"),
  };
  // Turns success and failure alike into one string, so a single comparison covers both. The
  // prefix keeps an error from being taken for a snapshot.
  auto outcome = [](const std::string& text, bool as_value) -> std::string {
    try {
      GifLibrarySnapshot read = as_value ? lk::json::from_text_as_value<GifLibrarySnapshot>(text) : parse_snapshot_json(text);
      return lk::json::to_compact(read);
    } catch (const lk::json::Error& e) {
      return "error: " + e.message();
    }
  };
  for (const std::string& text : cases) {
    for (bool as_value : {false, true}) {
      // Read before the part sizes are changed, as the reference for the three readings that
      // follow.
      const std::string whole = outcome(text, as_value);
      for (std::size_t part_bytes : {1, 200, 3000}) {
        // The sizes are shared by the whole process, so they are set back right after the reading;
        // otherwise the next reference, and later tests, would be read with them too. A part of 1
        // byte is smaller than any item, which forces the cuts to move to item borders.
        lk::json::testing::set_parallel_list_sizes(0, part_bytes);
        const std::string in_parts = outcome(text, as_value);
        lk::json::testing::set_parallel_list_sizes(0, 0);
        EXPECT_EQ(in_parts, whole) << (as_value ? "as a value, " : "as text, ") << part_bytes << " bytes a part: "
                                   << text.substr(0, 200);
      }
    }
  }
}

TEST(SnapshotRecord, RoundTripsBothWritersAndClonesDeeply) {
  GifLibrarySnapshot s;
  s.version = Version::V1;
  s.indexed_folders.push_back({lk::json::Uuid::random(), "/home/u/GIFs", lk::json::DateTime::from_civil(2024, 1, 2),
                               std::nullopt, std::string("denied"), std::string("Mine")});
  for (int i = 0; i < 3; ++i) s.gifs.push_back(sample_item(i));
  s.sort_preference = SearchSortOption::UsageCountDescending;
  s.view_mode = "list";
  s.view_preferences["library"] = {"list", {"name", "size"}};
  // Quotes and a backslash have to be escaped by both writers and restored by each reader.
  s.query = "cat \"quoted\" \\ back";
  s.filter_mode = FilterMode::tag("fun");
  s.tag_colors = {{"fun", "#ff0000"}, {"cat", "blue"}};
  s.settings.language = "sv";
  s.tag_sort_preference = TagSortOption::MostUsed;

  auto pretty = write_snapshot_json_pretty(s);
  ASSERT_TRUE(pretty);
  EXPECT_EQ(parse_snapshot_json(*pretty), s);
  std::string compact = snapshot_reply_json(s);
  EXPECT_EQ(compact.find('\n'), std::string::npos);
  // This searches the whole text, strings included, so no string in the sample may contain a quote
  // followed by a colon and a space.
  EXPECT_EQ(compact.find("\": "), std::string::npos);
  EXPECT_EQ(snapshot_from_value(lk::json::parse(compact)), s);
  EXPECT_EQ(lk::json::from_text<GifLibrarySnapshot>(compact), s);

  GifLibrarySnapshot copy = clone_library_snapshot(s);
  EXPECT_EQ(copy, s);
  // One change each in a nested list, a map and a nested struct. If the copy shared any of them
  // with the original, the checks on s below would see the change.
  copy.gifs[0].tags.push_back("new");
  copy.tag_colors["fun"] = "green";
  copy.settings.duplicate_rules.same_fps = true;
  EXPECT_EQ(s.gifs[0].tags.size(), 2u);
  EXPECT_EQ(s.tag_colors["fun"], "#ff0000");
  EXPECT_FALSE(s.settings.duplicate_rules.same_fps);
}

TEST(SnapshotRecord, RenderingRefusesInvalidUtf8) {
  GifLibrarySnapshot s;
  s.gifs.push_back(sample_item(1));
  // Well-formed multi-byte text must pass, so that the refusals below are about malformed bytes
  // and not about anything beyond ASCII.
  s.gifs[0].title = "ok \xC3\xA9 \xF0\x9F\x98\x80";
  EXPECT_TRUE(write_snapshot_json_pretty(s));
  for (const char* bad : {"\xFF", "\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "a\x80"}) {
    s.gifs[0].title = bad;
    auto r = write_snapshot_json_pretty(s);
    EXPECT_FALSE(r) << "accepted " << bad;
    // Only the start of the message is compared, as the rest depends on where the bad bytes stand.
    EXPECT_EQ(r.error().rfind("Snapshot holds text that is not valid UTF-8", 0), 0u) << r.error();
  }
}

}  // namespace
}  // namespace lk::store
