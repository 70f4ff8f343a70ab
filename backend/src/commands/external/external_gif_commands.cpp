// copy_external_to_clipboard and import_external_gif: a provider's GIF
// downloaded, then put on the clipboard as a file, or stored in the imports
// folder, indexed, added to the library and saved. download_external_gif
// fetches an import's GIF ahead, where the page can watch and cancel it, so
// that several download side by side while the imports that take their
// bytes run one after another with the page's saves.
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "agents/clipboard/clipboard_agent.hpp"
#include "agents/external_api/download.hpp"
#include "agents/external_api/downloads.hpp"
#include "agents/external_api/external_files.hpp"
#include "agents/external_api/records.hpp"
#include "agents/indexer/core/indexing.hpp"
#include "agents/store/records/external_gif_item.hpp"
#include "agents/store/records/gif_item.hpp"
#include "agents/store/store_agent.hpp"
#include "base/log.hpp"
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

constexpr const char* kProgressEvent = "external_download_progress";

std::string item_key(const ExternalGifItem& item) { return external::download_key(item.provider, item.external_id); }

// The download of one item: stopped by its slot's cancel (when it has a
// slot).
Result<std::string> fetch(const external::Downloads::Slot* slot, const std::string& url,
                          external::DownloadOptions options = external::DownloadOptions::from_config()) {
  options.cancel = slot ? slot->cancel_flag() : nullptr;
  return external::download_external_gif(url, options);
}

// Fetches the item's GIF and keeps it for its import (`downloaded`): one
// download per item at a time; `cancel_external_download` stops it.
Reply download_external_gif(Call& c) {
  const auto item = c.arg<ExternalGifItem>("item");
  AppState& st = c.state();
  if (auto refused = refuse_library_write(st); !refused) return Reply::error(refused.error());
  const std::string key = item_key(item);
  auto slot = st.downloads->start(key);
  if (!slot) return Reply::error(std::string(external::kAlreadyDownloading));
  // Its progress goes to the pages, by the item's key.
  auto options = external::DownloadOptions::from_config();
  options.on_progress = [send = c.host().event_sender(), key](std::uint64_t received,
                                                              std::optional<std::uint64_t> total) {
    send(kProgressEvent, json::to_compact(external::DownloadProgress{key, received, total}));
  };
  auto bytes = fetch(&*slot, item.gif_url, std::move(options));
  if (!bytes) return Reply::error(lk::log::redact(bytes.error()));
  slot->keep(std::move(bytes).value());
  return Reply::null();
}

// Stops the item's download or import, or drops its finished download;
// replies whether there was one. An import past its save is not undone.
Reply cancel_external_download(Call& c) {
  const auto item = c.arg<ExternalGifItem>("item");
  return Reply::of(c.state().downloads->cancel(item_key(item)));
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
  const bool downloaded = c.optional_arg<bool>("downloaded").value_or(false);
  AppState& st = c.state();
  if (auto refused = refuse_library_write(st); !refused) return Reply::error(refused.error());

  // The item's slot until the end, so that a cancel is honoured until the
  // item is in the library. An import that downloads for itself takes the
  // slot when it is free; one beside it goes on without (two imports of one
  // item at once make two items).
  std::optional<external::Downloads::Slot> slot;
  std::optional<std::string> bytes;
  if (downloaded) {
    auto taken = st.downloads->take(item_key(item));
    if (!taken) return Reply::error(std::string(external::kNoFinishedDownload));
    slot.emplace(std::move(taken->slot));
    bytes = std::move(taken->bytes);
  } else {
    if (auto started = st.downloads->start(item_key(item))) slot.emplace(std::move(*started));
    auto fetched = fetch(slot ? &*slot : nullptr, item.gif_url);
    if (!fetched) return Reply::error(std::move(fetched).error());
    bytes = std::move(fetched).value();
  }
  auto cancelled = [&] { return slot && slot->cancelled(); };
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
  if (cancelled()) return Reply::error(std::string(external::kDownloadCancelled));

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
    // Cancelled until now: the file and its preview go, nothing is added.
    if (cancelled()) return Reply::error(std::string(external::kDownloadCancelled));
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
  d.add("download_external_gif", Mode::Async, download_external_gif);
  d.add("cancel_external_download", Mode::Async, cancel_external_download);
}

}  // namespace lk::commands
