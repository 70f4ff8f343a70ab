/*
 * Checks the search step by step: normalizing text, parsing words into text and tag terms,
 * matching and sorting entries, and suggesting or tidying tags. Most tests are tables whose
 * failures print the query or prefix at fault. For the library tests, Lib turns rows into search
 * entries and the resulting indexes back into ids, so a case reads as a query and the ids it must
 * find.
 */
#include "agents/search/search.hpp"

#include <gtest/gtest.h>

#include "agents/search/tags.hpp"
#include "agents/search/text_normalize.hpp"

namespace lk::search {
namespace {

TEST(TextNormalize, CanonicalTag) {
  // The bytes are UTF-8 for an ideographic space and a no-break space, so trimming must go beyond
  // ASCII blanks.
  EXPECT_EQ(canonical_tag("\xe3\x80\x80 FUNNY\xc2\xa0"), "funny");
  EXPECT_EQ(canonical_tag(" Tag\xff "), "tag\xff");  // a malformed byte is kept
}

TEST(SearchQuery, ParseTerms) {
  using K = QueryTerm::Kind;
  struct Case {
    std::string word;
    std::optional<QueryTerm> term;
  };
  // The prefix counts in any letter case but only at the start of a word, and is removed once:
  // "tag:tag:" asks for the tag "tag:". A prefix with nothing after it gives no term. The capital
  // sigma that ends the Greek word must become a final sigma, which lower-casing each letter alone
  // would miss.
  const std::vector<Case> cases = {
      {"Cat", QueryTerm{K::Text, "cat"}},
      {"TAG:Funny", QueryTerm{K::Tag, "funny"}},
      {"Tag:x", QueryTerm{K::Tag, "x"}},
      {"tag:", std::nullopt},
      {"TAG:", std::nullopt},
      {"tag", QueryTerm{K::Text, "tag"}},
      {"xtag:y", QueryTerm{K::Text, "xtag:y"}},
      {"tag:tag:", QueryTerm{K::Tag, "tag:"}},
      {"tag:ΟΔΟΣ", QueryTerm{K::Tag, "οδος"}},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_query_term(c.word), c.term) << c.word;

  // Words also split at the ideographic space, and repeats are dropped after lower-casing, so x
  // and X leave one tag.
  const ParsedQuery q = parse_query("  cat cat\u3000tag:x tag:X TAG: ");
  EXPECT_EQ(q.texts, std::vector<std::string>{"cat"});
  EXPECT_EQ(q.tags, std::vector<std::string>{"x"});
  EXPECT_TRUE(parse_query(" tag: TAG: \t").empty());
}

struct Lib {
  struct Row {
    std::string id, title, name;
    std::vector<std::string> tags;
    DateKey date;
    int32_t usage = 0;
  };
  std::vector<Row> rows;
  std::vector<SearchEntry> entries() const {
    std::vector<SearchEntry> out;
    for (const Row& r : rows) out.push_back({r.id, r.title, r.name, r.tags, r.date, r.usage});
    return out;
  }
  // The search returns positions in the entries. They serve as row indexes because entries() keeps
  // the order of the rows.
  std::vector<std::string> find(std::string_view query, SearchOrder order = SearchOrder::DateAddedDescending) const {
    const auto e = entries();
    std::vector<std::string> ids;
    for (std::size_t i : search_entries(e, query, order)) ids.push_back(rows[i].id);
    return ids;
  }
};

using Ids = std::vector<std::string>;

TEST(SearchLibrary, Matching) {
  Lib lib;
  // The dates fall from 5 to 2, so under the default order the matches come out in table order.
  lib.rows = {
      {"a", "Big", "cat.gif", {" Funny "}, {5, 0}},
      {"b", "Dance", "Concatenate.gif", {"funny cat"}, {4, 0}},
      {"c", "Κόσμος", "world.webp", {"ΟΔΟΣ", "x"}, {3, 0}},
      {"d", "Plain", "plain.gif", {}, {2, 0}},
  };
  struct Case {
    std::string query;
    Ids ids;
  };
  // A text term may match anywhere inside the title, file name or tags, while a tag term must
  // equal a whole tag. "gcat" would be found in row a if "Big" and "cat.gif" were joined without a
  // blank.
  const std::vector<Case> cases = {
      {"", {"a", "b", "c", "d"}},
      {" \t ", {"a", "b", "c", "d"}},
      {"tag: TAG:", {"a", "b", "c", "d"}},
      {"TAG:Funny", {"a"}},          // the blanks around the tag are trimmed
      {"tag:funny", {"a"}},          // "funny cat" is not the tag "funny"
      {"funny", {"a", "b"}},         // but the text holds the tag text
      {"cat", {"a", "b"}},           // Concatenate.gif
      {"tag:cat", {}},
      {"gcat", {}},                  // fields are joined with a blank
      {"big cat", {"a"}},
      {"cat cat tag:FUNNY tag:funny", {"a"}},
      {"κόσμος tag:οδος", {"c"}},    // lower-cased query against lower-cased tags
      {"οδος", {"c"}},
      {"ΚΌΣΜΟΣ", {"c"}},
      {"tag:x tag:y", {}},           // every tag term must hold
      {"nothing", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(lib.find(c.query), c.ids) << c.query;
}

TEST(SearchLibrary, RepeatedIdsShareTheLaterItemsData) {
  Lib lib;
  lib.rows = {
      {"same", "first", "one.gif", {}, {2, 0}},
      {"other", "first", "two.gif", {}, {1, 0}},
      {"same", "second", "three.gif", {}, {0, 0}},
  };
  // The first row is titled "first" too, but it is judged by the last row with its id, which says
  // "second".
  EXPECT_EQ(lib.find("first"), (Ids{"other"}));
  // Repeated ids are not merged: each matching row gives its own result.
  EXPECT_EQ(lib.find("second"), (Ids{"same", "same"}));
}

TEST(SearchLibrary, SortOrdersAreStable) {
  Lib lib;
  // By date, "4" leads with nanosecond 6, then the three rows at 5 go by title, then "6" at 4, and
  // the negative second comes last. "2" and "3" differ only in letter case, so they must keep
  // their input order.
  lib.rows = {
      {"1", "beta", "x.gif", {}, {100, 5}, 3},
      {"2", "Alpha", "x.gif", {}, {100, 5}, 3},
      {"3", "alpha", "x.gif", {}, {100, 5}, 3},  // ties with "2" under every key
      {"4", "alphabet", "x.gif", {}, {100, 6}, 7},
      {"5", "Zed", "x.gif", {}, {-50, 0}, -2},
      {"6", "éclair", "x.gif", {}, {100, 4}, 3},
  };
  EXPECT_EQ(lib.find("", SearchOrder::DateAddedDescending), (Ids{"4", "2", "3", "1", "6", "5"}));
  // Accents are not folded, so "éclair" sorts after "Zed" and not among the plain letters.
  EXPECT_EQ(lib.find("", SearchOrder::NameAscending), (Ids{"2", "3", "4", "1", "5", "6"}));
  // Equal counts go by title; the date plays no part.
  EXPECT_EQ(lib.find("", SearchOrder::UsageCountDescending), (Ids{"4", "2", "3", "1", "6", "5"}));
}

TEST(TagSuggestions, CountsPrefixAndOrder) {
  struct Item {
    std::vector<std::string> tags;
  };
  // Repeats within one item count: "funny" and "dance" reach 3 each from a single item and so
  // precede a, b and c, which have 2. Equal counts go by name.
  const std::vector<Item> items = {
      {{"Funny", " funny", "FUNNY "}},
      {{"c", "b", "a"}},
      {{"a", "b", "c", "   "}},
      {{"dance", "dance", "dance"}},
      {{"Éte"}},
  };
  struct Case {
    std::string prefix;
    std::vector<std::string> expected;
  };
  // The prefix is lower-cased but not trimmed, so " fu" finds nothing. The tag made of blanks is
  // trimmed to nothing and still listed.
  const std::vector<Case> cases = {
      {"", {"dance", "funny", "a", "b", "c", "", "éte"}},
      {"FU", {"funny"}},
      {" fu", {}},
      {"É", {"éte"}},
      {"zzz", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(suggest_tags(items, c.prefix), c.expected) << "prefix '" << c.prefix << "'";
}

TEST(TagNormalize, CanonicalListInFirstOrder) {
  // Unlike the suggestions, this list drops tags that are empty after trimming. The first
  // appearance of a tag sets its place.
  EXPECT_EQ(normalize_tag_list(std::vector<std::string>{" Cat", "cat", "", "  ", "Dog", "CAT"}),
            (std::vector<std::string>{"cat", "dog"}));
  EXPECT_EQ(normalize_tag_list(std::vector<std::string>{}), std::vector<std::string>{});
  EXPECT_EQ(normalize_tag_list(std::vector<std::string>{"ΟΔΟΣ ", "οδος", "\u2003Z"}),
            (std::vector<std::string>{"οδος", "z"}));
}

}  // namespace
}  // namespace lk::search
