#include "commands/desktop/desktop_commands.hpp"

#include <unordered_set>
#include <vector>

#include "agents/clipboard/clipboard_agent.hpp"
#include "agents/store/records/gif_item.hpp"
#include "agents/store/store_agent.hpp"
#include "agents/updater/build_info.hpp"
#include "commands/dispatch/dispatcher.hpp"
#include "commands/state/app_state.hpp"
#include "platform/desktop/autostart.hpp"
#include "platform/desktop/file_manager.hpp"

namespace lk::commands {

namespace {

using store::GifItem;

// Sets the count on the first stored item with this id, if there is one.
void store_usage_count(store::GifLibrarySnapshot& library, const json::Uuid& id, std::int32_t count) {
  for (GifItem& g : library.gifs) {
    if (g.id == id) {
      g.usage_count = count;
      return;
    }
  }
}

// Saves the library under the store agent's lock, then lets go of the store
// agent, the library and the clipboard agent, the reverse of the order they
// were taken in, before the reply is made.
Status save_then_release(AppState& st, sync::Shared<store::GifLibrarySnapshot>::Guard& library,
                         sync::Shared<clipboard::ClipboardAgent>::Guard& clip) {
  auto agent = st.store_agent.lock();
  Status saved = store::save_snapshot_file(*agent, *library);
  agent.release();
  library.release();
  clip.release();
  return saved;
}

// Lock order: clipboard agent, library, store agent, all held until the
// save has ended, so two copies never interleave their counts.
Reply copy_to_clipboard(Call& c) {
  GifItem item = c.arg<GifItem>("item");
  AppState& st = c.state();
  if (auto refused = refuse_library_write(st); !refused) return Reply::error(refused.error());
  auto clip = st.clipboard_agent.lock();
  if (auto e = clipboard::copy_file_to_clipboard(clip->size_limit(), item.file_path)) {
    return Reply::error(e->display());
  }
  item.usage_count = store::raised_usage_count(item.usage_count);
  auto library = st.library.lock();
  store_usage_count(*library, item.id, item.usage_count);
  if (auto saved = save_then_release(st, library, clip); !saved) return Reply::error(saved.error());
  return Reply::json(store::gif_item_reply_json(std::move(item)));
}

Reply copy_multiple_to_clipboard(Call& c) {
  std::vector<GifItem> items = c.arg<std::vector<GifItem>>("items");
  if (items.empty()) return Reply::json("[]");
  AppState& st = c.state();
  if (auto refused = refuse_library_write(st); !refused) return Reply::error(refused.error());
  auto clip = st.clipboard_agent.lock();
  std::vector<clipboard::CopyCandidate> candidates;
  candidates.reserve(items.size());
  for (const GifItem& g : items) candidates.push_back({g.id.to_string(), g.file_path});
  clipboard::CopyFilesResult copied = clipboard::copy_files_to_clipboard(clip->size_limit(), candidates);
  if (copied.error) return Reply::error(copied.error->display());

  // Membership goes by id: an item sharing its id with a copied one counts.
  const std::unordered_set<std::string> ids(copied.ids.begin(), copied.ids.end());
  std::vector<GifItem> replied;
  auto library = st.library.lock();
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!ids.count(candidates[i].id)) continue;
    GifItem& g = items[i];
    g.usage_count = store::raised_usage_count(g.usage_count);
    store_usage_count(*library, g.id, g.usage_count);
    replied.push_back(std::move(g));
  }
  if (auto saved = save_then_release(st, library, clip); !saved) return Reply::error(saved.error());
  return Reply::of(replied);
}

Reply open_folder(Call& c) { return Reply::from(desktop::open_folder(c.arg<std::string>("folderPath"))); }

Reply show_in_finder(Call& c) { return Reply::from(desktop::show_in_folder(c.arg<std::string>("filePath"))); }

// Runs where the request was delivered, the desktop's main thread, which
// must not wait: the path is checked there at once, and the file manager
// (or the application started for the folder) is waited for on the worker
// pool, whose outcome is the reply.
Reply reveal_in_folder(Call& c) {
  std::string path = c.arg<std::string>("filePath");
  if (auto checked = desktop::check_revealable(path); !checked) return Reply::error(checked.error());
  return c.finish_on_pool([path = std::move(path)] { return Reply::from(desktop::reveal_in_explorer(path)); });
}

// Launch at login: puts this program's autostart entry in place or takes it
// away; the page calls it when the setting changes and once after start, so
// the entry follows the stored setting (and a moved program). The packaged
// program is started by its name on PATH, which a later package keeps
// wherever it puts the program. Replies with whether the entry is now in
// place.
Reply set_autostart_enabled(Call& c) {
  const bool enabled = c.arg<bool>("enabled");
  std::string program;
  if (enabled) {
    auto self = desktop::current_program_path();
    if (!self.ok()) return Reply::error("Failed to write autostart entry: " + self.error());
    program = self.value();
    if (updater::this_build(program).installer_kind == "deb") program = updater::packaged_command_name();
  }
  if (auto s = desktop::set_autostart_entry(enabled, program); !s.ok()) return Reply::error(s.error());
  return Reply::json(desktop::autostart_entry_exists() ? "true" : "false");
}

}  // namespace

void register_desktop_commands(Dispatcher& d) {
  d.add("copy_multiple_to_clipboard", Mode::Async, copy_multiple_to_clipboard, kLibraryArguments);
  d.add("copy_to_clipboard", Mode::Async, copy_to_clipboard);
  d.add("open_folder", Mode::Async, open_folder);
  d.add("show_in_finder", Mode::Async, show_in_finder);
  d.add("reveal_in_folder", Mode::Sync, reveal_in_folder);
  d.add("set_autostart_enabled", Mode::Async, set_autostart_enabled);
}

}  // namespace lk::commands
