/*
 * Builds a table over lists with repeated texts and checks that batch lookup, single lookup and a
 * plain scan agree on the last index of each query.
 */
#include "base/last_index_table.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Lists with repeated texts, of sizes below, at and well above the number
// of texts hashed ahead; each queried with held and absent texts.
TEST(LastIndexTable, FindEachAgreesWithFindAndGivesTheLastIndex) {
  for (const std::size_t n : {0u, 1u, 3u, 8u, 9u, 1000u}) {
    SCOPED_TRACE(n);
    std::vector<std::string> list;
    // Where i % 7 is 6, the text of three places earlier is repeated: index 6 holds "t3", so "t3"
    // is found at 6 and "t6" is absent.
    for (std::size_t i = 0; i < n; ++i) list.push_back("t" + std::to_string(i % 7 == 6 ? i - 3 : i));
    const auto key_of = [&](std::size_t i) { return std::string_view(list[i]); };
    const lk::LastIndexTable table(list.size(), key_of);

    std::vector<std::string> queries;
    // Five numbers past the end give absent texts even for an empty list.
    for (std::size_t i = 0; i < n + 5; ++i) queries.push_back("t" + std::to_string(i));
    queries.push_back("");
    const auto query_of = [&](std::size_t q) { return std::string_view(queries[q]); };
    std::size_t calls = 0;
    table.find_each(queries.size(), query_of, key_of, [&](std::size_t q, std::size_t index, std::size_t slot) {
      // Results must come in query order, one for each; the total is checked after the call.
      EXPECT_EQ(q, calls++);
      std::size_t one_slot = 0;
      EXPECT_EQ(index, table.find(queries[q], key_of, &one_slot)) << queries[q];
      std::size_t last = lk::LastIndexTable::npos;
      for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i] == queries[q]) last = i;
      EXPECT_EQ(index, last) << queries[q];
      if (index != lk::LastIndexTable::npos) {
        EXPECT_EQ(slot, one_slot);
        EXPECT_EQ(slot, table.slot_of(index));
      }
    });
    EXPECT_EQ(calls, queries.size());
  }
}

}  // namespace
