/*
 * Builds library items and runs the pass that fills in unindexed ones, reporting progress as JSON
 * events. The pass copies the unindexed items out, makes sure the preview folder exists and hands
 * the paths to FileWorkAhead, whose workers fill one slot per file. The calling thread then takes
 * the slots in order, which is when previews are published, and merges the results back into the
 * full list by item id. Paths, slots and flags have to be set up before the workers start, and
 * takes must follow the list order, since repeated paths and the clean-up at the end rely on it.
 */
#include "agents/indexer/core/indexing.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "agents/store/file_io.hpp"
#include "agents/store/paths.hpp"
#include "base/log.hpp"
#include "base/os_error.hpp"
#include "sync/ordered_work.hpp"

namespace lk::indexer {

namespace {
void log(const std::string& text) { lk::log::info("IndexerAgent", text); }
}  // namespace

// The pointer is never read; its type alone selects this overload for IndexingProgress.
const json::Record<IndexingProgress>& json_record(const IndexingProgress*) {
  using R = IndexingProgress;
  static const json::Record<R> r = std::move(json::Record<R>("IndexingProgress")
                                                 .required("current_count", &R::current_count)
                                                 .required("total_count", &R::total_count)
                                                 .required("current_folder", &R::current_folder)
                                                 .optional("current_file", &R::current_file, json::Unset::Null,
                                                           json::InArray::Required));
  return r;
}

ProgressEmitter progress_emitter(EventSender send) {
  return [send = std::move(send)](const char* event, const IndexingProgress& p) {
    send(event, json::to_compact(p));  // a failed send is ignored
  };
}

std::int64_t stored_size(std::uint64_t size) {
  // Larger sizes are clamped, as a plain cast would turn 2^63 into a negative number; here it
  // becomes 2^63 - 1.
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(size > kMax ? kMax : size);
}

store::GifItem new_unindexed_gif_item(std::string file_path, std::string file_name, std::uint64_t file_size,
                                      std::string title) {
  store::GifItem item;
  item.id = json::Uuid::random();
  // The type has to be read from the name before the name is moved into the item below.
  item.file_type = media::file_type_from_name(file_name);
  item.file_path = std::move(file_path);
  item.file_name = std::move(file_name);
  item.file_size = stored_size(file_size);
  item.date_added = json::DateTime::now();
  item.title = std::move(title);
  item.indexed = false;
  return item;
}

store::GifItem new_indexed_gif_item(std::string file_path, std::string file_name, std::uint64_t file_size,
                                    std::string title, const media::MediaMetadata& metadata) {
  store::GifItem item = new_unindexed_gif_item(std::move(file_path), std::move(file_name), file_size, std::move(title));
  item.width = metadata.width;
  item.height = metadata.height;
  item.frame_count = metadata.frame_count;
  item.duration_ms = metadata.duration_ms;
  item.indexed = true;
  return item;
}

// Returns copies in list order; a copy's position here is also the index its file has in
// FileWorkAhead.
std::vector<store::GifItem> collect_unindexed_items(const std::vector<store::GifItem>& items) {
  std::vector<store::GifItem> out;
  for (const auto& i : items)
    if (!i.indexed) out.push_back(i);
  return out;
}

lk::Result<std::string> ensure_preview_dir() {
  LK_TRY_ASSIGN(dir, store::preview_dir(store::kAppFolder));
  // Something other than a folder where the previews belong (a file, a
  // pipe, a link to nothing) is put aside, as the unreadable library file
  // is, and the folder made anew: previews can all be made again, so no
  // pass has to fail for it.
  struct stat link {}, target {};
  // lstat looks at the entry itself and stat at what it leads to. With nothing there lstat fails
  // and the step is skipped; a link to a folder passes both tests and stays; a link to nothing
  // passes lstat but fails stat, so it is moved. The mode is read only after stat has succeeded.
  if (::lstat(dir.c_str(), &link) == 0 && (::stat(dir.c_str(), &target) != 0 || !S_ISDIR(target.st_mode))) {
    auto aside = store::move_aside_as_corrupt(dir);
    if (!aside) return lk::fail("Failed to move the previews entry aside: " + aside.error());
    if (*aside) log("Moved a previews entry that is no folder aside to: " + (*aside)->native());
  }
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // An existing folder makes create_directories return false without an error, so the error code
  // decides, not the return value.
  if (ec) return lk::fail(os_error_text(ec.value()));
  return lk::Result<std::string>::success(dir.native());
}

namespace {
constexpr std::size_t kAheadPerThread = 16;
}  // namespace

struct FileWorkAhead::Impl {
  struct Slot {
    media::MediaMetadata metadata;
    media::StagedPreview staged;
  };

  std::vector<std::string> paths;
  std::string folder;
  Options options;
  std::vector<Slot> slots;
  // A file whose path came earlier in the run finds the preview the earlier
  // one made, so it is only done in its turn.
  std::vector<bool> in_turn;
  // One past the last file taken, so slots from here on still own their staged previews.
  std::size_t taken = 0;
  bool wrote = false;
  std::unique_ptr<sync::OrderedWork> work;

