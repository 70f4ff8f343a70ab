#include "agents/indexer/core/sync.hpp"

#include <unordered_map>
#include <unordered_set>

#include "agents/indexer/core/indexing.hpp"
#include "agents/indexer/media/media.hpp"
#include "agents/store/paths.hpp"
#include "text/text.hpp"

namespace lk::indexer {

const json::Record<MovedGif>& json_record(const MovedGif*) {
  using R = MovedGif;
  static const json::Record<R> r = std::move(json::Record<R>("MovedGif")
                                                 .required("id", &R::id)
                                                 .required("from_path", &R::from_path)
                                                 .required("to_path", &R::to_path));
  return r;
}

const json::Record<IndexChanges>& json_record(const IndexChanges*) {
  using R = IndexChanges;
  static const json::Record<R> r = std::move(json::Record<R>("IndexChanges")
                                                 .required("added", &R::added)
                                                 .required("removed", &R::removed)
                                                 .required("moved", &R::moved)
                                                 .required("updated", &R::updated));
  return r;
}

const json::Record<IndexSyncResult>& json_record(const IndexSyncResult*) {
  using R = IndexSyncResult;
  static const json::Record<R> r = std::move(
      json::Record<R>("IndexSyncResult").required("items", &R::items).required("changes", &R::changes));
  return r;
}

std::string serialize_moved_gif(const MovedGif& m) { return json::to_compact(m); }
std::string serialize_index_changes(const IndexChanges& c) { return json::to_compact(c); }
std::string serialize_index_sync_result(const IndexSyncResult& r) { return json::to_compact(r); }

std::string move_key(std::string_view file_name, std::int64_t file_size) {
  std::string key = text::to_lower(file_name);
  key.push_back('|');
  key.append(std::to_string(file_size));
  return key;
}

IndexSyncResult sync_folder_items(const std::vector<store::GifItem>& existing,
                                  const std::vector<ScannedFileWithPreview>& scanned) {
  std::unordered_set<std::string_view> scanned_paths;
  scanned_paths.reserve(scanned.size());
  for (const auto& s : scanned) scanned_paths.insert(s.file.file_path);

  // The later of two items with one path is the one found.
  std::unordered_map<std::string_view, std::size_t> by_path;
  by_path.reserve(existing.size());
  for (std::size_t i = 0; i < existing.size(); ++i) by_path.insert_or_assign(existing[i].file_path, i);

  IndexSyncResult out;
  auto& items = out.items;
  auto& ch = out.changes;
  items.reserve(scanned.size());
  std::unordered_map<std::string, std::vector<std::size_t>> new_by_key;

  for (const auto& rec : scanned) {
    const ScannedFile& f = rec.file;
    const auto size = stored_size(f.file_size);
    auto known = by_path.find(f.file_path);
    if (known != by_path.end()) {
      store::GifItem item = existing[known->second];
      const bool changed = item.file_name != f.file_name || item.file_size != size;
      item.file_name = f.file_name;
      item.file_size = size;
      item.file_type = f.file_type;
      if (!item.width || !item.height) {
        item.width = f.width;
        item.height = f.height;
        item.frame_count = f.frame_count;
        item.duration_ms = f.duration_ms;
      }
      if (item.title.empty()) item.title = f.file_name;
      if (changed) ch.updated.push_back(item);
      items.push_back(std::move(item));
    } else {
      store::GifItem item = new_indexed_gif_item(f.file_path, f.file_name, f.file_size, f.file_name,
                                                 media::MediaMetadata{f.width, f.height, f.frame_count, f.duration_ms});
      item.has_transparency = media::detect_transparency(f.file_path);
      item.file_type = f.file_type;
      ch.added.push_back(item);
      new_by_key[move_key(item.file_name, item.file_size)].push_back(items.size());
      items.push_back(std::move(item));
    }
  }

  std::vector<std::size_t> gone;
  for (std::size_t i = 0; i < existing.size(); ++i)
    if (!scanned_paths.count(existing[i].file_path)) gone.push_back(i);

  std::vector<store::GifItem> moved_items;
  std::unordered_set<std::string_view> move_targets;
  if (!gone.empty() && !ch.added.empty()) {
    std::unordered_set<std::size_t> claimed;
    for (const std::size_t g : gone) {
      const store::GifItem& old = existing[g];
      auto it = new_by_key.find(move_key(old.file_name, old.file_size));
      std::optional<std::size_t> only;
      std::size_t left = 0;
      if (it != new_by_key.end())
        for (const std::size_t pos : it->second)
          if (!claimed.count(pos)) {
            ++left;
            only = pos;
          }
      if (left != 1) {
        ch.removed.push_back(old);
        continue;
      }
      claimed.insert(*only);
      const store::GifItem& target = items[*only];
      ch.moved.push_back(MovedGif{old.id, old.file_path, target.file_path});
      store::GifItem moved = old;
      moved.file_path = target.file_path;
      moved.file_name = target.file_name;
      moved.file_size = target.file_size;
      moved.file_type = target.file_type;
      items[*only] = moved;
      moved_items.push_back(std::move(moved));
    }
  } else {
    for (const std::size_t g : gone) ch.removed.push_back(existing[g]);
  }
  for (auto& m : moved_items) ch.updated.push_back(std::move(m));

  if (!ch.moved.empty()) {
    std::unordered_set<std::string> targets;
    for (const auto& m : ch.moved) targets.insert(m.to_path);
    std::erase_if(ch.added, [&](const store::GifItem& a) { return targets.count(a.file_path) > 0; });
  }

  // Preview paths reach the items list only.
  for (std::size_t i = 0; i < items.size(); ++i)
    if (scanned[i].preview_path) items[i].preview_path = scanned[i].preview_path;
  return out;
}

bool is_imported_item(const store::GifItem& item) { return store::is_in_app_data_folder(item.file_path); }

IndexSyncResult sync_keeping_imported(const std::vector<store::GifItem>& existing,
                                      const std::vector<ScannedFileWithPreview>& scanned) {
  std::unordered_set<std::string_view> scanned_paths;
  scanned_paths.reserve(scanned.size());
  for (const auto& s : scanned) scanned_paths.insert(s.file.file_path);
  std::vector<store::GifItem> walked;
  std::vector<store::GifItem> kept;
  walked.reserve(existing.size());
  for (const auto& item : existing) {
    if (!scanned_paths.count(item.file_path) && is_imported_item(item))
      kept.push_back(item);
    else
      walked.push_back(item);
  }
  if (kept.empty()) return sync_folder_items(existing, scanned);
  IndexSyncResult r = sync_folder_items(walked, scanned);
  for (auto& k : kept) r.items.push_back(std::move(k));
  return r;
}

}  // namespace lk::indexer
