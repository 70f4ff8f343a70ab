// Every command that takes a path, given a path text holding a NUL byte:
// the system would take the text up to that byte, and so another file than
// the one named. Each refuses it with its own error and touches nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <string>

#include "agents/store/records/snapshot.hpp"
#include "commands/dispatch/dispatcher.hpp"
#include "commands/dispatch/host.hpp"
#include "commands/registry/registry.hpp"
#include "commands/state/app_state.hpp"
#include "record/json.hpp"
#include "support/temp_dir.hpp"
#include "sync/worker_pool.hpp"

using namespace lk::commands;
namespace fs = std::filesystem;
namespace json = lk::json;
namespace store = lk::store;

namespace {

constexpr const char* kId1 = "11111111-1111-4111-8111-111111111111";
constexpr const char* kId2 = "22222222-2222-4222-8222-222222222222";

struct PathCommands : ::testing::Test {
  lk::test::ScopedDataHome home{"lk-paths"};
  const fs::path& root = home.root();
  std::shared_ptr<AppState> state = create_app_state();
  std::shared_ptr<HeadlessHost> host = std::make_shared<HeadlessHost>();
  std::unique_ptr<lk::sync::WorkerPool> pool = std::make_unique<lk::sync::WorkerPool>(2);
  std::unique_ptr<Dispatcher> d;

  void SetUp() override {
    d = std::make_unique<Dispatcher>(state, host, *pool);
    register_all_commands(*d);
  }
  void TearDown() override { pool->wait_idle(); }

  Reply call(std::string name, std::string args) {
    auto done = std::make_shared<std::promise<Reply>>();
    auto fut = done->get_future();
    if (!d->invoke(Request{std::move(name), "main", std::move(args), false},
                   [done](const Reply& r) { done->set_value(r); }))
      return Reply::error("unknown command");
    return fut.get();
  }
};

std::string quoted(const std::string& text) { return json::to_compact(text); }

std::string item(const char* id, const std::string& path) {
  return R"({"id":")" + std::string(id) + R"(","file_path":)" + quoted(path) +
         R"(,"file_name":"a.gif","file_size":10,"date_added":"2024-01-02T03:04:05Z","title":"a","tags":["kept"],"usage_count":3})";
}

std::string folder(const char* id, const std::string& path) {
  return R"({"id":")" + std::string(id) + R"(","path":)" + quoted(path) + R"(,"date_added":"2024-01-02T03:04:05Z"})";
}

// Everything below `top`: each entry's path and, for files, content.
std::map<std::string, std::string> tree(const fs::path& top) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator(); ++it) {
    const auto kind = static_cast<int>(it->symlink_status().type());
    out[it->path().string()] = it->is_regular_file() ? lk::test::read_file(it->path()) : "<" + std::to_string(kind) + ">";
  }
  return out;
}

}  // namespace

TEST_F(PathCommands, APathHoldingANulByteIsRefusedAndNothingIsTouched) {
  const std::string nul("\0", 1);
  const fs::path gifs = root / "gifs";
  lk::test::write_file(gifs / "a.gif", "GIF89a whatever");
  lk::test::write_file(root / "good.json", R"({"version":"V2","indexed_folders":[],"gifs":[],"sort_preference":"NameAscending","autoplay_enabled":true,"query":"imported","filter_mode":"All"})");
  // Cut at the NUL byte, each path names a file or folder that is there.
  const std::string cut_file = (gifs / "a.gif").string() + nul + ".png";
  const std::string cut_gone = (gifs / "gone.gif").string() + nul + "/x.gif";
  const std::string library = R"({"version":"V2","indexed_folders":[)" + folder(kId1, gifs.string()) +
                              R"(],"gifs":[)" + item(kId1, cut_file) + "," + item(kId2, cut_gone) +
                              R"(],"sort_preference":"NameAscending","autoplay_enabled":true,"query":"mine","filter_mode":"All"})";
  ASSERT_TRUE(call("save_snapshot", R"({"snapshot":)" + library + "}").ok);
  const auto before = tree(root);

  const std::string nul_folder = "[" + folder(kId2, gifs.string() + nul + "/..") + "]";
  struct Case {
    const char* command;
    std::string args;
    bool ok;
    std::string reply;  // the error text, or the reply
  } cases[] = {
      {"export_library", R"({"filePath":)" + quoted((root / "nul").string() + nul + "/etc/x.json") + "}", false,
       "Failed to write file: the path holds a NUL byte"},
      {"import_library", R"({"filePath":)" + quoted((root / "good.json").string() + nul + "/garbage") + R"(,"replace":true})",
       false, "Failed to read file: the path holds a NUL byte"},
      {"open_folder", R"({"folderPath":)" + quoted(gifs.string() + nul + "x") + "}", false,
       "Failed to open folder: the path holds a NUL byte"},
      {"show_in_finder", R"({"filePath":)" + quoted(cut_file) + "}", false, "Failed to open folder: the path holds a NUL byte"},
      {"reveal_in_folder", R"({"filePath":)" + quoted(cut_file) + "}", false,
       "Failed to open in the file manager: the path holds a NUL byte"},
      {"copy_to_clipboard", R"({"item":)" + item(kId1, cut_file) + "}", false, "Read failed: the path holds a NUL byte"},
      {"copy_multiple_to_clipboard", R"({"items":[)" + item(kId1, cut_file) + "]}", false, "File missing: No valid files to copy"},
      {"delete_gif", R"({"item":)" + item(kId1, cut_file) + "}", false, "Failed to move file to trash: the path holds a NUL byte"},
      // The stored paths are the ones used; one of them, cut, names nothing
      // there, and still its item is no deleted one.
      {"delete_duplicate_gifs", R"({"ids":[")" + std::string(kId1) + R"(",")" + kId2 + R"("]})", true,
       R"({"deleted_ids":[],"failures":[{"id":")" + std::string(kId1) +
           R"(","error":"Failed to move file to trash: the path holds a NUL byte"},{"id":")" + kId2 +
           R"(","error":"Failed to move file to trash: the path holds a NUL byte"}]})"},
      // A folder whose text holds one is a folder that cannot be read: it
      // gives no files, and the folder it would be cut to is not walked; as
      // a new library folder it is refused.
      {"scan_folders", R"({"folders":)" + nul_folder + "}", true, "[]"},
      {"scan_new_folders", R"({"newFolders":)" + nul_folder + R"(,"existingItems":[]})", false,
       "Not a library folder: " + gifs.string() + "\\0/..: the path holds a NUL byte"},
      {"has_new_gifs", R"({"folders":)" + nul_folder + R"(,"existingItems":[]})", true, "false"},
  };
  for (const auto& c : cases) {
    Reply r = call(c.command, c.args);
    EXPECT_EQ(r.ok, c.ok) << c.command << ": " << r.body;
    EXPECT_EQ(r.body, c.reply) << c.command;
    EXPECT_EQ(tree(root), before) << c.command;
  }
  // The library is as it was: both items, their tags, the query.
  Reply settings = call("get_app_settings", "{}");
  ASSERT_TRUE(settings.ok);
  const fs::path out = root / "out.json";
  ASSERT_TRUE(call("export_library", R"({"filePath":)" + quoted(out.string()) + "}").ok);
  auto kept = store::parse_snapshot_json(lk::test::read_file(out));
  ASSERT_EQ(kept.gifs.size(), 2u);
  EXPECT_EQ(kept.gifs[0].file_path, cut_file);
  EXPECT_EQ(kept.gifs[1].file_path, cut_gone);
  EXPECT_EQ(kept.query, "mine");
  EXPECT_FALSE(fs::exists(root / "nul"));
}