  // Touches slot i and otherwise only reads shared fields, so calls for different files can
  // overlap without a lock.
  void prepare(std::size_t i) {
    Slot& s = slots[i];
    if (options.metadata) s.metadata = media::extract_media_metadata(paths[i]);
    s.staged = media::stage_preview(paths[i], folder, options.transparency);
  }
};

FileWorkAhead::FileWorkAhead(std::vector<std::string> paths, std::string preview_folder, CancelFlag cancel,
                             Options options)
    : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  m.paths = std::move(paths);
  m.folder = std::move(preview_folder);
  m.options = options;
  // Sized once, before the work starts: workers hold references into the slots, which a later
  // resize would invalidate.
  m.slots.resize(m.paths.size());
  m.in_turn.assign(m.paths.size(), false);
  std::unordered_set<std::string_view> seen;
  seen.reserve(m.paths.size());
  // The insert fails for a path already seen: a, b, a gives false, false, true. The views point
  // into m.paths, which must stay unchanged meanwhile.
  for (std::size_t i = 0; i < m.paths.size(); ++i) m.in_turn[i] = !seen.insert(m.paths[i]).second;
  sync::OrderedWork::Options o;
  o.halt = [cancel = std::move(cancel)] { return is_cancelled(cancel); };
  // One large file (a long animation whose frames are all counted) holds
  // the run at its turn while the others wait to be taken: the window must
  // hold what the threads do meanwhile, or they stand idle behind it. Each
  // file done ahead holds no more than its results and its staged preview.
  o.ahead = kAheadPerThread * std::max(1u, std::thread::hardware_concurrency());
  m.work = std::make_unique<sync::OrderedWork>(
      m.paths.size(),
      [&m](std::size_t i) {
        if (!m.in_turn[i]) m.prepare(i);
      },
      std::move(o));
}

FileWorkAhead::~FileWorkAhead() {
  Impl& m = *impl_;
  // Stopping comes first because the loop below discards slots that a worker could otherwise still
  // be filling.
  m.work->stop();
  for (std::size_t i = m.taken; i < m.slots.size(); ++i) media::discard_staged(m.slots[i].staged);
  if (m.wrote) media::sync_preview_folder(m.folder);
}

FileWorkAhead::Done FileWorkAhead::take(std::size_t i) {
  Impl& m = *impl_;
  m.work->await(i);
  // A repeated path is prepared here on the calling thread, after the earlier take has published
  // the preview it should find.
  if (m.in_turn[i]) m.prepare(i);
  // Moved on before publishing, so the destructor no longer discards this slot's preview.
  m.taken = i + 1;
  Impl::Slot& s = m.slots[i];
  Done d{s.metadata, media::publish_preview(s.staged), s.staged.has_transparency};
  m.wrote = m.wrote || s.staged.wrote;
  return d;
}

lk::Result<std::vector<store::GifItem>> index_items_with_progress(const CancelFlag& cancel,
                                                                  const std::vector<store::GifItem>& items,
                                                                  const ProgressEmitter& emit) {
  const auto pending = collect_unindexed_items(items);
  const auto n = static_cast<std::uint32_t>(pending.size());
  if (n == 0) {
    log("No unindexed files to process");
    // Returns before the preview folder is touched or an event is sent.
    return lk::Result<std::vector<store::GifItem>>::success(items);
  }
  log("Indexing " + std::to_string(n) + " unindexed files");
  auto dir = ensure_preview_dir();
  if (!dir) return lk::fail(dir.error());
  emit("indexing_progress", IndexingProgress{0, n, "", std::nullopt});

  std::unordered_map<std::string, store::GifItem> updated;  // by id text
  std::uint32_t processed = 0;
  {
    std::vector<std::string> paths;
    paths.reserve(pending.size());
    for (const auto& item : pending) paths.push_back(item.file_path);
    // Lives until the end of this block, so leftover previews are discarded and the folder is
    // synced before indexing_complete goes out, also after a cancel.
    FileWorkAhead ahead(std::move(paths), *dir, cancel, {});
    for (const auto& item : pending) {
      if (is_cancelled(cancel)) {
        log("Indexing cancelled at " + std::to_string(processed) + "/" + std::to_string(n));
        break;
      }
      // The event counts from 1 and take from 0: the first file is announced as 1 of n and fetched
      // with take(0).
      emit("indexing_progress", IndexingProgress{processed + 1, n, "", item.file_path});
      run_test_hook("index", item.file_path);
      auto both = ahead.take(processed++);
      const auto& meta = both.metadata;
      std::optional<std::string> preview;
      if (both.preview) {
        log("Generated preview for " + item.file_name + ": " + *both.preview);
        preview = std::move(both.preview).value();
      } else {
        // A failed preview does not end the pass: the item is still marked indexed, with no
        // preview path, so collect_unindexed_items will not pick it up again.
        log("Failed to generate preview for " + item.file_name + ": " + both.preview.error());
      }
      store::GifItem u = item;
      u.width = meta.width;
      u.height = meta.height;
      u.frame_count = meta.frame_count;
      u.duration_ms = meta.duration_ms;
      u.preview_path = std::move(preview);
      u.has_transparency = both.has_transparency;
      u.indexed = true;
      // The key text is built before the call, while the item is moved from only inside it, so the
      // id is still intact when read.
      updated.insert_or_assign(u.id.to_string(), std::move(u));
    }
  }
  // Sent after a cancel too, with the count reached: stopping before the fourth of ten files
  // reports 3 of 10.
  emit("indexing_complete", IndexingProgress{processed, n, "", std::nullopt});

  std::vector<store::GifItem> out;
  out.reserve(items.size());
  // Keeps the length and order of the input; items not reached before a cancel are copied
  // unchanged and stay unindexed for a later pass.
  for (const auto& i : items) {
    auto it = updated.find(i.id.to_string());
    out.push_back(it == updated.end() ? i : it->second);
  }
  return lk::Result<std::vector<store::GifItem>>::success(std::move(out));
}

}  // namespace lk::indexer
