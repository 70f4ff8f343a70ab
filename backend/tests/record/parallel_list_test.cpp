// A long list read in parts on several threads gives exactly what reading
// it in one piece gives: the same records, or the same error text (with the
// same position in Text mode), wherever the cuts fall.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "fuzz_body.hpp"
#include "record/parallel_list.hpp"
#include "support/test_records.hpp"

namespace {

using lk::json::ListCodec;
using lk::json::ParallelListCodec;

// Small sizes: every case is cut, into parts of one element or a few.
struct SmallParts {
  // The sizes are global settings, so they stay in force for every read made while this object
  // lives.
  explicit SmallParts(std::size_t part_bytes) { lk::json::testing::set_parallel_list_sizes(0, part_bytes); }
  // Sets both sizes to zero instead of restoring earlier values, so two of these objects must not
  // be nested.
  ~SmallParts() { lk::json::testing::set_parallel_list_sizes(0, 0); }
};

// Each text is compared ten times: two modes by five part sizes. T can't be deduced and has to be
// named by the caller.
template <class T>
void expect_same_as_one_piece(const std::string& text, const std::string& label) {
  for (bool as_value : {false, true}) {
    // The reference result is taken once per mode, before small parts are switched on.
    const std::string whole = rt::list_outcome<T, ListCodec<T>>(text, as_value);
    // A plain item is about 190 bytes, so 1, 7 and 60 are smaller than one item, 300 is larger
    // than one, and 5000 takes in about 26 of them.
    for (std::size_t part_bytes : {1, 7, 60, 300, 5000}) {
      // Declared inside the loop so that the sizes are reset before the next round sets its own.
      SmallParts small(part_bytes);
      // The extra parentheses keep the comma between the template arguments from splitting the
      // macro's arguments.
      EXPECT_EQ((rt::list_outcome<T, ParallelListCodec<T>>(text, as_value)), whole)
          << label << (as_value ? " (value mode)" : " (text mode)") << ", parts of " << part_bytes << " bytes";
    }
  }
}

// Title and extra go into the JSON as they are, so callers must escape them, or leave them
// unescaped to provoke an error. Extra follows the last member and has to start with its own
// comma. An empty title becomes `t` and the index.
std::string item(int i, const std::string& title = "", const std::string& extra = "") {
  char id[40];
  // Twelve zero-padded digits complete the UUID: 24 characters of prefix plus 12 make 36, which
  // fits the buffer with its terminator. Distinct ids would show items that were lost or put out
  // of order.
  std::snprintf(id, sizeof id, "67e55044-10b1-426f-9247-%012d", i);
  return std::string(R"({"id":")") + id + R"(","file_path":"/g/)" + std::to_string(i) +
         R"(.gif","file_name":"a.gif","file_size":)" + std::to_string(1000 + i) +
         R"(,"date_added":"2024-05-01T12:00:00Z","title":")" + (title.empty() ? "t" + std::to_string(i) : title) +
         R"(","tags":["x","y"],"usage_count":)" + std::to_string(i % 7) + extra + "}";
}

std::string list(int n, const std::function<std::string(int)>& element, const std::string& sep = ",") {
  std::string text = "[";
  // The separator goes before every element but the first. An empty one gives items with no comma
  // between them, and n = 0 gives `[]`.
  for (int i = 0; i < n; ++i) text += (i ? sep : "") + element(i);
  return text + "]";
}

TEST(ParallelList, ItemsReadInPartsAreTheItemsReadInOnePiece) {
  // The broken endings below are made from this list by dropping its last bracket.
  const std::string plain = list(40, [](int i) { return item(i); });
  const struct {
    const char* label;
    std::string text;
  } cases[] = {
      {"empty", "[]"},
      {"empty with blanks", "[ \n ]"},
      {"one item", list(1, [](int i) { return item(i); })},
      {"many items", list(40, [](int i) { return item(i); })},
      {"blanks between items", list(40, [](int i) { return item(i); }, " ,\n  ")},
      {"pretty", lk::json::to_pretty(lk::json::from_text<std::vector<rt::TestGifItem>>(list(30, [](int i) { return item(i); })))},
      // Strings that look like a cut between two items.
      {"cut inside titles", list(40, [](int i) { return item(i, i % 3 ? R"(a},{b)" : R"(} , {)"); })},
      {"a whole item inside a title",
       list(30, [](int i) { return item(i, R"(x},{\"id\":\"67e55044-10b1-426f-9247-bb680e5fe0c8\",\"title\":\"y)"); })},
      {"escaped quotes and backslashes", list(40, [](int i) { return item(i, R"(\"},{\"\\)"); })},
      {"a backslash ending a title", list(40, [](int i) { return item(i, R"(end\\)"); })},
      {"brackets", list(40, [](int i) { return item(i, "]]}[{[", R"(,"preview_path":"[},{]")"); })},
      {"emoji and CJK", list(40, [](int i) { return item(i, "\xF0\x9F\x98\x80 \xE7\x8C\xAB},{"); })},
      {"unknown members holding objects", list(40, [](int i) { return item(i, "", R"(,"more":[{"a":1},{"b":[{},{}]}])"); })},
      {"items in the array form among objects",
       list(40, [](int i) {
         // Items 0, 4, 8 and so on are arrays, so neighbouring elements meet as `],{` and `},[`
         // besides the usual `},{`.
         return i % 4 ? item(i) : R"(["67e55044-10b1-426f-9247-bb680e5fe0c8","/p","n",1,"2024-05-01T12:00:00Z","t",[],0])";
       })},
      {"a repeated member", list(40, [](int i) { return item(i, "", i == 25 ? R"(,"title":"again")" : ""); })},
      // Errors in the middle of the list, and at its end.
      {"a wrong type in the middle", list(40, [](int i) { return item(i, "", i == 23 ? R"(,"width":"wide")" : ""); })},
      {"a missing field in the middle",
       list(40, [](int i) { return i == 17 ? std::string(R"({"id":"67e55044-10b1-426f-9247-bb680e5fe0c8"})") : item(i); })},
      {"not a record in the middle", list(40, [](int i) { return i == 31 ? std::string("5") : item(i); })},
      {"a syntax error in the middle", list(40, [](int i) { return item(i, "", i == 20 ? R"(,"width" 5)" : ""); })},
      {"no closing bracket", plain.substr(0, plain.size() - 1)},
      {"a trailing comma", plain.substr(0, plain.size() - 1) + ",]"},
      {"text after the list", plain + " x"},
      {"a control character in a title", list(40, [](int i) { return item(i, i == 12 ? "a\x01" "b" : ""); })},
      {"invalid UTF-8 in a title", list(40, [](int i) { return item(i, i == 33 ? "\xC3(" : ""); })},
  };
  for (const auto& c : cases) expect_same_as_one_piece<rt::TestGifItem>(c.text, c.label);
}

