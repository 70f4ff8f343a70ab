#include "agents/indexer/core/sync.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <tuple>

#include "support/indexer_support.hpp"

using namespace lk::indexer;
using namespace lk::indexer::testing;
using lk::store::GifItem;

namespace {

// Items and records by short names: "id@path#size"; a record "path#size".
GifItem item(const std::string& id, const std::string& path, std::int64_t size) {
  GifItem g;
  g.id = lk::json::Uuid::parse("00000000-0000-4000-8000-" + std::string(12 - id.size(), '0') + id);
  g.file_path = path;
  g.file_name = fs::path(path).filename().string();
  g.file_size = size;
  g.title = "title " + id;
  g.tags = {"tag-" + id};
  g.usage_count = 7;
  g.is_sticker = true;
  g.width = 10;
  g.height = 20;
  g.frame_count = 3;
  g.duration_ms = 300;
  g.preview_path = "/previews/" + id + ".png";
  return g;
}

ScannedFileWithPreview rec(const std::string& path, std::uint64_t size,
                           std::optional<std::string> preview = std::nullopt) {
  ScannedFile f;
  f.file_path = path;
  f.file_name = fs::path(path).filename().string();
  f.file_type = lk::media::file_type_from_name(f.file_name);
  f.file_size = size;
  f.width = 1;
  f.height = 1;
  return {f, std::move(preview)};
}

std::vector<std::string> paths(const std::vector<GifItem>& v) {
  std::vector<std::string> out;
  for (const auto& g : v) out.push_back(g.file_path);
  return out;
}
std::vector<std::string> ids(const std::vector<GifItem>& v) {
  std::vector<std::string> out;
  for (const auto& g : v) out.push_back(g.id.to_string().substr(24));
  return out;
}
using S = std::vector<std::string>;
std::string id12(const char* short_id) { return std::string(12 - std::strlen(short_id), '0') + short_id; }

struct Case {
  const char* what;
  std::vector<GifItem> existing;
  std::vector<ScannedFileWithPreview> scanned;
  S items, added, removed_ids, updated_ids;
  std::vector<std::tuple<std::string, std::string, std::string>> moved;  // id, from, to
};

TEST(Sync, CasesByTable) {
  const Case cases[] = {
      {"no existing items: all added", {}, {rec("/l/a.gif", 5), rec("/l/b.gif", 6)}, {"/l/a.gif", "/l/b.gif"},
       {"/l/a.gif", "/l/b.gif"}, {}, {}, {}},
      {"nothing scanned: all removed", {item("1", "/l/a.gif", 5), item("2", "/l/b.gif", 6)}, {}, {}, {},
       {id12("1"), id12("2")}, {}, {}},
      {"known unchanged, known with a new size, one new",
       {item("1", "/l/a.gif", 5), item("2", "/l/b.gif", 6)},
       {rec("/l/b.gif", 60), rec("/l/c.gif", 7), rec("/l/a.gif", 5)},
       {"/l/b.gif", "/l/c.gif", "/l/a.gif"},
       {"/l/c.gif"},
       {},
       {id12("2")},
       {}},
      {"renamed in place: removed and added (the name is in the key)", {item("1", "/l/a.gif", 5)},
       {rec("/l/renamed.gif", 5)}, {"/l/renamed.gif"}, {"/l/renamed.gif"}, {id12("1")}, {}, {}},
      {"moved to another folder, and a case-only rename",
       {item("1", "/l/a.gif", 5), item("2", "/l/B.gif", 6)},
       {rec("/m/a.gif", 5), rec("/l/b.gif", 6)},
       {"/m/a.gif", "/l/b.gif"},
       {},
       {},
       {id12("1"), id12("2")},
       {{id12("1"), "/l/a.gif", "/m/a.gif"}, {id12("2"), "/l/B.gif", "/l/b.gif"}}},
      {"two gone with one key and one new file: the first moves",
       {item("1", "/l/a.gif", 5), item("2", "/k/a.gif", 5)},
       {rec("/m/a.gif", 5)},
       {"/m/a.gif"},
       {},
       {id12("2")},
       {id12("1")},
       {{id12("1"), "/l/a.gif", "/m/a.gif"}}},
      {"one gone and two new files with its key: no move", {item("1", "/l/a.gif", 5)},
       {rec("/m/a.gif", 5), rec("/n/a.gif", 5)}, {"/m/a.gif", "/n/a.gif"}, {"/m/a.gif", "/n/a.gif"}, {id12("1")},
       {}, {}},
      {"a path twice among the items: the later one is matched",
       {item("1", "/l/a.gif", 5), item("2", "/l/a.gif", 5)}, {rec("/l/a.gif", 5)}, {"/l/a.gif"}, {}, {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = sync_folder_items(std::vector(c.existing), c.scanned);
    EXPECT_EQ(paths(r.items), c.items);
    EXPECT_EQ(paths(r.changes.added), c.added);
    EXPECT_EQ(ids(r.changes.removed), c.removed_ids);
    EXPECT_EQ(ids(r.changes.updated), c.updated_ids);
    ASSERT_EQ(r.changes.moved.size(), c.moved.size());
    for (std::size_t i = 0; i < c.moved.size(); ++i) {
      EXPECT_EQ(r.changes.moved[i].id.to_string().substr(24), std::get<0>(c.moved[i]));
      EXPECT_EQ(r.changes.moved[i].from_path, std::get<1>(c.moved[i]));
      EXPECT_EQ(r.changes.moved[i].to_path, std::get<2>(c.moved[i]));
    }
    // Every move target stands in items and not in added.
    for (const auto& m : r.changes.moved) {
      EXPECT_NE(std::find(c.items.begin(), c.items.end(), m.to_path), c.items.end());
      for (const auto& a : r.changes.added) EXPECT_NE(a.file_path, m.to_path);
    }
  }
}

TEST(Sync, WhatKnownMovedAndNewItemsKeepOrGet) {
  GifItem known = item("1", "/l/a.gif", 5);
  known.title = "";
  GifItem no_width = item("2", "/l/b.gif", 6);
  no_width.width.reset();
  GifItem moving = item("3", "/l/c.gif", 7);
  auto unreadable = rec("/l/b.gif", 6);
  unreadable.file.width.reset();
  unreadable.file.height.reset();
  const auto r = sync_folder_items({known, no_width, moving},
                                   {rec("/l/a.gif", 5, "/p/a.png"), unreadable, rec("/m/c.gif", 7, "/p/c.png"),
                                    rec("/l/new.gif", 9)});
  ASSERT_EQ(r.items.size(), 4u);
  // Known: an empty title takes the name but is no change; metadata stays
  // when width and height are both set; a new preview path reaches items.
  EXPECT_EQ(r.items[0].title, "a.gif");
  EXPECT_EQ(r.items[0].width, 10u);
  EXPECT_EQ(r.items[0].frame_count, 3u);
  EXPECT_EQ(r.items[0].preview_path, "/p/a.png");
  EXPECT_EQ(r.items[0].tags, known.tags);
  // Width unset: all four follow the record, unset ones included.
  EXPECT_FALSE(r.items[1].width || r.items[1].height || r.items[1].frame_count || r.items[1].duration_ms);
  // Moved: identity, title, tags, usage, sticker flag and metadata stay.
  const GifItem& m = r.items[2];
  EXPECT_EQ(m.id, moving.id);
  EXPECT_EQ(m.file_path, "/m/c.gif");
  EXPECT_EQ(m.title, moving.title);
  EXPECT_EQ(m.tags, moving.tags);
  EXPECT_EQ(m.usage_count, 7);
  EXPECT_TRUE(m.is_sticker);
  EXPECT_EQ(m.width, 10u);
  EXPECT_EQ(m.preview_path, "/p/c.png");
  ASSERT_EQ(r.changes.updated.size(), 1u);
  EXPECT_EQ(r.changes.updated[0].preview_path, moving.preview_path);  // the copy keeps the old one
  // New: indexed, a fresh id, its name as title, no preview when none made.
  const GifItem& n = r.items[3];
  EXPECT_TRUE(n.indexed);
  EXPECT_EQ(n.title, "new.gif");
  EXPECT_EQ(n.usage_count, 0);
  EXPECT_FALSE(n.preview_path);
  EXPECT_FALSE(n.is_sticker);
  ASSERT_EQ(r.changes.added.size(), 1u);
  EXPECT_EQ(r.changes.added[0], n);
}

// Records in the items' own order (a walk of unchanged folders) update the
// items where they stand; the result is the one the same records give in
// any other order, item for item.
TEST(Sync, RecordsInTheItemsOwnOrderGiveWhatAnyOrderGives) {
  GifItem untitled = item("1", "/l/a.gif", 5);
  untitled.title = "";
  GifItem no_width = item("2", "/l/b.gif", 6);
  no_width.width.reset();
  GifItem renamed = item("3", "/l/c.gif", 7);
  renamed.file_name = "old name.gif";
  const std::vector<GifItem> existing{untitled, no_width, renamed, item("4", "/l/d.gif", 8)};
  auto unreadable = rec("/l/b.gif", 6);
  unreadable.file.width.reset();
  const std::vector<ScannedFileWithPreview> in_order{rec("/l/a.gif", 5, "/p/a.png"), unreadable, rec("/l/c.gif", 7),
                                                     rec("/l/d.gif", 80)};
  std::vector<ScannedFileWithPreview> reversed(in_order.rbegin(), in_order.rend());

  const auto same = sync_folder_items(std::vector(existing), in_order);
  auto other = sync_folder_items(std::vector(existing), reversed);
  std::reverse(other.items.begin(), other.items.end());
  std::reverse(other.changes.updated.begin(), other.changes.updated.end());
  EXPECT_EQ(same.items, other.items);
  EXPECT_EQ(same.changes.updated, other.changes.updated);
  EXPECT_TRUE(same.changes.added.empty() && same.changes.removed.empty() && same.changes.moved.empty());

  EXPECT_EQ(same.items[0].title, "a.gif");
  EXPECT_EQ(same.items[0].preview_path, "/p/a.png");
  EXPECT_FALSE(same.items[1].width);
  EXPECT_EQ(same.items[1].height, 1u);
  EXPECT_EQ(same.items[2].file_name, "c.gif");
  EXPECT_EQ(same.items[3].file_size, 80);
  EXPECT_EQ(ids(same.changes.updated), (S{id12("3"), id12("4")}));
  // The copies in the changes keep the previews the items had.
  EXPECT_EQ(same.changes.updated[1].preview_path, "/previews/4.png");
}

// Records that agree with the items' own order only up to a point: what the
// items got from the records before it must not reach the result, which is
// the one of any other order.
TEST(Sync, RecordsInTheItemsOwnOrderOnlyAtFirst) {
  GifItem renamed = item("1", "/l/a.gif", 5);
  renamed.file_name = "old name.gif";
  renamed.title = "";
  {
    SCOPED_TRACE("then a new file");
    const auto r = sync_folder_items({renamed, item("2", "/l/b.gif", 6)}, {rec("/l/a.gif", 5), rec("/l/c.gif", 7)});
    EXPECT_EQ(paths(r.items), (S{"/l/a.gif", "/l/c.gif"}));
    EXPECT_EQ(ids(r.changes.updated), S{id12("1")});
    EXPECT_EQ(r.changes.updated[0].file_name, "a.gif");
    EXPECT_EQ(r.changes.updated[0].title, "a.gif");
    EXPECT_EQ(ids(r.changes.removed), S{id12("2")});
    EXPECT_EQ(paths(r.changes.added), S{"/l/c.gif"});
  }
  {
    SCOPED_TRACE("a path twice in both lists: the later item is found by both");
    const auto r = sync_folder_items({renamed, item("2", "/l/a.gif", 5)}, {rec("/l/a.gif", 5), rec("/l/a.gif", 5)});
    EXPECT_EQ(ids(r.items), (S{id12("2"), id12("2")}));
    EXPECT_TRUE(r.changes.updated.empty());
  }
}

// A path twice among many items, in the items' own order: whatever the
// path's length (the hash of the repeat check reads eight bytes at a time)
// and however far apart, the repeat is seen and the later item is found by
// both records, as the general road has it.
TEST(Sync, RepeatedPathAmongManyInTheItemsOwnOrder) {
  struct Repeat {
    const char* what;
    std::string path;
    std::size_t first, second;
  };
  const Repeat cases[] = {
      {"shorter than eight, neighbours", "/a.gif", 40, 41},
      {"eight, far apart", "/l/a.gif", 3, 290},
      {"sixteen, first and last", "/l/abcdefghi.gif", 0, 299},
      {"seventeen", "/l/abcdefghij.gif", 150, 151},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<GifItem> existing;
    std::vector<ScannedFileWithPreview> scanned;
    for (std::size_t i = 0; i < 300; ++i) {
      const std::string path = i == c.first || i == c.second ? c.path : "/lib/f" + std::to_string(i) + ".gif";
      existing.push_back(item(std::to_string(i + 1), path, 5));
      scanned.push_back(rec(path, 5));
    }
    const auto r = sync_folder_items(std::vector(existing), scanned);
    ASSERT_EQ(r.items.size(), existing.size());
    for (std::size_t i = 0; i < existing.size(); ++i)
      EXPECT_EQ(r.items[i].id, existing[i == c.first ? c.second : i].id) << i;
    EXPECT_TRUE(r.changes.added.empty() && r.changes.removed.empty() && r.changes.moved.empty());
  }
}

// A library large enough that its pass runs in parts on several threads:
// changes anywhere come out in the records' order, and a part that finds a
// record out of place, or a path repeated across parts, leaves the result
// of the general road, with nothing the other parts changed left over.
TEST(Sync, LargeLibraryInPartsGivesWhatAnyOrderGives) {
  constexpr std::size_t kItems = 20000;
  struct Case {
    const char* what;
    std::size_t out_of_place;  // a new file in place of this item; kItems for none
    std::size_t repeat_of, repeat_at;  // the path of one item again at another; equal for none
  };
  const Case cases[] = {
      {"in order", kItems, 0, 0},
      {"a new file in the last part", 19990, 0, 0},
      {"a new file in the first part", 3, 0, 0},
      {"a path repeated across parts", kItems, 100, 17000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<GifItem> existing;
    std::vector<ScannedFileWithPreview> scanned;
    for (std::size_t i = 0; i < kItems; ++i) {
      const std::size_t named = i == c.repeat_at ? c.repeat_of : i;
      const std::string path = "/lib/f" + std::to_string(named) + ".gif";
      existing.push_back(item(std::to_string(i + 1), path, 5));
      // Changes in every part: a size, a missing title, a preview.
      const std::uint64_t size = i % 4096 == 7 ? 6 : 5;
      if (i % 5000 == 11) existing.back().title.clear();
      scanned.push_back(i == c.out_of_place ? rec("/lib/new.gif", 9)
                                            : rec(path, size, i % 3000 == 1 ? std::optional<std::string>("/p/" + std::to_string(i))
                                                                             : std::nullopt));
    }
    std::vector<ScannedFileWithPreview> reversed(scanned.rbegin(), scanned.rend());
    const auto in_order = sync_folder_items(std::vector(existing), scanned);
    auto other = sync_folder_items(std::vector(existing), reversed);
    for (auto* list : {&other.items, &other.changes.updated, &other.changes.added}) std::reverse(list->begin(), list->end());
    // A new file's item is made afresh each time (its own id and date).
    ASSERT_EQ(in_order.items.size(), other.items.size());
    std::size_t differ = 0;
    for (std::size_t i = 0; i < kItems; ++i)
      if (i != c.out_of_place && !(in_order.items[i] == other.items[i])) ++differ;
    EXPECT_EQ(differ, 0u);
    EXPECT_TRUE(in_order.changes.updated == other.changes.updated);
    EXPECT_EQ(ids(in_order.changes.updated), ids(other.changes.updated));
    EXPECT_EQ(paths(in_order.changes.added), paths(other.changes.added));
    EXPECT_EQ(ids(in_order.changes.removed), ids(other.changes.removed));
    EXPECT_FALSE(in_order.changes.updated.empty());
    if (c.out_of_place < kItems) {
      EXPECT_EQ(paths(in_order.changes.added), S{"/lib/new.gif"});
    }
  }
}

TEST(Sync, NewFilesAreTestedForTransparency) {
  TempTree t;
  const fs::path gif = t.file("lib/a.gif");
  const fs::path junk = t.file("lib/junk.gif", "not a gif");
  const auto r = sync_folder_items({}, {rec(gif.string(), 43), rec(junk.string(), 9)});
  EXPECT_EQ(r.items[0].has_transparency, true);
  EXPECT_FALSE(r.items[1].has_transparency.has_value());
}

TEST(Sync, ImportedItemsAreNeverReportedGone) {
  TempTree t;
  const fs::path imported = t.file("data/Loop Keep/imports/giphy-1.gif");
  GifItem imp = item("1", imported.string(), 43);
  GifItem gone = item("2", (t.root() / "lib/gone.gif").string(), 43);
  WalkCoverage seen;
  seen.read_whole((t.root() / "lib").string());
  const auto r =
      sync_keeping_unseen({imp, gone}, {rec((t.root() / "lib/new.gif").string(), 5)}, seen, folders({t.root() / "lib"}));
  EXPECT_EQ(ids(r.changes.removed), S{id12("2")});
  ASSERT_EQ(r.items.size(), 2u);
  EXPECT_EQ(r.items[1], imp);
}

// Which folders hold items, as the folders' errors and the device record
// ask it: whole components, however the texts are spelled; imported items
// never count.
TEST(Sync, ItemsUnderAFolderByWholeComponents) {
  TempTree t;
  const std::vector<GifItem> items = {item("1", "/lib/a.gif", 1), item("2", "/lib2/sub/b.gif", 1),
                                      item("3", (t.data() / "Loop Keep/imports/c.gif").string(), 1)};
  const ItemsUnder under(items);
  const std::vector<std::pair<std::string, bool>> cases = {
      {"/lib", true},         {"/lib/", true},     {"//lib/./", true},   {"/lib/a.gif", true}, {"/li", false},
      {"/lib2/sub", true},    {"/lib2/su", false}, {"/lib/sub", false},  {"/", true},          {"", false},
      {(t.data() / "Loop Keep").string(), false},
  };
  for (const auto& [path, holds] : cases) EXPECT_EQ(under(path), holds) << path;

  const WithinFolders within(folders({"/lib/", "/a//b"}));
  for (const auto& [path, in] : std::vector<std::pair<std::string, bool>>{
           {"/lib/x.gif", true}, {"/lib", true}, {"/lib2/x.gif", false}, {"/a/b/c/d.gif", true}, {"/a/x.gif", false},
           {"/x.gif", false}})
    EXPECT_EQ(within(path), in) << path;
  EXPECT_TRUE(WithinFolders(folders({"/"}))("/any/x.gif"));
  EXPECT_FALSE(WithinFolders({})("/any/x.gif"));
}

TEST(Sync, ReplyKeysInOrder) {
  IndexSyncResult r;
  r.changes.moved.push_back(MovedGif{lk::json::Uuid::parse("00000000-0000-4000-8000-000000000001"), "/a", "/b"});
  EXPECT_EQ(serialize_index_sync_result(r),
            R"({"items":[],"changes":{"added":[],"removed":[],"moved":[{"id":"00000000-0000-4000-8000-000000000001",)"
            R"("from_path":"/a","to_path":"/b"}],"updated":[]}})");
  EXPECT_EQ(move_key("ÄBC.GIF", 1200), "äbc.gif|1200");
}

}  // namespace
