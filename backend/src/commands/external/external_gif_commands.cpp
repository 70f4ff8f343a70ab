// copy_external_to_clipboard and import_external_gif: a provider's GIF
// downloaded, then put on the clipboard as a file, or stored in the imports
// folder, indexed, added to the library and saved.
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "agents/clipboard/clipboard_agent.hpp"
#include "agents/external_api/download.hpp"
#include "agents/external_api/external_files.hpp"
#include "agents/indexer/core/indexing.hpp"
#include "agents/store/records/external_gif_item.hpp"
#include "agents/store/records/gif_item.hpp"
#include "agents/store/store_agent.hpp"
#include "commands/dispatch/dispatcher.hpp"
#include "commands/dispatch/host.hpp"
#include "commands/external/external_commands.hpp"
#include "commands/state/app_state.hpp"

namespace lk::commands {
namespace {

namespace fs = std::filesystem;
using store::ExternalGifItem;
using store::GifItem;

// Takes only the clipboard lock, and only once the file is written: a slow
// download blocks no other command.
Reply copy_external_to_clipboard(Call& c) {
  const auto item = c.arg<ExternalGifItem>("item");
  auto bytes = external::download_external_gif(item.gif_url);
  if (!bytes) return Reply::error(std::move(bytes).error());
  auto copy = external::write_clipboard_copy(external::clipboard_copy_name(item.provider, item.external_id), *bytes);
  if (!copy) return Reply::error(std::move(copy).error());
  std::string().swap(*bytes);  // the memory goes before the clipboard reads the file again

  auto clip = c.state().clipboard_agent.lock();
  // Refused before it takes the final name, so that an earlier copy of the
  // same item that the clipboard still offers stays where it is.
  if (const auto& limit = clip->max_file_size; limit && copy->size() > *limit) {
    return Reply::error(clipboard::ClipboardError::too_large(static_cast<std::int64_t>(copy->size()),
                                                             static_cast<std::int64_t>(*limit))
                            .display());
  }
  if (auto published = copy->publish(); !published) return Reply::error(published.error());
  if (auto e = clipboard::copy_file_to_clipboard(clip->size_limit(), copy->final_path().native())) {
    copy->withdraw();
    return Reply::error(e->display());
  }
  return Reply::null();
}

// The stored file and its preview, removed unless the item made it into
// the saved library.
class ImportedFiles {
 public:
  explicit ImportedFiles(fs::path file) : file_(std::move(file)) {}
  ImportedFiles(const ImportedFiles&) = delete;
  ImportedFiles& operator=(const ImportedFiles&) = delete;
  ~ImportedFiles() {
    if (kept_) return;
    std::error_code ec;
    fs::remove(file_, ec);
    if (preview_) fs::remove(*preview_, ec);
  }
  void preview(const std::optional<std::string>& path) {
    if (path) preview_ = fs::path(*path);
  }
  void keep() { kept_ = true; }

 private:
  fs::path file_;
  std::optional<fs::path> preview_;
  bool kept_ = false;
};

// Lock order: indexer agent (for the flag only), clipboard agent (only to
// copy), then library and store agent together for the insertion and its
// save. No lock is held during the download, the write or the indexing.
Reply import_external_gif(Call& c) {
  const auto item = c.arg<ExternalGifItem>("item");
  const bool copy_after_import = c.arg<bool>("copyAfterImport");
  const auto content_type = c.optional_arg<std::string>("contentType");
  AppState& st = c.state();
  if (auto refused = refuse_library_write(st); !refused) return Reply::error(refused.error());

  auto bytes = external::download_external_gif(item.gif_url);
  if (!bytes) return Reply::error(std::move(bytes).error());
  auto folder = external::ensure_imports_folder();
  if (!folder) return Reply::error(std::move(folder).error());
  // A WebP file keeps its own extension: the indexer reads a file by it.
  const bool webp = external::downloaded_kind(*bytes) == external::DownloadedKind::Webp;
  auto stored = external::store_import_file(*folder, external::import_base_name(item.provider, item.external_id),
                                            webp ? ".webp" : ".gif", *bytes);
  if (!stored) return Reply::error(std::move(stored).error());
  ImportedFiles files(stored->path);
  const std::uint64_t size = bytes->size();
  std::string().swap(*bytes);  // not held through the indexing

  GifItem gif = indexer::new_unindexed_gif_item(stored->path.native(), stored->file_name, size, item.title);
  gif.tags = external::import_tags(item.tags);
  gif.is_sticker = external::is_sticker_content_type(content_type);

  indexer::CancelFlag cancel;
  {
    auto agent = st.indexer_agent.lock();
    cancel = agent->cancel_flag();  // a cancel already in force holds for this pass too
  }
  auto indexed =
      indexer::index_items_with_progress(cancel, {gif}, indexer::progress_emitter(c.host().event_sender()));
  if (!indexed) return Reply::error(std::move(indexed).error());
  gif = std::move(indexed->front());
  files.preview(gif.preview_path);

  if (copy_after_import) {
    auto clip = st.clipboard_agent.lock();
    if (auto e = clipboard::copy_file_to_clipboard(clip->size_limit(), gif.file_path))
      return Reply::error(e->display());
    gif.usage_count = store::raised_usage_count(gif.usage_count);
  }

  {
    // The item enters the library only with a save that holds it, so memory,
    // file and page never disagree about it.
    auto library = st.library.lock();
    auto agent = st.store_agent.lock();
    library->gifs.push_back(store::clone_gif_item(gif));
    if (auto saved = store::save_snapshot_file(*agent, *library); !saved) {
      library->gifs.pop_back();
      return Reply::error(saved.error());
    }
  }
  files.keep();
  return Reply::json(store::gif_item_reply_json(std::move(gif)));
}

}  // namespace

void register_external_gif_commands(Dispatcher& d) {
  d.add("copy_external_to_clipboard", Mode::Async, copy_external_to_clipboard);
  d.add("import_external_gif", Mode::Async, import_external_gif);
}

}  // namespace lk::commands
