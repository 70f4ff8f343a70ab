#include "agents/duplicate/duplicates.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "support/temp_dir.hpp"

namespace lk::duplicate {
namespace {

store::GifItem make(std::string_view id, std::string path, int64_t size) {
  store::GifItem item;
  item.id = json::Uuid::parse(id);
  item.file_path = std::move(path);
  item.file_name = std::filesystem::path(item.file_path).filename().string();
  item.title = item.file_name;
  item.file_size = size;
  item.file_type = "gif";
  item.width = item.height = 50;
  item.frame_count = 12;
  item.duration_ms = 1200;
  return item;
}

TEST(FindDuplicateGroups, GroupsOfLibraryItemsWithTextIds) {
  const std::vector<store::GifItem> lib = {
      make("B0000000-0000-4000-8000-000000000001", "/lib/one.gif", 5),
      make("a0000000-0000-4000-8000-000000000002", "/lib/two.gif", 5),
      make("30000000-0000-4000-8000-000000000003", "/lib/three.gif", 6),
      make("c0000000-0000-4000-8000-000000000004", "/lib/four.gif", 6),
  };
  const auto groups = find_duplicate_groups(lib, store::DuplicateRules{});
  ASSERT_EQ(groups.size(), 2u);
  // Ids in hyphenated lower case; members by name; groups by id.
  EXPECT_EQ(groups[0].id, "b0000000-0000-4000-8000-000000000001:a0000000-0000-4000-8000-000000000002");
  EXPECT_EQ(groups[1].id, "c0000000-0000-4000-8000-000000000004:30000000-0000-4000-8000-000000000003");
  ASSERT_EQ(groups[0].items.size(), 2u);
  EXPECT_EQ(groups[0].items[0], lib[0]);
  EXPECT_EQ(groups[0].items[1], lib[1]);
  EXPECT_TRUE(find_duplicate_groups(lib, store::DuplicateRules{false, false, false, false, false, false, false}).empty());
  // Moving the candidates in gives the same groups.
  std::vector<store::GifItem> moved = lib;
  const auto same = find_duplicate_groups(std::move(moved), store::DuplicateRules{});
  ASSERT_EQ(same.size(), groups.size());
  for (std::size_t g = 0; g < same.size(); ++g) {
    EXPECT_EQ(same[g].id, groups[g].id);
    EXPECT_EQ(same[g].items, groups[g].items);
  }
}

TEST(FindDuplicateGroups, ReplyJson) {
  store::GifItem a = make("00000000-0000-4000-8000-000000000001", "/lib/a.gif", 5);
  store::GifItem b = make("00000000-0000-4000-8000-000000000002", "/lib/b.gif", 5);
  const auto groups = find_duplicate_groups(std::vector<store::GifItem>{b, a}, store::DuplicateRules{});
  std::string item_a, item_b;
  store::write_gif_item_json(a, item_a);
  store::write_gif_item_json(b, item_b);
  EXPECT_EQ(duplicate_groups_reply_json(groups),
            "[{\"id\":\"00000000-0000-4000-8000-000000000001:00000000-0000-4000-8000-000000000002\",\"items\":[" +
                item_a + "," + item_b + "]}]");
  EXPECT_EQ(duplicate_groups_reply_json({}), "[]");
}

// A reply of many members is written in runs on several threads and, as it
// travels to the page in its ASCII form, in that form: the same text as the
// items written one after another, with every character past ASCII as a
// \u escape. Groups of one run, of several runs and across the end of a
// run all come out whole; a small reply keeps its characters.
TEST(FindDuplicateGroups, LargeReplyInRunsIsEveryItemInAsciiForm) {
  std::vector<store::GifItem> lib;
  std::vector<IndexGroup> found;
  const std::vector<std::size_t> sizes = {2, 2500, 3, 999, 1000, 1001, 2};
  for (std::size_t g = 0; g < sizes.size(); ++g) {
    IndexGroup group;
    for (std::size_t k = 0; k < sizes[g]; ++k) {
      char id[40];
      std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012zu", lib.size());
      lib.push_back(make(id, "/lib/Café " + std::to_string(lib.size()) + " 😀.gif", 5));
      lib.back().tags = {"tag ü"};
      if (!group.id.empty()) group.id += ':';
      group.id += id;
      group.members.push_back(lib.size() - 1);
    }
    found.push_back(std::move(group));
  }
  auto expected = [&](std::span<const IndexGroup> groups, bool ascii) {
    std::string text = "[";
    for (const IndexGroup& g : groups) {
      if (text.size() > 1) text += ',';
      text += "{\"id\":\"" + g.id + "\",\"items\":[";
      for (std::size_t k = 0; k < g.members.size(); ++k) {
        if (k > 0) text += ',';
        json::Writer w(text);
        if (ascii) w.escape_past_ascii();
        store::write_gif_item_json_pretty(lib[g.members[k]], w);
      }
      text += "]}";
    }
    return text + "]";
  };
  const std::string reply = duplicate_groups_reply_json(found, lib);
  EXPECT_TRUE(std::all_of(reply.begin(), reply.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
  EXPECT_EQ(reply, expected(found, true));
  EXPECT_NE(reply.find("Caf\\u00e9"), std::string::npos);
  const std::span<const IndexGroup> few = std::span(found).first(1);
  EXPECT_EQ(duplicate_groups_reply_json(few, lib), expected(few, false));
  // The copies' form gives the same text.
  EXPECT_EQ(duplicate_groups_reply_json(groups_of(found, lib)), reply);
}

TEST(FindDuplicateGroups, ApplicationFoldersAreNotCandidates) {
  const lk::test::ScopedDataHome home("lk-dupcand");
  const std::filesystem::path& root = home.data();
  const std::vector<store::GifItem> lib = {
      make("00000000-0000-4000-8000-000000000001", (root / "Loop Keep" / "imports" / "a.gif").native(), 5),
      make("00000000-0000-4000-8000-000000000002", (root / "elsewhere" / "b.gif").native(), 5),
      make("00000000-0000-4000-8000-000000000003", (root / "Loop Keep Dev" / "c.gif").native(), 5),
      make("00000000-0000-4000-8000-000000000004", (root / "Loop Keeper" / "d.gif").native(), 5),
  };
  const auto candidates = duplicate_candidates(lib);
  ASSERT_EQ(candidates.size(), 2u);
  EXPECT_EQ(candidates[0], lib[1]);
  EXPECT_EQ(candidates[1], lib[3]);
  const auto groups = find_duplicate_groups(candidates, store::DuplicateRules{});
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].items.size(), 2u);
}


// The command's road (compared fields, groups with the application's own
// files left out, members copied) gives what the candidates give.
TEST(FindDuplicateGroups, CandidateGroupsAsTheCandidatesGiveThem) {
  const lk::test::ScopedDataHome home("lk-dupfields");
  const std::filesystem::path& root = home.data();
  const auto at = [&](std::string_view id, const std::filesystem::path& path) {
    return make(id, path.native(), 5);
  };
  const std::vector<store::GifItem> lib = {
      at("00000000-0000-4000-8000-000000000001", root / "lib" / "kitten.gif"),
      // Links the two around it, and is left out: they are no group then.
      at("00000000-0000-4000-8000-000000000002", root / "Loop Keep" / "imports" / "sitten.gif"),
      at("00000000-0000-4000-8000-000000000003", root / "lib" / "sittin.gif"),
      at("00000000-0000-4000-8000-000000000004", root / "lib" / "dance.gif"),
      at("00000000-0000-4000-8000-000000000005", root / "lib" / "dance copy.gif"),
      // A pair of the application's own files alone.
      at("00000000-0000-4000-8000-000000000006", root / "Loop Keep" / "imports" / "wave.gif"),
      at("00000000-0000-4000-8000-000000000007", root / "Loop Keep Dev" / "wave 2.gif"),
  };
  store::DuplicateRules names_only{true, false, false, false, false, false, false};
  for (const auto& rules : {names_only, store::DuplicateRules{}}) {
    const ComparedFields fields(lib);
    EXPECT_TRUE(fields.still_match(lib));
    const auto found = find_candidate_index_groups(fields.facts(), rules);
    const auto groups = groups_of(found, lib);
    const auto expected = find_duplicate_groups(duplicate_candidates(lib), rules);
    // The reply written straight from the library is the one of the copies.
    EXPECT_EQ(duplicate_groups_reply_json(found, lib), duplicate_groups_reply_json(expected));
    ASSERT_EQ(groups.size(), expected.size());
    for (std::size_t g = 0; g < groups.size(); ++g) {
      EXPECT_EQ(groups[g].id, expected[g].id);
      EXPECT_EQ(groups[g].items, expected[g].items);
    }
  }
  const ComparedFields fields(lib);
  EXPECT_EQ(groups_of(find_candidate_index_groups(fields.facts(), names_only), lib).size(), 1u);
}

TEST(FindDuplicateGroups, ComparedFieldsSeeEveryChangeTheRulesWouldSee) {
  const std::vector<store::GifItem> lib = {make("00000000-0000-4000-8000-000000000001", "/lib/a.gif", 5),
                                           make("00000000-0000-4000-8000-000000000002", "/lib/b.gif", 5)};
  const ComparedFields fields(lib);
  const std::vector<std::pair<const char*, void (*)(store::GifItem&)>> changes = {
      {"id", [](store::GifItem& i) { i.id = json::Uuid::parse("00000000-0000-4000-8000-000000000009"); }},
      {"path", [](store::GifItem& i) { i.file_path = "/lib/c.gif"; }},
      {"name", [](store::GifItem& i) { i.file_name = "c.gif"; }},
      {"type", [](store::GifItem& i) { i.file_type = "webp"; }},
      {"size", [](store::GifItem& i) { i.file_size = 6; }},
      {"width", [](store::GifItem& i) { i.width.reset(); }},
      {"height", [](store::GifItem& i) { i.height = 51; }},
      {"frames", [](store::GifItem& i) { i.frame_count = 13; }},
      {"length", [](store::GifItem& i) { i.duration_ms = 1; }},
  };
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    auto changed = lib;
    change(changed[1]);
    EXPECT_FALSE(fields.still_match(changed));
  }
  auto retagged = lib;
  retagged[0].tags = {"cats"};
  retagged[0].title = "Another title";
  EXPECT_TRUE(fields.still_match(retagged));
  EXPECT_FALSE(fields.still_match(std::span(lib).first(1)));
}

// Kept fields are made again only when the library changed what the rules
// compare: not while its lock saw no writing hold, nor after one that
// changed nothing they compare.
TEST(FindDuplicateGroups, KeptFieldsAreMadeAgainOnlyForAChange) {
  std::vector<store::GifItem> lib = {make("00000000-0000-4000-8000-000000000001", "/lib/a.gif", 5),
                                     make("00000000-0000-4000-8000-000000000002", "/lib/b.gif", 5)};
  KeptFields kept;
  const auto first = kept.of(lib, 7);
  ASSERT_EQ(first->facts().size(), 2u);
  EXPECT_EQ(kept.of(lib, 7), first);
  lib[0].title = "Another title";
  EXPECT_EQ(kept.of(lib, 8), first);
  lib[1].file_size = 6;
  const auto second = kept.of(lib, 9);
  EXPECT_NE(second, first);
  EXPECT_TRUE(second->still_match(lib));
  EXPECT_FALSE(first->still_match(lib));
  lib.pop_back();
  EXPECT_EQ(kept.of(lib, 10)->facts().size(), 1u);
}

// A large library is read and compared in parts on several threads: every
// item's fields are where a one-part read puts them, and a change is seen
// in whichever part it lies.
TEST(FindDuplicateGroups, ComparedFieldsOfALargeLibraryInParts) {
  std::vector<store::GifItem> lib;
  constexpr std::size_t n = 20000;
  for (std::size_t i = 0; i < n; ++i) {
    char id[40];
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012zu", i);
    lib.push_back(make(id, "/lib/" + std::to_string(i) + (i % 3 ? ".gif" : " with a longer name.gif"), 5));
  }
  const ComparedFields fields(lib);
  ASSERT_EQ(fields.facts().size(), n);
  for (std::size_t i = 0; i < n; ++i) {
    const DuplicateFacts& f = fields.facts()[i];
    ASSERT_EQ(f.id, lib[i].id.to_string()) << i;
    ASSERT_EQ(f.file_path, lib[i].file_path) << i;
    ASSERT_EQ(f.file_name, lib[i].file_name) << i;
    ASSERT_EQ(f.file_type, "gif") << i;
  }
  EXPECT_TRUE(fields.still_match(lib));
  for (const std::size_t at : {std::size_t{0}, std::size_t{8191}, std::size_t{8192}, n - 1}) {
    SCOPED_TRACE(at);
    auto changed = lib;
    changed[at].file_size = 6;
    EXPECT_FALSE(fields.still_match(changed));
  }
}

}  // namespace
}  // namespace lk::duplicate
