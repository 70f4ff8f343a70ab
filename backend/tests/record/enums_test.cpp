// The library enumerations: every reading case for both readers, writing.
#include <gtest/gtest.h>

#include "agents/store/enums/enums.hpp"
#include "support/test_records.hpp"

namespace {

using namespace lk::store;

// Success and failure both come back as one string, either the enumeration written out again or
// the error text, so a case needs one comparison.
template <class E>
std::string read_text(std::string_view text) {
  // E can't be deduced from the arguments, so callers name it.
  try {
    return lk::json::to_compact(lk::json::from_text<E>(text));
  } catch (const lk::json::Error& e) {
    return e.what();
  }
}

// The text is parsed into a Value first and the reader sees only that. A syntax error would
// therefore come from parse(), which is inside the try block as well.
template <class E>
std::string read_value(std::string_view text) {
  try {
    return lk::json::to_compact(lk::json::from_value<E>(lk::json::parse(text)));
  } catch (const lk::json::Error& e) {
    return e.what();
  }
}

// The views point at string literals, which outlive the vector of cases. The two results are kept
// apart because text errors end in a position and value errors don't.
struct EnumCase {
  std::string_view json, from_text, from_value;
};

template <class E>
void check(const std::vector<EnumCase>& cases) {
  // EXPECT rather than ASSERT lets the remaining cases run after a failure, and the streamed input
  // tells which one it was.
  for (const auto& c : cases) {
    EXPECT_EQ(read_text<E>(c.json), c.from_text) << c.json;
    EXPECT_EQ(read_value<E>(c.json), c.from_value) << c.json;
  }
}

TEST(Enums, UnitEnumerations) {
  // A unit variant is read from its bare name or from a map of that name to null, but is written
  // as the bare name. For other inputs the text reader reports a syntax error, while the value
  // reader can name the type it found.
  check<SearchSortOption>({
      {R"("NameAscending")", R"("NameAscending")", R"("NameAscending")"},
      {R"({"UsageCountDescending":null})", R"("UsageCountDescending")", R"("UsageCountDescending")"},
      {R"("dateaddeddescending")",
       "unknown variant `dateaddeddescending`, expected one of `DateAddedDescending`, `NameAscending`, "
       "`UsageCountDescending` at line 1 column 21",
       "unknown variant `dateaddeddescending`, expected one of `DateAddedDescending`, `NameAscending`, "
       "`UsageCountDescending`"},
      {"5", "expected value at line 1 column 1", "invalid type: integer `5`, expected string or map"},
      {"null", "expected value at line 1 column 1", "invalid type: null, expected string or map"},
      {"[]", "expected value at line 1 column 1", "invalid type: sequence, expected string or map"},
      {"true", "expected value at line 1 column 1", "invalid type: boolean `true`, expected string or map"},
  });
  // The JSON names differ from the enumerators: MostUsed is `most-used`. Matching is
  // case-sensitive, so `Name` is refused although `name` exists.
  check<TagSortOption>({
      {R"("most-used")", R"("most-used")", R"("most-used")"},
      {R"("Name")", "unknown variant `Name`, expected one of `recent`, `name`, `most-used` at line 1 column 6",
       "unknown variant `Name`, expected one of `recent`, `name`, `most-used`"},
  });
  // With two variants the message joins them by "or"; with three or more it lists them after "one
  // of". The column is that of the closing quote: `"V3"` is four characters long, so column 4.
  check<Version>({
      {R"("V2")", R"("V2")", R"("V2")"},
      {R"("V3")", "unknown variant `V3`, expected `V1` or `V2` at line 1 column 4", "unknown variant `V3`, expected `V1` or `V2`"},
  });
  // Blanks inside the string count, so `Manual ` with its trailing space is an unknown variant.
  check<UpdateMode>({
      {R"("Manual ")", "unknown variant `Manual `, expected `Automatic` or `Manual` at line 1 column 9",
       "unknown variant `Manual `, expected `Automatic` or `Manual`"},
      {R"({"Automatic":null})", R"("Automatic")", R"("Automatic")"},
  });
  check<EmojiSkinTone>({
      {R"("MediumDark")", R"("MediumDark")", R"("MediumDark")"},
      {R"("light")",
       "unknown variant `light`, expected one of `Light`, `MediumLight`, `Medium`, `MediumDark`, `Dark` at line 1 column 7",
       "unknown variant `light`, expected one of `Light`, `MediumLight`, `Medium`, `MediumDark`, `Dark`"},
  });
  // The numeric values are fixed too: V1 is 1, not 0, while Dark, the fifth tone listed, is 4.
  EXPECT_EQ(static_cast<int>(lk::json::from_text<Version>(R"("V1")")), 1);
  EXPECT_EQ(static_cast<int>(lk::json::from_text<EmojiSkinTone>(R"("Dark")")), 4);
}

TEST(Enums, FilterModeForms) {
  // Kinds without data accept null but no other content, and Tag and Folder need a string, so a
  // bare `"Tag"` fails. Exactly one key is allowed: in `{"Tag":"a","Folder":"b"}` the text reader
  // stops at column 11, the comma where it wanted the closing brace. An unknown key is reported at
  // its closing quote, before its value is read.
  check<FilterMode>({
      {R"("All")", R"("All")", R"("All")"},
      {R"({"Recent":null})", R"("Recent")", R"("Recent")"},
      {R"({"Recent":{}})", "invalid type: map, expected unit at line 1 column 11", "invalid type: map, expected unit"},
      {R"({"Recent":false})", "invalid type: boolean `false`, expected unit at line 1 column 15",
       "invalid type: boolean `false`, expected unit"},
      {R"({"Tag":""})", R"({"Tag":""})", R"({"Tag":""})"},
      {R"("Tag")", "invalid type: unit variant, expected newtype variant at line 1 column 5",
       "invalid type: unit variant, expected newtype variant"},
      {R"({"Folder":5})", "invalid type: integer `5`, expected a string at line 1 column 11",
       "invalid type: integer `5`, expected a string"},
      {R"({"Tag":"a","Folder":"b"})", "expected value at line 1 column 11", "invalid value: map, expected map with a single key"},
      {"{}", "expected value at line 1 column 2", "invalid value: map, expected map with a single key"},
      {R"({"Nope":1})",
       "unknown variant `Nope`, expected one of `All`, `Recent`, `Favorites`, `Hidden`, `Tag`, `Folder`, `Stickers` at line 1 column 7",
       "unknown variant `Nope`, expected one of `All`, `Recent`, `Favorites`, `Hidden`, `Tag`, `Folder`, `Stickers`"},
  });
  // Broken syntax is tried with the text reader alone, since the value route would already fail in
  // parse().
  EXPECT_EQ(read_text<FilterMode>("{1:null}"), "key must be a string at line 1 column 2");
  EXPECT_EQ(read_text<FilterMode>(R"({"Tag" "x"})"), "expected `:` at line 1 column 8");
  EXPECT_EQ(read_text<FilterMode>(R"({"Tag":"x")"), "EOF while parsing an object at line 1 column 10");
  EXPECT_EQ(read_text<FilterMode>(""), "EOF while parsing a value at line 1 column 1");
}

TEST(Enums, WritingRoundTripsInBothForms) {
  // The path holds single backslashes in memory. JSON doubles them, and the ordinary C++ literal
  // for the pretty form doubles them once more.
  const FilterMode folder = FilterMode::folder("C:\\Users\\me\\gifs");
  EXPECT_EQ(lk::json::to_compact(folder), R"({"Folder":"C:\\Users\\me\\gifs"})");
  EXPECT_EQ(lk::json::to_pretty(folder), "{\n  \"Folder\": \"C:\\\\Users\\\\me\\\\gifs\"\n}");
  // Kinds 0 to 6 are covered, and 4 and 5 carry a string. Its quote mark makes the writer escape
  // and the readers unescape.
  for (int k = 0; k <= 6; ++k) {
    FilterMode m{static_cast<FilterMode::Kind>(k), k == 4 || k == 5 ? "t\"x" : ""};
    EXPECT_EQ(lk::json::from_text<FilterMode>(lk::json::to_compact(m)), m);
    EXPECT_EQ(lk::json::from_text<FilterMode>(lk::json::to_pretty(m)), m);
    // The value route must give the same result from indented text.
    EXPECT_EQ(lk::json::from_value<FilterMode>(lk::json::parse(lk::json::to_pretty(m))), m);
  }
  for (auto v : {TagSortOption::Recent, TagSortOption::Name, TagSortOption::MostUsed})
    EXPECT_EQ(lk::json::from_text<TagSortOption>(lk::json::to_pretty(v)), v);
  EXPECT_EQ(lk::json::to_compact(SearchSortOption::NameAscending), R"("NameAscending")");
  EXPECT_EQ(lk::json::to_compact(Version::V2), R"("V2")");
  // name() returns the JSON spelling, not the enumerator's.
  EXPECT_EQ(name(TagSortOption::MostUsed), "most-used");
}

}  // namespace
