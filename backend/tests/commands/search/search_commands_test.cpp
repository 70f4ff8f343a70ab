#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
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

struct SearchCommands : ::testing::Test {
  lk::test::ScopedDataHome home{"lk-searchcmd"};
  lk::sync::WorkerPool pool{2};
  std::unique_ptr<Dispatcher> d;

  void SetUp() override {
    d = std::make_unique<Dispatcher>(create_app_state(), std::make_shared<HeadlessHost>(), pool);
    register_all_commands(*d);
  }
  void TearDown() override { pool.wait_idle(); }

  Reply call(std::string name, std::string args) {
    auto done = std::make_shared<std::promise<Reply>>();
    auto fut = done->get_future();
    EXPECT_TRUE(d->invoke(Request{std::move(name), "main", json::parse(args), false},
                          [done](const Reply& r) { done->set_value(r); }));
    return fut.get();
  }
};

std::string item(const char* id, const char* path, const char* title, const char* tags, int usage) {
  return std::string(R"({"id":")") + id + R"(","file_path":")" + path + R"(","file_name":"f.gif","file_size":10,)" +
         R"("date_added":"2024-01-02T03:04:05Z","title":")" + title + R"(","tags":)" + tags +
         R"(,"usage_count":)" + std::to_string(usage) + R"(,"width":10,"height":10,"frame_count":3,"duration_ms":300})";
}

}  // namespace

TEST_F(SearchCommands, WorkOnTheLibraryInMemory) {
  // Right after start the library is empty.
  EXPECT_EQ(call("search", R"({"query":"","sort":"NameAscending"})").body, "[]");

  const std::string gifs = "[" + item("11111111-1111-4111-8111-111111111111", "/g/a.gif", "Cat", R"(["funny","cats"])", 1) +
                           "," + item("22222222-2222-4222-8222-222222222222", "/g/b.gif", "Dog", R"(["Funny"])", 5) + "]";
  const std::string snapshot = R"({"version":"V2","indexed_folders":[],"gifs":)" + gifs +
                               R"(,"sort_preference":"NameAscending","autoplay_enabled":true,"query":"","filter_mode":"All"})";
  ASSERT_TRUE(call("save_snapshot", R"({"snapshot":)" + snapshot + "}").ok);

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
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].find("items")->as_array().size(), 2u);
  EXPECT_EQ(call("find_duplicates", R"({"rules":5})").body,
            "invalid args `rules` for command `find_duplicates`: invalid type: integer `5`, expected struct DuplicateRules");
}
