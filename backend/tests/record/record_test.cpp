// Record rules: forms, absent/null/duplicate fields, array lengths, depth.
#include <gtest/gtest.h>

#include "support/test_records.hpp"

namespace {

using lk::json::from_text;
using lk::json::from_value;
using lk::json::parse;
using rt::TestGifItem;
using rt::IndexedFolder;

// The eight required members in field order, without braces, so that tests can append members
// before closing the object. The doubled backslashes are JSON escapes.
const std::string kRequired =
    R"("id":"67e55044-10b1-426f-9247-bb680e5fe0c8","file_path":"C:\\g\\a.gif","file_name":"a.gif",)"
    R"("file_size":10,"date_added":"2024-05-01T12:00:00Z","title":"a","tags":[],"usage_count":0)";
// The same eight values by position, again without the enclosing brackets.
const std::string kRequiredArray =
    R"("67e55044-10b1-426f-9247-bb680e5fe0c8","C:\\g\\a.gif","a.gif",10,"2024-05-01T12:00:00Z","a",[],0)";

TEST(Record, RequiredOnlyObjectTakesDefaultsAndWritesElevenMembers) {
  // Both readers must give the same record from the same text.
  for (const TestGifItem& g : {from_text<TestGifItem>("{" + kRequired + "}"), from_value<TestGifItem>(parse("{" + kRequired + "}"))}) {
    EXPECT_EQ(g.file_type, "gif");
    EXPECT_FALSE(g.is_sticker);
    EXPECT_TRUE(g.indexed);
    EXPECT_FALSE(g.width || g.height || g.frame_count || g.duration_ms || g.preview_path || g.preview_url ||
                 g.has_transparency);
    // Eleven is the eight required members plus the three defaulted ones. The seven unset optional
    // fields are left out, not written as null.
    EXPECT_EQ(lk::json::to_compact(g), "{" + kRequired + R"(,"file_type":"gif","is_sticker":false,"indexed":true})");
  }
}

TEST(Record, ArrayFormMatchesObjectForm) {
  // Eight elements are enough; the ten fields after them take the same values as when an object
  // omits them.
  TestGifItem a = from_text<TestGifItem>("[" + kRequiredArray + "]");
  EXPECT_EQ(lk::json::to_compact(a), lk::json::to_compact(from_text<TestGifItem>("{" + kRequired + "}")));
  // All 18 elements are given. The numbers 1 to 4 differ, so a shift by one position would show up
  // in duration_ms, the thirteenth element.
  TestGifItem full = from_value<TestGifItem>(parse("[" + kRequiredArray + R"(,"webp",1,2,3,4,"p","u",true,true,false])"));
  EXPECT_EQ(full.file_type, "webp");
  EXPECT_EQ(*full.duration_ms, 4u);
  EXPECT_EQ(*full.has_transparency, true);
  EXPECT_FALSE(full.indexed);
}

TEST(Record, NullOnlyUnsetsOptionalFields) {
  // For an optional field null means the same as leaving it out.
  EXPECT_EQ(from_text<TestGifItem>("{" + kRequired + R"(,"width":null})").width, std::nullopt);
  // A default stands in for an absent member only. An explicit null is checked against the field's
  // type and fails, and an optional field still refuses a value of the wrong type.
  const struct {
    std::string_view member, error;
  } cases[] = {
      {R"("file_type":null)", "invalid type: null, expected a string"},
      {R"("is_sticker":null)", "invalid type: null, expected a boolean"},
      {R"("indexed":null)", "invalid type: null, expected a boolean"},
      {R"("preview_path":5)", "invalid type: integer `5`, expected a string"},
  };
  for (const auto& c : cases) {
    std::string text = "{" + kRequired + "," + std::string(c.member) + "}";
    EXPECT_EQ(rt::value_error<TestGifItem>(text), c.error);
    // The text reader appends a position, so only the start of its message is compared.
    EXPECT_EQ(rt::text_error<TestGifItem>(text).substr(0, c.error.size()), c.error);
  }
}

TEST(Record, MissingFieldsAndErrorOrder) {
  // The first missing field in field order, after every member was read.
  EXPECT_EQ(rt::text_error<TestGifItem>(R"({"id":"67e55044-10b1-426f-9247-bb680e5fe0c8","file_name":"a"})"),
            "missing field `file_path` at line 1 column 61");
  // Several required fields are missing here as well, yet the bad member is reported, because the
  // search for missing fields starts after the members are read.
  EXPECT_EQ(rt::value_error<TestGifItem>(R"({"tags":[], "usage_count": 1.5})"),
            "invalid type: floating point `1.5`, expected i32");
  // Both id and date_added are absent; id is named because it comes first in field order.
  EXPECT_EQ(rt::value_error<IndexedFolder>(R"({"path":"p"})"), "missing field `id`");
  EXPECT_EQ(rt::value_error<IndexedFolder>(R"({"id":"67e55044-10b1-426f-9247-bb680e5fe0c8","path":"p"})"),
            "missing field `date_added`");
  // Two bad members: text order for the text reader, byte order for the value reader.
  const std::string two = R"({"title": 1, "file_name": 2})";
  // Column 11 is the 1 after `"title": `.
  EXPECT_EQ(rt::text_error<TestGifItem>(two), "invalid type: integer `1`, expected a string at line 1 column 11");
  // A parsed object is visited by name, and `file_name` sorts before `title`.
  EXPECT_EQ(rt::value_error<TestGifItem>(two), "invalid type: integer `2`, expected a string");
}

TEST(Record, DuplicatesAndUnknownMembers) {
  // Column 188 is the closing quote of the second `title`. The name is refused before its value is
  // looked at, otherwise the 5 would give a type error.
  EXPECT_EQ(rt::text_error<TestGifItem>("{" + kRequired + R"(,"title":5})"),
            "duplicate field `title` at line 1 column 188");
  // Also when the first value was null.
  EXPECT_EQ(rt::text_error<IndexedFolder>(R"({"display_name":null,"display_name":"x"})"),
            "duplicate field `display_name` at line 1 column 35");
  // Unknown names (a field's name in another case too) are skipped whatever their value.
  TestGifItem g = from_text<TestGifItem>("{" + kRequired + R"(,"Title":{"deep":[1,{"x":null}]},"extra":null})");
  // Names are matched with their case, so `Title` didn't overwrite the title.
  EXPECT_EQ(g.title, "a");
  // Unknown members are dropped, not carried through to the output.
  EXPECT_EQ(lk::json::to_compact(g).find("Title"), std::string::npos);
  // An alias counts as its field.
  EXPECT_EQ(from_text<rt::Library>(R"({"folders":[]})").indexed_folders.size(), 0u);
  // The message gives the field's main name whichever spelling is repeated. Column 31 is the end
  // of the second name.
  EXPECT_EQ(rt::text_error<rt::Library>(R"({"folders":[],"indexed_folders":[]})"),
            "duplicate field `indexed_folders` at line 1 column 31");
  // Here the alias comes second and the main name is still the one reported.
  EXPECT_EQ(rt::value_error<rt::Library>(R"({"indexed_folders":[],"folders":[]})"), "duplicate field `indexed_folders`");
  // Writing uses the main name even if the alias was read. The absent extra and colors members
  // come out as null and an empty object.
  EXPECT_EQ(lk::json::to_compact(from_value<rt::Library>(parse(R"({"folders":[]})"))),
            R"({"indexed_folders":[],"extra":null,"colors":{}})");
}

TEST(Record, ArrayLengths) {
  // One element short of the eight required ones.
  const std::string seven = R"(["67e55044-10b1-426f-9247-bb680e5fe0c8","p","n",1,"2024-05-01T12:00:00Z","t",[]])";
  // The message counts what was found (7) but names the full field count (18), not the minimum of
  // eight. The column is that of the closing bracket.
  EXPECT_EQ(rt::text_error<TestGifItem>(seven), "invalid length 7, expected struct GifItem with 18 elements at line 1 column 80");
  EXPECT_EQ(rt::value_error<TestGifItem>(seven), "invalid length 7, expected struct GifItem with 18 elements");
  EXPECT_EQ(rt::value_error<TestGifItem>("[]"), "invalid length 0, expected struct GifItem with 18 elements");
  // Left open so that each check below can add its own ending. The seven nulls are the optional
  // fields from width to has_transparency.
  const std::string eighteen = "[" + kRequiredArray + R"(,"gif",null,null,null,null,null,null,null,false,true)";
  EXPECT_EQ(rt::text_error<TestGifItem>(eighteen + "]"), "<no error>");
  // The text reader stops at the first element past the last field, at column 151, without
  // counting the rest.
  EXPECT_EQ(rt::text_error<TestGifItem>(eighteen + ",1]"), "trailing characters at line 1 column 151");
  EXPECT_EQ(rt::text_error<TestGifItem>(eighteen + ",]"), "trailing comma at line 1 column 151");
  // The value reader has the whole array and can give its real length, 19.
  EXPECT_EQ(rt::value_error<TestGifItem>(eighteen + ",1]"), "invalid length 19, expected fewer elements in array");
  // An element error comes before the length error.
  EXPECT_EQ(rt::value_error<TestGifItem>(eighteen.substr(0, eighteen.size() - 4) + "1,1]"),
            "invalid type: integer `1`, expected a boolean");
  // Optional fields that the array form requires.
  const std::string folder = R"(["67e55044-10b1-426f-9247-bb680e5fe0c8","p","2024-05-01T12:00:00Z")";
  // An object may omit last_scan, but an array of four elements stops before the error field and
  // fails, although both fields are optional.
  EXPECT_EQ(rt::value_error<IndexedFolder>(folder + ",null]"),
            "invalid length 4, expected struct IndexedFolder with 6 elements");
  // Five elements are enough: display_name, the sixth and last, may be absent even in the array
  // form.
  IndexedFolder f = from_text<IndexedFolder>(folder + ",null,null]");
  EXPECT_FALSE(f.display_name);
  // Unset fields are not all written alike: last_scan and error appear as null, while display_name
  // is left out.
  EXPECT_EQ(lk::json::to_compact(f),
            R"({"id":"67e55044-10b1-426f-9247-bb680e5fe0c8","path":"p","date_added":"2024-05-01T12:00:00Z",)"
            R"("last_scan":null,"error":null})");
  // The seventh element is one too many for six fields; column 82 is where it starts.
  EXPECT_EQ(rt::text_error<IndexedFolder>(folder + ",null,null,\"d\",1]"),
            "trailing characters at line 1 column 82");
  // Every field defaulted: any prefix reads.
  rt::Settings s = from_text<rt::Settings>("[true]");
  EXPECT_TRUE(s.flag);
  // The fields after the end of the array keep their defaults, including those inside the nested
  // rules record.
  EXPECT_EQ(s.shortcut, "Ctrl+F");
  EXPECT_TRUE(s.rules.b);
}

TEST(Record, OtherValuesAreInvalidTypes) {
  // A string is reported with its content, at its closing quote. Messages name the record GifItem,
  // not the C++ type TestGifItem.
  EXPECT_EQ(rt::text_error<TestGifItem>("\"x\""), "invalid type: string \"x\", expected struct GifItem at line 1 column 3");
  EXPECT_EQ(rt::value_error<TestGifItem>("null"), "invalid type: null, expected struct GifItem");
  // A nested record reports its own name, not that of the record around it.
  EXPECT_EQ(rt::value_error<rt::Settings>(R"({"rules": 1})"), "invalid type: integer `1`, expected struct Rules");
}

// Arrays within arrays, with the innermost one empty; the level count equals the number of opening
// brackets.
std::string nested(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST(Record, RecursionLimit) {
  // The record itself is level 1, so 126 arrays inside make 127 levels.
  EXPECT_EQ(rt::text_error<rt::Library>(R"({"indexed_folders":[],"extra":)" + nested(126) + "}"), "<no error>");
  // The text before the arrays is 30 characters, so column 157 is the 127th bracket, which would
  // open level 128.
  EXPECT_EQ(rt::text_error<rt::Library>(R"({"indexed_folders":[],"extra":)" + nested(127) + "}"),
            "recursion limit exceeded at line 1 column 157");
  // Without a record around them all 127 levels are available to the arrays.
  EXPECT_NO_THROW(parse(nested(127)));
  EXPECT_THROW(parse(nested(128)), lk::json::Error);
  // A skipped member has no limit and is skipped without recursion.
  const std::size_t deep = 1'000'000;
  // A known member follows the deep one, so the test also shows that reading resumes at the right
  // place after the skip.
  std::string skipped = R"({"other":)" + std::string(deep, '[') + std::string(deep, ']') + R"(,"indexed_folders":[]})";
  EXPECT_EQ(rt::text_error<rt::Library>(skipped), "<no error>");
  // The same depth with objects, where each level also has a key to be skipped.
  std::string objects = R"({"other":)";
  for (std::size_t i = 0; i < deep; ++i) objects += "{\"a\":";
  objects += "1" + std::string(deep, '}') + R"(,"indexed_folders":[]})";
  EXPECT_EQ(rt::text_error<rt::Library>(objects), "<no error>");
}

TEST(Record, ErrorsInsideListsCarryTheirPosition) {
  const std::string good = "{" + kRequired + "}";
  // Line breaks in the text make the line number count: the bad item is on the fourth line, and
  // column 34 is the closing quote of `"x"`. Its missing fields go unreported because the bad
  // value is met first.
  std::string text = "[\n  " + good + ",\n  " + good + ",\n  {\"title\":\"t\", \"usage_count\": \"x\"}\n]";
  EXPECT_EQ(rt::text_error<std::vector<TestGifItem>>(text),
            "invalid type: string \"x\", expected i32 at line 4 column 34");
}

// The pattern for a field with several accepted forms: capture the value,
// then try each form on the captured text.
struct OneOf {
  // A single string is held as a list of one, so users of the field see one form.
  std::vector<std::string> names;
};
// A codec supplies reading from text, reading from a Value and writing; the record takes it as a
// template argument of the field.
struct OneOfCodec {
  static std::string_view expected() { return "names"; }
  static void read(lk::json::TextReader& r, OneOf& out) {
    // Capturing moves the outer reader past the value once, so its position is right whichever
    // form matches or if none does.
    std::string_view captured = r.capture_value();
    // The outer depth is handed on so that nesting inside the captured text still counts towards
    // the limit of the whole document.
    lk::json::TextReader list(captured, r.depth());
    try {
      lk::json::Codec<std::vector<std::string>>::read(list, out.names);
      return;
    } catch (const lk::json::Error&) {
    }
    // The first trial has used up its reader, so the second form starts from a new one over the
    // same text.
    lk::json::TextReader single(captured, r.depth());
    try {
      // assign() replaces the contents, so entries left by a failed list trial can't remain.
      out.names.assign(1, std::string(single.read_string("a string")));
      return;
    } catch (const lk::json::Error&) {
    }
    // Raised on the outer reader, so the position is the end of the captured value, not a place
    // inside a trial.
    r.fail("data did not match any variant of untagged enum Compat");
  }
  static void read(const lk::json::Value& v, OneOf& out) {
    // A parsed value already knows its type, so no trial is needed. If it is not a string, the
    // list codec's own error comes through instead of the "did not match" text.
    if (v.is_string()) out.names.assign(1, v.as_string());
    else lk::json::Codec<std::vector<std::string>>::read(v, out.names);
  }
  // Written as an array even when a single string was read.
  static void write(lk::json::Writer& w, const OneOf& v) { lk::json::Codec<std::vector<std::string>>::write(w, v.names); }
};
struct Holder {
  OneOf names;
  // Comes after the hand-written field in the tests, to show that the outer reader can go on from
  // there.
  bool after = false;
};
// The pointer carries no data; its type selects this overload. The static record is built on the
// first call and lives until the program ends, so the returned reference stays valid.
const lk::json::Record<Holder>& json_record(const Holder*) {
  static const lk::json::Record<Holder> r = std::move(lk::json::Record<Holder>("Holder")
                                                          .required<OneOfCodec>("names", &Holder::names)
                                                          .defaulted("after", &Holder::after));
  return r;
}

TEST(Record, HandWrittenFieldReaderPlugsIn) {
  EXPECT_EQ(from_text<Holder>(R"({"names": "a", "after": true})").names.names, std::vector<std::string>{"a"});
  EXPECT_EQ(from_text<Holder>(R"({"names": ["a","b"], "after": true})").names.names.size(), 2u);
  // Neither form accepts `[1]`, and column 13 is its closing bracket.
  EXPECT_EQ(rt::text_error<Holder>(R"({"names": [1], "after": true})"),
            "data did not match any variant of untagged enum Compat at line 1 column 13");
  // Broken syntax is caught while the value is being captured, before any form is tried, so the
  // exact error is kept.
  EXPECT_EQ(rt::text_error<Holder>(R"({"names": [1,], "after": true})"), "trailing comma at line 1 column 14");
  EXPECT_EQ(rt::text_error<Holder>(R"({"after": true})"), "missing field `names` at line 1 column 15");
  // Reading a string and writing it back gives the list form, so the text doesn't round-trip here,
  // only the value.
  EXPECT_EQ(lk::json::to_compact(from_text<Holder>(R"({"names":"a"})")), R"({"names":["a"],"after":false})");
}

}  // namespace

// Value mode reads text as the value reader reads its parsed value: same
// records, same error texts (no position), whatever order the members come in.
TEST(Record, ValueModeAgreesWithTheValueReader) {
  const std::string id = R"("67e55044-10b1-426f-9247-bb680e5fe0c8")";
  const std::string folder = R"({"id":)" + id + R"(,"path":"p","date_added":"2024-05-01T12:00:00Z"})";
  // Each case states the outcome in full, so the two readers can't pass by agreeing on the same
  // wrong answer.
  struct Case {
    std::string text;
    std::string outcome;  // as the value reader has it
  } library[] = {
      // Well-formed in any member order.
      {R"({"colors":{"b":"2","a":"1"},"folders":[)" + folder + "]}",
       R"({"indexed_folders":[{"id":)" + id +
           R"(,"path":"p","date_added":"2024-05-01T12:00:00Z","last_scan":null,"error":null}],"extra":null,"colors":{"a":"1","b":"2"}})"},
      // Two bad members: the first in byte order of the names, not in text order.
      {R"({"indexed_folders":5,"colors":7})", "error: invalid type: integer `7`, expected a map"},
      {R"({"colors":{"z":1,"a":2},"indexed_folders":[]})", "error: invalid type: integer `2`, expected a string"},
      // A repeated name keeps its later value, also when the earlier one was bad.
      {R"({"indexed_folders":5,"indexed_folders":[],"extra":1,"extra":2})",
       R"({"indexed_folders":[],"extra":2,"colors":{}})"},
      {R"({"colors":{"a":1,"a":"x"},"folders":[]})", R"({"indexed_folders":[],"extra":null,"colors":{"a":"x"}})"},
      // Both names of one field, in either order.
      {R"({"indexed_folders":[],"folders":[]})", "error: duplicate field `indexed_folders`"},
      {R"({"folders":[],"indexed_folders":[]})", "error: duplicate field `indexed_folders`"},
      // Inside a nested record, after a good member that comes later by name.
      {R"({"folders":[{"path":"p","id":"nope","date_added":1}]})",
       "error: invalid type: integer `1`, expected an RFC 3339 formatted date and time string"},
      {R"({"folders":[{"path":"p","id":"nope","date_added":"2024-05-01T12:00:00Z"}]})",
       "error: UUID parsing failed: invalid character: found `n` at 0"},
      // The array form: longer than the fields fails with its length.
      {R"({"folders":[[)" + id + R"(,"p","2024-05-01T12:00:00Z",null,null,null,1,2]]})",
       "error: invalid length 8, expected fewer elements in array"},
      {R"({"folders":[[)" + id + R"(,"p"]]})", "error: invalid length 2, expected struct IndexedFolder with 6 elements"},
      {"[]", "error: invalid length 0, expected struct Library with 3 elements"},
      {R"("x")", "error: invalid type: string \"x\", expected struct Library"},
      {R"({"indexed_folders":[],"extra":{"deep":[1,{"x":null}]}})",
       R"({"indexed_folders":[],"extra":{"deep":[1,{"x":null}]},"colors":{}})"},
  };
  for (const auto& c : library) {
    // The value reader is held to the stated outcome first; then the value mode must give the
    // same.
    EXPECT_EQ(rt::from_value_outcome<rt::Library>(c.text), c.outcome) << c.text;
    EXPECT_EQ(rt::as_value_outcome<rt::Library>(c.text), c.outcome) << c.text;
  }
  // These are compared with each other only. The last one has a bad id followed by a good one, so
  // the later value has to win in both.
  for (const std::string& text : std::vector<std::string>{R"({"title": 1, "file_name": 2})", R"({"usage_count":"x","tags":[1]})",
                                                         R"(["x"])", R"({"id":1,"id":)" + id + "}"}) {
    EXPECT_EQ(rt::as_value_outcome<TestGifItem>(text), rt::from_value_outcome<TestGifItem>(text)) << text;
  }
  // Syntax is checked over the whole text first, with positions, as parse() does.
  EXPECT_EQ(rt::as_value_outcome<rt::Library>(R"({"indexed_folders":[],"x":[1,]})"),
            "error: trailing comma at line 1 column 30");
  // The arrays are in an unknown member. Value mode counts their depth, unlike the plain text
  // reader, which skips unknown members at any depth. The object and 127 arrays make 128 levels,
  // one too many.
  const std::string deep = R"({"indexed_folders":[],"x":)" + std::string(127, '[') + std::string(127, ']') + "}";
  // 26 characters come before the arrays, so column 153 is the 127th bracket.
  EXPECT_EQ(rt::as_value_outcome<rt::Library>(deep), "error: recursion limit exceeded at line 1 column 153");
  EXPECT_EQ(rt::from_value_outcome<rt::Library>(deep), "error: recursion limit exceeded at line 1 column 153");
  // A number beyond f64 fails the check as it fails parse(), in a member
  // that is skipped too; a tiny one reads as zero in both.
  for (const char* text : {R"({"indexed_folders":[],"x":[1.5e600]})", R"({"indexed_folders":[],"extra":-1e999})",
                           R"({"indexed_folders":[],"x":1e-999})"}) {
    EXPECT_EQ(rt::as_value_outcome<rt::Library>(text), rt::from_value_outcome<rt::Library>(text)) << text;
  }
  // One case is also pinned to its exact text: column 34 is the last digit of `1.5e600`.
  EXPECT_EQ(rt::as_value_outcome<rt::Library>(R"({"indexed_folders":[],"x":[1.5e600]})"),
            "error: number out of range at line 1 column 34");
}