TEST(ParallelList, ElementsHoldingListsOfObjects) {
  // Each element's own list has "},{" inside it, at a deeper level.
  const std::string folder =
      R"({"id":"67e55044-10b1-426f-9247-bb680e5fe0c8","path":"/p","date_added":"2024-05-01T12:00:00Z"})";
  // The same characters also occur inside a string, in the colors member, where they separate
  // nothing.
  auto library = [&](int i) {
    return R"({"folders":[)" + folder + "," + folder + R"(],"extra":{"n":)" + std::to_string(i) +
           R"(,"deep":[{"a":[{"b":{}}]},{}]},"colors":{"x":"},{"}})";
  };
  expect_same_as_one_piece<rt::Library>(list(30, library), "nested lists");
  // Element 19 has a folder without its members, so the error arises one list below the one being
  // cut and must still carry the same text and position.
  expect_same_as_one_piece<rt::Library>(list(30, [&](int i) { return i == 19 ? R"({"folders":[{}]})" : library(i); }),
                                        "an error inside a nested list");
}

TEST(ParallelList, ArgumentsCheckedInPartsAsInOnePiece) {
  // Items 0, 9, 18, 27 and 36 get a title that looks like a cut.
  const std::string items = list(40, [](int i) { return item(i, i % 9 ? "" : "},{"); });
  // The long list sits two objects deep, with members after it, so the check has to find it there
  // and carry on correctly behind it.
  auto args = [](const std::string& list_text) { return R"({"snapshot":{"a":1,"gifs":)" + list_text + R"(,"z":[]},"more":{}})"; };
  // Builds 40 items of which only the one at the given index gets the extra member.
  auto spoilt = [&](int at, const std::string& extra) { return list(40, [&](int i) { return item(i, "", i == at ? extra : ""); }); };
  // Ends up as 131 opening brackets that are never closed, so the depth limit is hit before the
  // missing ends matter. The "just deep enough" case has 120 arrays inside two objects, the list
  // and the item: 124 levels, below the 127 that parse() accepts.
  std::string deep = "[";
  for (int i = 0; i < 130; ++i) deep += "[";
  const struct {
    const char* label;
    std::string text;
  } cases[] = {
      {"well formed", args(items)},
      {"pretty", args(lk::json::to_pretty(lk::json::from_text<std::vector<rt::TestGifItem>>(items)))},
      {"not records at all", args(list(40, [](int i) { return R"({"x":[{},{"y":)" + std::to_string(i) + "}]}"; }))},
      {"a syntax error in the middle", args(spoilt(22, R"(,"w" 1)"))},
      {"a missing comma between items", args(list(40, [](int i) { return item(i); }, ""))},
      {"nesting too deep in an item", args(spoilt(30, R"(,"deep":)" + deep))},
      {"just deep enough in an item", args(spoilt(30, R"(,"deep":)" + std::string(120, '[') + std::string(120, ']')))},
      {"a trailing comma", args(items.substr(0, items.size() - 1) + ",]")},
      {"cut short", args(items).substr(0, args(items).size() / 2)},
      {"text after the arguments", args(items) + "x"},
      {"a bad escape", args(spoilt(11, R"(,"e":"\q")"))},
  };
  for (std::size_t part_bytes : {1, 60, 2000}) {
    SmallParts small(part_bytes);
    // On success the outcome holds the offset where reading ended, so a check that stopped at a
    // different place fails here too. The one-piece run uses skip_value(true).
    for (const auto& c : cases)
      EXPECT_EQ(rt::check_outcome(c.text, true), rt::check_outcome(c.text, false)) << c.label << ", parts of " << part_bytes;
  }
}

}  // namespace
