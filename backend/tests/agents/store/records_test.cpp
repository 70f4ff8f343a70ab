/*
 * Feeds JSON text to the record readers and compares what is written back, or the error message,
 * byte for byte. Most tests build a table of cases from shared JSON fragments and hand each one to
 * check_case, which runs the text reader and then the value reader. ExternalGifItem goes through
 * the value reader only. The expected strings fix member order, the treatment of unset members and
 * the exact error wording, so a change to any of these in a record shows up here. The fragments
 * are namespace constants built from one another, so their order in the source matters.
 */
#include <gtest/gtest.h>

#include "agents/store/records/app_settings.hpp"
#include "agents/store/records/external_gif_item.hpp"
#include "agents/store/records/gif_item.hpp"
#include "agents/store/records/indexed_folder.hpp"
#include "agents/store/records/reindex_derived_data_options.hpp"
#include "agents/store/records/submit_feedback_request.hpp"
#include "record_cases.hpp"

namespace lk::store {
namespace {
using test::check_case;
using test::RecordCase;

// A bare member without braces, so that it can start an object of any record that has an id.
const std::string kId = R"("id":"67e55044-10b1-426f-9247-bb680e5fe0c8")";
// The eight members a GifItem cannot be read without, again without braces so that cases can
// append more. The members left out either have a default or may be unset.
const std::string kReq = kId + R"(,"file_path":"/g/a.gif","file_name":"a.gif","file_size":10,)"
                               R"("date_added":"2024-05-01T10:00:00Z","title":"a","tags":[],"usage_count":0)";
// What the writer gives for an item read from kReq alone: file_type, is_sticker and indexed appear
// with their defaults, while unset members such as width are left out rather than written as null.
// It is used both as expected output and as valid input.
const std::string kMinimal = "{" + kReq + R"(,"file_type":"gif","is_sticker":false,"indexed":true})";
// The array form of kReq, with values in member order. The closing bracket is left off on purpose:
// a case adds "]" at once or further elements first.
const std::string kReqArray =
    R"(["67e55044-10b1-426f-9247-bb680e5fe0c8","/g/a.gif","a.gif",10,"2024-05-01T10:00:00Z","a",[],0)";

// The extra text must hold at least one member, since the comma before it is written regardless.
std::string item(const std::string& extra) { return "{" + kReq + "," + extra + "}"; }
// The minimal item written back with one required member's value changed.
std::string minimal_with(const std::string& from, const std::string& to) {
  // Only the first match is replaced. If the text to replace is not there, find gives npos and
  // replace throws std::out_of_range, so a mistyped case fails loudly instead of testing the
  // unchanged item.
  std::string s = kMinimal;
  s.replace(s.find(from), from.size(), to);
  return s;
}

// Null is fine for members that may be unset but not for those with a default: "file_type":null is
// an error, while leaving file_type out gives "gif". Unknown members are skipped whatever they
// hold, and names are case-sensitive, so "Title":5 neither sets the title nor counts as a
// duplicate.
TEST(GifItemRecord, ReadsBothFormsWithDefaultsAndErrors) {
  // The order of checks shows in the messages. A bad value is reported before missing members, as
  // with "file_size":"big" beside an id alone. When both file_path and title are missing, the
  // first in member order is named. A second title is rejected as a duplicate before its value 5
  // is looked at. In array form, 8 elements are enough and 7 are not; 14 elements set everything
  // up to preview_path and leave the rest at their defaults. With 19 elements for 18 members the
  // two readers word the error differently, hence the separate value_error.
  const RecordCase cases[] = {
      {"{" + kReq + "}", kMinimal},
      {item(R"("width":null,"preview_path":null,"has_transparency":null)"), kMinimal},
      {item(R"("Title":5,"x":{"deep":[1,{"y":null}]},"is_Sticker":true)"), kMinimal},
      {item(R"("file_type":null)"), {}, "invalid type: null, expected a string"},
      {item(R"("is_sticker":null)"), {}, "invalid type: null, expected a boolean"},
      {item(R"("indexed":null)"), {}, "invalid type: null, expected a boolean"},
      {"{" + kId + R"(,"file_name":"a","file_size":1,"date_added":"2024-05-01T10:00:00Z","tags":[],"usage_count":0})",
       {}, "missing field `file_path`"},
      {"{" + kId + R"(,"file_path":"p","file_name":"a","file_size":1,"date_added":"2024-05-01T10:00:00Z","title":"t","usage_count":0})",
       {}, "missing field `tags`"},
      {item(R"("title":5)"), {}, "duplicate field `title`", {}, true},
      {"{" + kId + R"(,"file_size":"big"})", {}, "invalid type: string \"big\", expected i64"},
      {minimal_with(R"("tags":[])", R"("tags":["a",5])"), {}, "invalid type: integer `5`, expected a string"},
      {minimal_with(R"("tags":[])", R"("tags":"a")"), {}, "invalid type: string \"a\", expected a sequence"},
      {"5", {}, "invalid type: integer `5`, expected struct GifItem"},
      {"null", {}, "invalid type: null, expected struct GifItem"},
      {R"("x")", {}, "invalid type: string \"x\", expected struct GifItem"},
      // array form
      {kReqArray + "]", kMinimal},
      {kReqArray + R"(,"webp",1,2,null,null,"/p.png")" + "]",
       minimal_with(R"("file_type":"gif")", R"("file_type":"webp","width":1,"height":2,"preview_path":"/p.png")")},
      {R"(["67e55044-10b1-426f-9247-bb680e5fe0c8","/g/a.gif","a.gif",10,"2024-05-01T10:00:00Z","a",[]])", {},
       "invalid length 7, expected struct GifItem with 18 elements"},
      {"[]", {}, "invalid length 0, expected struct GifItem with 18 elements"},
      {kReqArray + R"(,"gif",1,2,3,4,"p","u",true,false,true,"extra"])", {}, "trailing characters",
       "invalid length 19, expected fewer elements in array"},
  };
  for (const auto& c : cases) check_case<GifItem>(c);
}

// Separates two kinds of number error. An integer outside the member's range is an "invalid
// value", such as 2147483648 for an i32 that ends at 2147483647. A number written with a fraction
// or exponent is an "invalid type" even when it is whole: 1e2 is reported as 100.0. Negative
// counts and sizes are accepted, since those members are signed.
TEST(GifItemRecord, NumbersIdsAndDates) {
  // The same text as kId, used as the part to replace. Upper case, braces, the urn prefix and
  // missing hyphens are accepted on input, and each comes back in the lower-case hyphenated form
  // of kMinimal.
  const std::string uuid_out = R"("id":"67e55044-10b1-426f-9247-bb680e5fe0c8")";
  const RecordCase cases[] = {
      {minimal_with(R"("usage_count":0)", R"("usage_count":-3)"), minimal_with(R"("usage_count":0)", R"("usage_count":-3)")},
      {minimal_with(R"("usage_count":0)", R"("usage_count":2147483648)"), {},
       "invalid value: integer `2147483648`, expected i32"},
      {minimal_with(R"("usage_count":0)", R"("usage_count":1.0)"), {}, "invalid type: floating point `1.0`, expected i32"},
      {minimal_with(R"("usage_count":0)", R"("usage_count":1e2)"), {}, "invalid type: floating point `100.0`, expected i32"},
      {minimal_with(R"("file_size":10)", R"("file_size":-1)"), minimal_with(R"("file_size":10)", R"("file_size":-1)")},
      {minimal_with(R"("file_size":10)", R"("file_size":9223372036854775808)"), {},
       "invalid value: integer `9223372036854775808`, expected i64"},
      {item(R"("width":4294967295)"), minimal_with(R"("file_type":"gif")", R"("file_type":"gif","width":4294967295)")},
      {item(R"("height":4294967296)"), {}, "invalid value: integer `4294967296`, expected u32"},
      {item(R"("duration_ms":-1)"), {}, "invalid value: integer `-1`, expected u32"},
      {minimal_with(uuid_out, R"("id":"67E55044-10B1-426F-9247-BB680E5FE0C8")"), kMinimal},
      {minimal_with(uuid_out, R"("id":"{67e55044-10b1-426f-9247-bb680e5fe0c8}")"), kMinimal},
      {minimal_with(uuid_out, R"("id":"urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8")"), kMinimal},
      {minimal_with(uuid_out, R"("id":"67e5504410b1426f9247bb680e5fe0c8")"), kMinimal},
      {minimal_with(uuid_out, R"("id":5)"), {}, "invalid type: integer `5`, expected a formatted UUID string"},
      {minimal_with(uuid_out, R"("id":"67e55044")"), {}, "UUID parsing failed: invalid length: found 8"},
  };
  for (const auto& c : cases) check_case<GifItem>(c);

  struct DateCase {
    const char* in;
    const char* out;  // nullptr: fails with `error`
    const char* error;
  };
  // Dates are written in UTC, so 12:00 at +02:00 becomes 10:00Z. A fraction is written with 3, 6
  // or 9 digits, whichever is the shortest that keeps the value: .5 becomes .500, .000001 stays as
  // it is and .0 disappears. A space is accepted in place of the T, but a date without an offset
  // is an error.
  const DateCase dates[] = {
      {"2024-05-01T12:00:00+02:00", "2024-05-01T10:00:00Z", nullptr},
      {"2024-05-01 10:00:00Z", "2024-05-01T10:00:00Z", nullptr},
      {"2024-05-01T10:00:00.5Z", "2024-05-01T10:00:00.500Z", nullptr},
      {"2024-05-01T10:00:00.000001Z", "2024-05-01T10:00:00.000001Z", nullptr},
      {"2024-05-01T10:00:00.000000001Z", "2024-05-01T10:00:00.000000001Z", nullptr},
      {"2024-05-01T10:00:00.0Z", "2024-05-01T10:00:00Z", nullptr},
      {"2024-05-01T10:00:00", nullptr, "premature end of input"},
  };
  for (const auto& d : dates) {
    const std::string from = R"("date_added":"2024-05-01T10:00:00Z")";
    // Starts as a case that expects failure, because an unset compact is what check_case takes for
    // one. The next lines then fill in either the expected output or the expected error.
    RecordCase c{minimal_with(from, std::string(R"("date_added":")") + d.in + "\""), std::nullopt};
    if (d.out) c.compact = minimal_with(from, std::string(R"("date_added":")") + d.out + "\"");
    else c.text_error = d.error;
    check_case<GifItem>(c);
  }
}

TEST(GifItemRecord, FullItemRoundTripsAndClones) {
  // Cuts the empty tags and the zero usage_count off the end of kReq, which leaves the comma after
  // the title, and then adds every remaining member with a value. The members stand in the
  // writer's order, so the same string serves as input and as expected output. The repeated "b"
  // shows that tags are neither sorted nor made unique.
  const std::string full = "{" + kReq.substr(0, kReq.size() - std::string(R"("tags":[],"usage_count":0)").size()) +
                           R"("tags":["b","a","b"],"usage_count":7,"file_type":"webp","width":1,"height":2,)"
                           R"("frame_count":3,"duration_ms":4,"preview_path":"/p/x.png","preview_url":"u",)"
                           R"("has_transparency":false,"is_sticker":true,"indexed":false})";
  check_case<GifItem>({full, full});
  GifItem a = lk::json::from_text<GifItem>(full);
  GifItem b = clone_gif_item(a);
  EXPECT_EQ(a, b);
  // Changing the clone must not reach the original, so the tags may not be shared between them.
  b.tags[0] = "changed";
  EXPECT_EQ(a.tags[0], "b");
  EXPECT_EQ(gif_item_reply_json(a), full);

  std::string pretty;
  {
    lk::json::Writer w(pretty, 2);
    write_gif_item_json_pretty(lk::json::from_text<GifItem>(kMinimal), w);
  }
  // The indent of 2 given to the writer sets the spacing. An empty list stays on one line as [],
  // and no line break follows the closing brace.
  EXPECT_EQ(pretty, "{\n"
                    "  \"id\": \"67e55044-10b1-426f-9247-bb680e5fe0c8\",\n"
                    "  \"file_path\": \"/g/a.gif\",\n"
                    "  \"file_name\": \"a.gif\",\n"
                    "  \"file_size\": 10,\n"
                    "  \"date_added\": \"2024-05-01T10:00:00Z\",\n"
                    "  \"title\": \"a\",\n"
                    "  \"tags\": [],\n"
                    "  \"usage_count\": 0,\n"
                    "  \"file_type\": \"gif\",\n"
                    "  \"is_sticker\": false,\n"
                    "  \"indexed\": true\n"
                    "}");
  // Field ids count from zero in member order, so the last of the 18 members has id 17. The lookup
  // is case-sensitive and gives nullopt for an unknown name.
  EXPECT_EQ(gif_item_field_id("indexed"), 17);
  EXPECT_EQ(gif_item_field_id("Indexed"), std::nullopt);
  EXPECT_EQ(default_file_type(), "gif");
}

// Covers whole lists in both readers. One bad element makes the entire read throw, so the good
// item before it is not returned to the caller.
TEST(GifItemRecord, ListsStopAtTheFirstBadElement) {
  const std::string good = kMinimal;
  {
    const std::string list = "[" + good + "," + good + "]";
    lk::json::TextReader r(list);
    // The opening bracket has to be consumed before read_gif_item_list is called, as the list
    // reader takes over inside the array. ASSERT_TRUE ends the test here if there was no array,
    // since the calls below would make no sense then.
    ASSERT_TRUE(r.begin_array_if_present());
    auto items = read_gif_item_list(r);
    r.finish();
    EXPECT_EQ(items.size(), 2u);
  }
  const std::string bad_list = "[" + good + ",\n" + minimal_with(R"("usage_count":0)", R"("usage_count":true)") + "]";
  lk::json::TextReader r(bad_list);
  ASSERT_TRUE(r.begin_array_if_present());
  try {
    read_gif_item_list(r);
    // Reached only if nothing was thrown; without it, a reader that accepted the bad list would
    // pass unnoticed.
    ADD_FAILURE() << "read a bad list";
  } catch (const lk::json::Error& e) {
    EXPECT_EQ(e.line(), 2u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // It leaves the column number open.
    EXPECT_EQ(e.message().rfind("invalid type: boolean `true`, expected i32 at line 2 column ", 0), 0u) << e.message();
  }
  try {
    gif_items_from_value(lk::json::parse(bad_list));
    ADD_FAILURE() << "read a bad list value";
  } catch (const lk::json::Error& e) {
    EXPECT_EQ(e.message(), "invalid type: boolean `true`, expected i32");
  }
  EXPECT_EQ(gif_items_from_value(lk::json::parse("[" + good + "]")).size(), 1u);
  // An item given as an array must come out the same through the general value reader and through
  // the reader for the array form.
  EXPECT_EQ(gif_item_from_value(lk::json::parse(kReqArray + "]")), deserialize_gif_item_seq(lk::json::parse(kReqArray + "]")));
}

// Unset members are not treated alike here: last_scan and error are written as null, while
// display_name is left out. An empty display_name counts as set and is written.
TEST(IndexedFolderRecord, ReadsBothFormsAndWritesNulls) {
  // The date has an offset so that the expected text below, in UTC, differs from the input. The
  // double backslash is JSON escaping inside a raw string, so the path itself holds one.
  const std::string base = kId + R"(,"path":"C:\\GIFs","date_added":"2024-05-01T12:00:00+02:00")";
  const std::string written = "{" + kId + R"(,"path":"C:\\GIFs","date_added":"2024-05-01T10:00:00Z","last_scan":null,"error":null})";
  // The object form may leave out last_scan and error, but the array form may not. Five elements
  // are accepted, with only display_name missing, while four fail with "invalid length 4" because
  // there is no element for error. Taking one character off the written text removes its closing
  // brace so that display_name can be added.
  const RecordCase cases[] = {
      {"{" + base + "}", written},
      {"{" + base + R"(,"display_name":null,"last_scan":null,"error":null})", written},
      {"{" + base + R"(,"display_name":""})", written.substr(0, written.size() - 1) + R"(,"display_name":""})"},
      {"{" + base + R"(,"last_scan":"2024-06-01T00:00:00Z","error":"gone","display_name":"Mine"})",
       "{" + kId + R"(,"path":"C:\\GIFs","date_added":"2024-05-01T10:00:00Z","last_scan":"2024-06-01T00:00:00Z","error":"gone","display_name":"Mine"})"},
      {"{" + base + R"(,"list":[1,[2]],"obj":{"a":{}},"nul":null,"Path":7})", written},
      {"{" + kId + R"(,"path":"p"})", {}, "missing field `date_added`"},
      {R"({"path":"p"})", {}, "missing field `id`"},
      {"{" + base + R"(,"path":"again"})", {}, "duplicate field `path`", {}, true},
      {"{" + base + R"(,"last_scan":5})", {}, "invalid type: integer `5`, expected an RFC 3339 formatted date and time string"},
      {R"(["67e55044-10b1-426f-9247-bb680e5fe0c8","C:\\GIFs","2024-05-01T12:00:00+02:00",null,null])", written},
      {R"(["67e55044-10b1-426f-9247-bb680e5fe0c8","C:\\GIFs","2024-05-01T12:00:00+02:00",null])", {},
       "invalid length 4, expected struct IndexedFolder with 6 elements"},
      {R"(["67e55044-10b1-426f-9247-bb680e5fe0c8","p","2024-05-01T12:00:00Z",null,null,null,1])", {},
       "trailing characters", "invalid length 7, expected fewer elements in array"},
      {"true", {}, "invalid type: boolean `true`, expected struct IndexedFolder"},
  };
  for (const auto& c : cases) check_case<IndexedFolder>(c);
}

const std::string kDefaultRules =
    R"({"similar_file_name":false,"same_frames":true,"same_fps":false,"same_dimensions":true,)"
    R"("same_length":true,"same_file_size":true,"same_file_type":true})";
// Must come after kDefaultRules, which it copies while it is being initialised; constants in one
// source file are initialised in the order they are written. Unlike in GifItem, unset members such
// as language are written as null.
const std::string kDefaultSettings =
    R"({"autostart_enabled":false,"disable_lazy_loading":false,"search_shortcut":"Ctrl+F",)"
    R"("update_mode":"Manual","language":null,"emoji_skin_tone":"Light","hide_stickers_from_all":false,)"
    R"("gif_hover_delay_ms":0,"giphy_api_key":null,"duplicate_rules":)" +
    kDefaultRules + "}";

// Works like minimal_with, first match and exception included. Cases pass the member name along
// with the value, because a bare false or null occurs several times and the first one would be
// changed.
std::string settings_with(const std::string& from, const std::string& to) {
  std::string s = kDefaultSettings;
  s.replace(s.find(from), from.size(), to);
  return s;
}

// Ties the expected text to the record's real defaults. The cases below build on the same text, so
// a changed default shows up here first.
TEST(AppSettingsRecord, DefaultCompactFormByteForByte) {
  EXPECT_EQ(lk::json::to_compact(default_app_settings()), kDefaultSettings);
}

// No member is required, so {} and [] both give the defaults, and a short array sets only its
// leading members. Null is accepted for language and giphy_api_key but not for search_shortcut,
// which has a default yet cannot be unset. An empty language is kept as "" and is not turned into
// null.
TEST(AppSettingsRecord, ReadsSubsetsArraysAndRejectsBadValues) {
  // Names of modes and skin tones must match exactly: "Manual " with a trailing space is an
  // unknown variant. The nested rules follow the same reading rules as the settings around them,
  // so [true] changes similar_file_name and keeps the other six defaults. Length limits apply at
  // both levels: 11 elements are too many for the 10 settings, and 8 are too many for the 7 rules.
  const RecordCase cases[] = {
      {"{}", kDefaultSettings},
      {"[]", kDefaultSettings},
      {R"({"language":"sv"})", settings_with(R"("language":null)", R"("language":"sv")")},
      {R"({"language":null,"giphy_api_key":null})", kDefaultSettings},
      {R"({"language":""})", settings_with(R"("language":null)", R"("language":"")")},
      {R"({"Language":"sv","extra":[1]})", kDefaultSettings},
      {"[true,false]", settings_with(R"("autostart_enabled":false)", R"("autostart_enabled":true)")},
      {R"({"gif_hover_delay_ms":4294967295})", settings_with(R"("gif_hover_delay_ms":0)", R"("gif_hover_delay_ms":4294967295)")},
      {R"({"gif_hover_delay_ms":-1})", {}, "invalid value: integer `-1`, expected u32"},
      {R"({"gif_hover_delay_ms":1.5})", {}, "invalid type: floating point `1.5`, expected u32"},
      {R"({"search_shortcut":null})", {}, "invalid type: null, expected a string"},
      {R"({"autostart_enabled":"yes"})", {}, "invalid type: string \"yes\", expected a boolean"},
      {R"({"update_mode":"Manual "})", {}, "unknown variant `Manual `, expected `Automatic` or `Manual`"},
      {R"({"emoji_skin_tone":"Dark","update_mode":"Automatic"})",
       settings_with(R"("update_mode":"Manual","language":null,"emoji_skin_tone":"Light")",
                     R"("update_mode":"Automatic","language":null,"emoji_skin_tone":"Dark")")},
      {R"({"hide_stickers_from_all":true,"hide_stickers_from_all":false})", {}, "duplicate field `hide_stickers_from_all`", {}, true},
      {"[false,false,\"Ctrl+F\",\"Manual\",null,\"Light\",false,0,null,{},1]", {}, "trailing characters",
       "invalid length 11, expected fewer elements in array"},
      {R"("x")", {}, "invalid type: string \"x\", expected struct AppSettings"},
      // duplicate rules inside the settings
      {R"({"duplicate_rules":{}})", kDefaultSettings},
      {R"({"duplicate_rules":[true]})", settings_with(R"("similar_file_name":false)", R"("similar_file_name":true)")},
      {R"({"duplicate_rules":{"same_fps":true,"nope":3}})", settings_with(R"("same_fps":false)", R"("same_fps":true)")},
      {R"({"duplicate_rules":[false,true,false,true,true,true,true,false]})", {}, "trailing characters",
       "invalid length 8, expected fewer elements in array"},
      {R"({"duplicate_rules":5})", {}, "invalid type: integer `5`, expected struct DuplicateRules"},
      {R"({"duplicate_rules":{"same_fps":1}})", {}, "invalid type: integer `1`, expected a boolean"},
      {R"({"duplicate_rules":{"same_fps":true,"same_fps":true}})", {}, "duplicate field `same_fps`", {}, true},
  };
  for (const auto& c : cases) check_case<AppSettings>(c);
}

TEST(AppSettingsRecord, PrettyFormHoldsSameMembers) {
  // A default-constructed AppSettings already holds the defaults, so only the two changed members
  // differ from the compact default text. The nested rules are indented by one more step.
  AppSettings s;
  s.language = "";
  s.giphy_api_key = "key";
  EXPECT_EQ(lk::json::to_pretty(s),
            "{\n"
            "  \"autostart_enabled\": false,\n"
            "  \"disable_lazy_loading\": false,\n"
            "  \"search_shortcut\": \"Ctrl+F\",\n"
            "  \"update_mode\": \"Manual\",\n"
            "  \"language\": \"\",\n"
            "  \"emoji_skin_tone\": \"Light\",\n"
            "  \"hide_stickers_from_all\": false,\n"
            "  \"gif_hover_delay_ms\": 0,\n"
            "  \"giphy_api_key\": \"key\",\n"
            "  \"duplicate_rules\": {\n"
            "    \"similar_file_name\": false,\n"
            "    \"same_frames\": true,\n"
            "    \"same_fps\": false,\n"
            "    \"same_dimensions\": true,\n"
            "    \"same_length\": true,\n"
            "    \"same_file_size\": true,\n"
            "    \"same_file_type\": true\n"
            "  }\n"
            "}");
}

TEST(CommandArgumentRecords, ReindexOptionsAndFeedbackRequest) {
  // Neither option has a default, so leaving one out is an error in both forms. The object form
  // names the missing member, while the array form reports the length it found against the two it
  // needs.
  const RecordCase reindex[] = {
      {R"({"preview_images":true,"sticker_suggestions":false,"x":1})", R"({"preview_images":true,"sticker_suggestions":false})"},
      {"[false,true]", R"({"preview_images":false,"sticker_suggestions":true})"},
      {"{}", {}, "missing field `preview_images`"},
      {R"({"preview_images":true})", {}, "missing field `sticker_suggestions`"},
      {"[true]", {}, "invalid length 1, expected struct ReindexDerivedDataOptions with 2 elements"},
      {"[true,true,true]", {}, "trailing characters", "invalid length 3, expected fewer elements in array"},
      {"null", {}, "invalid type: null, expected struct ReindexDerivedDataOptions"},
  };
  for (const auto& c : reindex) check_case<ReindexDerivedDataOptions>(c);

  // include_system_info may be left out of an object and is then written as null. In an array its
  // place must be filled, so three elements fail although the same three values would do in an
  // object.
  const RecordCase feedback[] = {
      {R"({"way_of_contact":"a@b","message_type":"bug","message":"hi","extra":0})",
       R"({"way_of_contact":"a@b","message_type":"bug","message":"hi","include_system_info":null})"},
      {R"(["a@b","bug","hi",true])", R"({"way_of_contact":"a@b","message_type":"bug","message":"hi","include_system_info":true})"},
      {R"(["a@b","bug","hi"])", {}, "invalid length 3, expected struct SubmitFeedbackRequest with 4 elements"},
      {R"({"way_of_contact":"a@b","message":"hi"})", {}, "missing field `message_type`"},
      {R"({"way_of_contact":"a","message_type":"b","message":"c","include_system_info":"yes"})", {},
       "invalid type: string \"yes\", expected a boolean"},
      {"7", {}, "invalid type: integer `7`, expected struct SubmitFeedbackRequest"},
  };
  for (const auto& c : feedback) check_case<SubmitFeedbackRequest>(c);
}

// This record has its own case type because a single error text is enough when only the value
// reader is run.
TEST(ExternalGifItemRecord, ValueReaderAndWriter) {
  const std::string required = R"("external_id":"e1","provider":"giphy","title":"","gif_url":"","tags":[])";
  const std::string unset_written =
      R"({"external_id":"e1","provider":"giphy","title":"","gif_url":"","preview_url":null,"width":null,"height":null,"tags":[],"source_url":null})";
  struct Case {
    std::string json;
    std::optional<std::string> compact;
    std::string error = {};
  };
  // Again the first problem met decides the message. With title 5 and width -1 the title is
  // reported, and a bad width is reported before a missing external_id. In [5] the wrong type
  // comes before the short length. The array form needs all nine elements, so a trailing null for
  // source_url cannot be dropped. Width 0 is a real value and is kept apart from null.
  const Case cases[] = {
      {"{" + required + "}", unset_written},
      {"{" + required + R"(,"preview_url":null,"width":null,"height":null,"source_url":null,"x":{"y":[]}})", unset_written},
      {"{" + required + R"(,"width":0,"height":4294967295})",
       R"({"external_id":"e1","provider":"giphy","title":"","gif_url":"","preview_url":null,"width":0,"height":4294967295,"tags":[],"source_url":null})"},
      {"{" + required + R"(,"width":4294967296})", {}, "invalid value: integer `4294967296`, expected u32"},
      {"{" + required + R"(,"width":-1})", {}, "invalid value: integer `-1`, expected u32"},
      {"{" + required + R"(,"width":1.5})", {}, "invalid type: floating point `1.5`, expected u32"},
      {"{" + required + R"(,"width":"10"})", {}, "invalid type: string \"10\", expected u32"},
      {R"({"external_id":"e1","provider":"giphy","title":null,"gif_url":"","tags":[]})", {}, "invalid type: null, expected a string"},
      {R"({"external_id":"e1","provider":"giphy","title":"","gif_url":"","tags":null})", {}, "invalid type: null, expected a sequence"},
      {R"({"external_id":"e1","provider":"giphy","title":"","gifUrl":"u","tags":[]})", {}, "missing field `gif_url`"},
      {R"({"provider":"giphy","title":"","gif_url":""})", {}, "missing field `external_id`"},
      {R"({"external_id":"e","provider":"p","title":5,"gif_url":"","tags":[],"width":-1})", {}, "invalid type: integer `5`, expected a string"},
      {R"({"provider":"p","title":"","gif_url":"","tags":[],"width":-1})", {}, "invalid value: integer `-1`, expected u32"},
      {R"({"external_id":"e","provider":"p","title":"","gif_url":"","tags":["a",3]})", {}, "invalid type: integer `3`, expected a string"},
      {"[]", {}, "invalid length 0, expected struct ExternalGifItem with 9 elements"},
      {R"(["e1","giphy","","",null,null,null,[]])", {}, "invalid length 8, expected struct ExternalGifItem with 9 elements"},
      {R"(["e1","giphy","","",null,null,null,[],null])", unset_written},
      {R"(["e1","giphy","","",null,null,null,[],null,1])", {}, "invalid length 10, expected fewer elements in array"},
      {"[5]", {}, "invalid type: integer `5`, expected a string"},
      {"null", {}, "invalid type: null, expected struct ExternalGifItem"},
      {"7", {}, "invalid type: integer `7`, expected struct ExternalGifItem"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto out = test::read_value<ExternalGifItem>(c.json);
    // On success the outcome's error is empty. A read that wrongly succeeds therefore fails the
    // comparison with the expected message, without a separate check.
    if (c.compact) EXPECT_EQ(out.compact, c.compact) << out.error;
    else EXPECT_EQ(out.error, c.error);
  }

  // Positional values in member order, with width set and height unset, so the round trip below
  // covers both states of an optional number.
  ExternalGifItem item{"id", "giphy", "t", "https://x/y.gif", "p", 1, std::nullopt, {"a"}, std::nullopt};
  std::string written;
  serialize_external_gif_item(item, written);
  EXPECT_EQ(deserialize_external_gif_item(lk::json::parse(written)), item);
  // The last of nine members, counted from zero. The camel-case spelling is unknown here, just as
  // gifUrl is ignored in the cases above and leaves gif_url missing.
  EXPECT_EQ(external_gif_item_field_id("source_url"), 8);
  EXPECT_EQ(external_gif_item_field_id("sourceUrl"), std::nullopt);
}

}  // namespace
}  // namespace lk::store
