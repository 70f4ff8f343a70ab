/*
 * Checks the search over stored items, from the query text to copies of the matching items in the
 * chosen order, and the tag suggestions with their JSON reply. The items are built in memory, so
 * no files are needed. Results are reduced to their titles, so one comparison covers both which
 * items matched and in what order.
 */
#include "agents/search/library_search.hpp"

#include <gtest/gtest.h>

namespace lk::search {
namespace {

// The title also gives the file name and path: "Zebra" becomes "Zebra.gif" and "/lib/Zebra.gif".
store::GifItem make(std::string_view id, std::string title, std::vector<std::string> tags, int64_t seconds,
                    uint32_t nanos = 0, int32_t usage = 0) {
  store::GifItem item;
  item.id = json::Uuid::parse(id);
  item.title = title;
  item.file_name = title + ".gif";
  item.file_path = "/lib/" + item.file_name;
  item.tags = std::move(tags);
  item.date_added = json::DateTime{seconds, nanos};
  item.usage_count = usage;
  return item;
}

constexpr std::string_view kA = "00000000-0000-4000-8000-00000000000a";
constexpr std::string_view kB = "00000000-0000-4000-8000-00000000000b";
constexpr std::string_view kC = "00000000-0000-4000-8000-00000000000c";

std::vector<std::string> titles(const std::vector<store::GifItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.title);
  return out;
}

TEST(LibrarySearch, CopiesMatchesInTheChosenOrder) {
  // Zebra and apple share second 10 and five uses. Only the nanoseconds, 1 against 2, put apple
  // first by date.
  const std::vector<store::GifItem> lib = {
      make(kA, "Zebra", {"Funny "}, 10, 1, 5),
      make(kB, "apple", {"funny"}, 10, 2, 5),
      make(kC, "Mango", {}, 11, 0, 9),
  };
  using S = store::SearchSortOption;
  EXPECT_EQ(titles(search_library(lib, "tag:FUNNY", S::DateAddedDescending)),
            (std::vector<std::string>{"apple", "Zebra"}));  // nanoseconds count
  // Letter case is ignored: by raw bytes "Mango" and "Zebra" would come before "apple".
  EXPECT_EQ(titles(search_library(lib, "", S::NameAscending)), (std::vector<std::string>{"apple", "Mango", "Zebra"}));
  EXPECT_EQ(titles(search_library(lib, " ", S::UsageCountDescending)),
            (std::vector<std::string>{"Mango", "apple", "Zebra"}));
  const auto found = search_library(lib, "zebra", S::DateAddedDescending);
  // Must stop the test on a mismatch, since found[0] is read next.
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], lib[0]);  // every field copied
}

TEST(LibrarySearch, IdsCompareByValue) {
  // The same id in two spellings is one id: the later item's data serves both.
  std::vector<store::GifItem> lib = {make(kA, "first", {}, 1), make("{00000000-0000-4000-8000-00000000000A}", "second", {}, 2)};
  // Both rows match through the later title, yet each result keeps its own.
  EXPECT_EQ(titles(search_library(lib, "second", store::SearchSortOption::DateAddedDescending)),
            (std::vector<std::string>{"second", "first"}));
  EXPECT_TRUE(search_library(lib, "first", store::SearchSortOption::DateAddedDescending).empty());
}

TEST(TagCommands, SuggestionsAndReplyText) {
  const std::vector<store::GifItem> lib = {make(kA, "a", {"Funny", "\"quoted\""}, 1),
                                           make(kB, "b", {" funny", "FUNNY "}, 1)};
  const auto s = suggest_tags(lib, "");
  // "funny" leads because both items carry it once blanks and case are evened out.
  EXPECT_EQ(s, (std::vector<std::string>{"funny", "\"quoted\""}));
  EXPECT_EQ(text_list_reply_json(s), R"(["funny","\"quoted\""])");
  // No suggestions still give a JSON array, not null or empty text.
  EXPECT_EQ(text_list_reply_json({}), "[]");
}

}  // namespace
}  // namespace lk::search
