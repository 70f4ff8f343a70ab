/*
 * Runs the search, tag and duplicate commands through a real dispatcher against a library held in
 * memory. Each test first fills the library with save_snapshot; later commands read it from the
 * shared application state, and their replies are compared as JSON text or parsed. The second test
 * also edits the library in place between calls, under its lock, and expects the next reply to
 * show each edit. The lock must be released before a command is called, since the command needs
 * the same library.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <future>

#include "commands/dispatch/dispatcher.hpp"
#include "commands/dispatch/host.hpp"
#include "commands/registry/registry.hpp"
#include "commands/state/app_state.hpp"
#include "support/temp_dir.hpp"
#include "sync/worker_pool.hpp"

using namespace lk::commands;
namespace json = lk::json;

namespace {

// The order of the members matters: the temporary data home exists before the application state is
// created, and the dispatcher, declared last, is destroyed before the state and the pool it uses.
struct SearchCommands : ::testing::Test {
  lk::test::ScopedDataHome home{"lk-searchcmd"};
  lk::sync::WorkerPool pool{2};
  std::shared_ptr<AppState> state = create_app_state();
  std::unique_ptr<Dispatcher> d;

  void SetUp() override {
    d = std::make_unique<Dispatcher>(state, std::make_shared<HeadlessHost>(), pool);
    register_all_commands(*d);
  }
  // Lets work still queued after the last reply finish while the fixture's members are alive.
  void TearDown() override { pool.wait_idle(); }

  Reply call(std::string name, std::string args) {
    // Shared with the callback, because get() can return while the worker is still inside
    // set_value(); a promise on this stack could be gone by then.
    auto done = std::make_shared<std::promise<Reply>>();
    auto fut = done->get_future();
    EXPECT_TRUE(d->invoke(Request{std::move(name), "main", json::parse(args), false},
                          [done](const Reply& r) { done->set_value(r); }));
    return fut.get();
  }
};

// Items differ only in what is passed in. File name, size, dimensions, frames and length are the
// same, so items count as duplicates until a test changes one. The texts go in unescaped and must
// hold no quotes; tags is a finished JSON array.
std::string item(const char* id, const char* path, const char* title, const char* tags, int usage) {
  return std::string(R"({"id":")") + id + R"(","file_path":")" + path + R"(","file_name":"f.gif","file_size":10,)" +
         R"("date_added":"2024-01-02T03:04:05Z","title":")" + title + R"(","tags":)" + tags +
         R"(,"usage_count":)" + std::to_string(usage) + R"(,"width":10,"height":10,"frame_count":3,"duration_ms":300})";
}

}  // namespace

TEST_F(SearchCommands, WorkOnTheLibraryInMemory) {
  // Right after start the library is empty.
  EXPECT_EQ(call("search", R"({"query":"","sort":"NameAscending"})").body, "[]");

  // Dog has more uses than Cat but comes later by name, so the order of the result shows which
  // sort was applied.
  const std::string gifs = "[" + item("11111111-1111-4111-8111-111111111111", "/g/a.gif", "Cat", R"(["funny","cats"])", 1) +
                           "," + item("22222222-2222-4222-8222-222222222222", "/g/b.gif", "Dog", R"(["Funny"])", 5) + "]";
  const std::string snapshot = R"({"version":"V2","indexed_folders":[],"gifs":)" + gifs +
                               R"(,"sort_preference":"NameAscending","autoplay_enabled":true,"query":"","filter_mode":"All"})";
  ASSERT_TRUE(call("save_snapshot", R"({"snapshot":)" + snapshot + "}").ok);

  // The sort is given here in its object form, the variant's name with null. The tag is matched
  // without regard to case: "Funny" finds the item tagged "funny" too.
  Reply r = call("search", R"({"query":"TAG:Funny","sort":{"UsageCountDescending":null}})");
  ASSERT_TRUE(r.ok) << r.body;
  auto found = json::parse(r.body).as_array();
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].find("title")->as_string(), "Dog");

  r = call("search", R"({"query":"","sort":"Name"})");
  EXPECT_EQ(r.body,
            "invalid args `sort` for command `search`: unknown variant `Name`, expected one of "
            "`DateAddedDescending`, `NameAscending`, `UsageCountDescending`");

  EXPECT_TRUE(call("get_tag_suggestions", R"({"prefix":"fu"})").ok);
  EXPECT_TRUE(call("normalize_tags", R"({"tags":["  A ","a"]})").ok);

  // The two items share dimensions, frames, length, size and type.
  r = call("find_duplicates", R"({"rules":{}})");
  ASSERT_TRUE(r.ok) << r.body;
  auto groups = json::parse(r.body).as_array();
  // An empty rules object means the default rules, not a search without any.
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].find("items")->as_array().size(), 2u);
  EXPECT_EQ(call("find_duplicates", R"({"rules":5})").body,
            "invalid args `rules` for command `find_duplicates`: invalid type: integer `5`, expected struct DuplicateRules");
  // With these five rules off no groups come back, although both items are named f.gif:
  // similar_file_name is not on unless asked for.
  EXPECT_EQ(call("find_duplicate_group_ids", R"({"rules":{"same_frames":false,"same_dimensions":false,)"
                                             R"("same_length":false,"same_file_size":false,"same_file_type":false}})")
                .body,
            "[]");
}

// find_duplicates keeps what it compares between calls; every change of the
// library in between is in the next reply, whether made by a command or in
// place, whether it changes what the rules compare (the groups) or only
// what the reply shows. A settings save between calls changes nothing.
TEST_F(SearchCommands, DuplicatesFollowEveryChangeOfTheLibrary) {
  const std::string gifs = "[" + item("11111111-1111-4111-8111-111111111111", "/g/a.gif", "A", "[]", 0) + "," +
                           item("22222222-2222-4222-8222-222222222222", "/g/b.gif", "B", "[]", 0) + "," +
                           item("33333333-3333-4333-8333-333333333333", "/g/c.gif", "C", "[]", 0) + "]";
  ASSERT_TRUE(call("save_snapshot", R"({"snapshot":{"version":"V2","indexed_folders":[],"gifs":)" + gifs +
                                        R"(,"sort_preference":"NameAscending","autoplay_enabled":true,"query":"","filter_mode":"All"}})")
                  .ok);
  {
    // A size of 11 against 10 keeps C out of the default group. The block ends the lock before the
    // next command.
    auto library = state->library.lock();
    library->gifs[2].file_size = 11;
  }
  const std::string defaults = R"({"rules":{}})";
  // Compares nothing but the file name, so C belongs to this group in spite of its size.
  const std::string names = R"({"rules":{"similar_file_name":true,"same_frames":false,"same_dimensions":false,)"
                            R"("same_length":false,"same_file_size":false,"same_file_type":false}})";
  // The group ids alone follow every change too: each the member ids of
  // the full reply's group, in its order.
  auto titles = [&](const std::string& rules) {
    const Reply r = call("find_duplicates", rules);
    EXPECT_TRUE(r.ok) << r.body;
    std::vector<std::vector<std::string>> out;
    std::vector<std::string> ids;
    const json::Value groups = json::parse(r.body);
    for (const auto& g : groups.as_array()) {
      out.emplace_back();
      std::string members;
      for (const auto& i : g.find("items")->as_array()) {
        out.back().push_back(i.find("title")->as_string());
        // Builds the expected group id: the member ids in reply order, joined by ":".
        members += (members.empty() ? "" : ":") + i.find("id")->as_string();
      }
      EXPECT_EQ(g.find("id")->as_string(), members);
      ids.push_back(members);
    }
    const Reply by_ids = call("find_duplicate_group_ids", rules);
    EXPECT_TRUE(by_ids.ok) << by_ids.body;
    std::vector<std::string> group_ids;
    const json::Value id_list = json::parse(by_ids.body);
    for (const auto& g : id_list.as_array()) group_ids.push_back(g.as_string());
    EXPECT_EQ(group_ids, ids);
    return out;
  };
  using Groups = std::vector<std::vector<std::string>>;
  EXPECT_EQ(titles(defaults), (Groups{{"A", "B"}}));
  EXPECT_EQ(titles(names), (Groups{{"A", "B", "C"}}));  // all named f.gif

  ASSERT_TRUE(call("update_app_settings", R"({"settings":{"language":"sv"}})").ok);
  EXPECT_EQ(titles(defaults), (Groups{{"A", "B"}}));

  // The edits add up, each working on the library the one before left. The first gives C its size
  // of 10 back; after the swap the list is B, A2, C, so the last edit removes C.
  const std::vector<std::pair<const char*, std::function<void(lk::store::GifLibrarySnapshot&)>>> edits = {
      {"what the rules compare", [](auto& l) { l.gifs[2].file_size = 10; }},
      {"what the reply shows", [](auto& l) { l.gifs[0].title = "A2"; }},
      {"the names", [](auto& l) { l.gifs[1].file_name = "other.gif"; }},
      {"the order", [](auto& l) { std::swap(l.gifs[0], l.gifs[1]); }},
      {"the list", [](auto& l) { l.gifs.pop_back(); }},
  };
  // Members by name, then path.
  const std::vector<Groups> expected = {
      {{"A", "B", "C"}}, {{"A2", "B", "C"}}, {{"A2", "C", "B"}}, {{"A2", "C", "B"}}, {{"A2", "B"}}};
  // Renaming B to other.gif leaves A2 and C as the only pair by name. Once C is removed no two
  // names are alike, so the last entry is empty.
  const std::vector<Groups> expected_names = {{{"A", "B", "C"}}, {{"A2", "B", "C"}}, {{"A2", "C"}}, {{"A2", "C"}}, {}};
  for (std::size_t k = 0; k < edits.size(); ++k) {
    SCOPED_TRACE(edits[k].first);
    // The lock is a temporary that ends with this statement, so titles() can call commands right
    // after it.
    edits[k].second(*state->library.lock());
    // Both sets of rules are asked after every edit, so a comparison kept for one set must not
    // answer for the other.
    EXPECT_EQ(titles(defaults), expected[k]);
    EXPECT_EQ(titles(names), expected_names[k]);
  }
}
