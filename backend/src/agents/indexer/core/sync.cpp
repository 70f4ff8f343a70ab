#include "agents/indexer/core/sync.hpp"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "agents/indexer/core/indexing.hpp"
#include "agents/indexer/media/media.hpp"
#include "agents/store/paths.hpp"
#include "base/last_index_table.hpp"
#include "sync/ordered_work.hpp"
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

const json::Record<UnreadFolder>& json_record(const UnreadFolder*) {
  using R = UnreadFolder;
  static const json::Record<R> r = std::move(
      json::Record<R>("UnreadFolder").required("id", &R::id).required("path", &R::path).required("error", &R::error));
  return r;
}

const json::Record<IndexSyncResult>& json_record(const IndexSyncResult*) {
  using R = IndexSyncResult;
  static const json::Record<R> r = std::move(json::Record<R>("IndexSyncResult")
                                                 .required("items", &R::items)
                                                 .required("changes", &R::changes)
                                                 .optional("unread_folders", &R::unread_folders));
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

namespace {

// A known item brought up to date from its file's record; true when its
// name or size changed.
bool refresh_known_item(store::GifItem& item, const ScannedFile& f) {
  const auto size = stored_size(f.file_size);
  const bool changed = item.file_name != f.file_name || item.file_size != size;
  // Equal texts are not written again: an unchanged library stays as it is
  // in memory instead of being rewritten item by item.
  if (changed) {
    item.file_name = f.file_name;
    item.file_size = size;
  }
  if (item.file_type != f.file_type) item.file_type = f.file_type;
  if (!item.width || !item.height) {
    item.width = f.width;
    item.height = f.height;
    item.frame_count = f.frame_count;
    item.duration_ms = f.duration_ms;
  }
  if (item.title.empty()) item.title = f.file_name;
  return changed;
}

void set_preview_paths(std::vector<store::GifItem>& items, const std::vector<ScannedFileWithPreview>& scanned) {
  for (std::size_t i = 0; i < items.size(); ++i)
    if (scanned[i].preview_path) items[i].preview_path = scanned[i].preview_path;
}

// A 64-bit hash of a path, eight bytes at a time (the last eight overlap
// the word before when the length is no multiple of eight), inline: the
// in-place pass hashes every path of the library, and the standard hash
// took more instructions than the rest of the pass.
std::uint64_t path_hash(std::string_view s) {
  constexpr std::uint64_t kMul = 0x9e3779b97f4a7c15ull;
  const auto mix = [](std::uint64_t h, std::uint64_t w) {
    h = (h ^ w) * kMul;
    return h ^ (h >> 29);
  };
  const auto word = [&](std::size_t at) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + at, 8);
    return w;
  };
  std::uint64_t h = mix(0, s.size());
  if (s.size() >= 8) {
    std::size_t at = 0;
    for (; at + 8 < s.size(); at += 8) h = mix(h, word(at));
    h = mix(h, word(s.size() - 8));
  } else {
    std::uint64_t w = 0;
    std::memcpy(&w, s.data(), s.size());
    h = mix(h, w);
  }
  h ^= h >> 32;
  h *= 0xd6e8feb86659fd93ull;
  return h ^ (h >> 32);
}

// Whether a hash came before, as the hashes are added one by one. A slot
// keeps the hash's top 32 bits (its low bits chose the slot), so two paths
// may pass for one: the caller then takes the general road, which compares
// the texts. Four bytes a path keep a large library's table near the core;
// one probe a hash replaces sorting them.
class RepeatedHashes {
 public:
  explicit RepeatedHashes(std::size_t n) {
    std::size_t cap = 16;
    while (cap < 2 * n) cap <<= 1;
    slots_.assign(cap, 0);
    mask_ = cap - 1;
  }
  // Adds `h`; true when it was there already.
  bool add(std::uint64_t h) {
    const std::uint32_t tag = static_cast<std::uint32_t>(h >> 32) | 1;  // 0 marks a free slot
    std::size_t at = h & mask_;
    for (; slots_[at] != 0; at = (at + 1) & mask_)
      if (slots_[at] == tag) return true;
    slots_[at] = tag;
    return false;
  }

 private:
  std::vector<std::uint32_t> slots_;
  std::size_t mask_ = 0;
};

// What bringing a known item up to date may change of it, to put back.
struct Before {
  std::size_t index;
  std::string file_name;
  std::int64_t file_size;
  std::string file_type;
  std::optional<std::uint32_t> width, height, frame_count, duration_ms;
  std::string title;
  std::optional<std::string> preview_path;
};

Before before_refresh(std::size_t index, const store::GifItem& item) {
  return {index,      item.file_name,   item.file_size, item.file_type, item.width, item.height,
          item.frame_count, item.duration_ms, item.title,     item.preview_path};
}

void put_back(store::GifItem& item, Before&& b) {
  item.file_name = std::move(b.file_name);
  item.file_size = b.file_size;
  item.file_type = std::move(b.file_type);
  item.width = b.width;
  item.height = b.height;
  item.frame_count = b.frame_count;
  item.duration_ms = b.duration_ms;
  item.title = std::move(b.title);
  item.preview_path = std::move(b.preview_path);
}

// Whether the record's file, or its preview path, changes anything of the
// item.
bool refresh_changes(const store::GifItem& item, const ScannedFileWithPreview& s) {
  const ScannedFile& f = s.file;
  return item.file_name != f.file_name || item.file_size != stored_size(f.file_size) || item.file_type != f.file_type ||
         !item.width || !item.height || item.title.empty() || (s.preview_path && item.preview_path != s.preview_path);
}

// Asks for the records and paths a few steps ahead of the pass at `r`
// (within its part, which ends at `end`), so that their reads from memory
// overlap instead of waiting one by one: first the records, then, once they
// are near, the paths they point to.
void prefetch_ahead(const std::vector<store::GifItem>& existing, const std::vector<ScannedFileWithPreview>& scanned,
                    std::size_t r, std::size_t end) {
  // A large library's pass waits on memory, item after item: nearer than
  // this, the reads asked for had not arrived when the pass got there.
  constexpr std::size_t kRecords = 32;
  constexpr std::size_t kTexts = 16;
  if (r + kRecords < end) {
    const char* item = reinterpret_cast<const char*>(&existing[r + kRecords]);
    const char* record = reinterpret_cast<const char*>(&scanned[r + kRecords]);
    for (std::size_t at = 0; at < sizeof(store::GifItem); at += 64) __builtin_prefetch(item + at);
    for (std::size_t at = 0; at < sizeof(ScannedFileWithPreview); at += 64) __builtin_prefetch(record + at);
  }
  if (r + kTexts < end) {
    __builtin_prefetch(existing[r + kTexts].file_path.data());
    __builtin_prefetch(scanned[r + kTexts].file.file_path.data());
  }
}

// One part of the in-place pass: whether each of its records had its own
// item's path, what it changed (to put back) and the copies for the changes.
struct PassPart {
  bool same = true;
  std::vector<Before> before;
  std::vector<store::GifItem> updated;
};

void pass_part(std::vector<store::GifItem>& existing, const std::vector<ScannedFileWithPreview>& scanned,
               std::vector<std::uint64_t>& hashes, std::size_t begin, std::size_t end, PassPart& part) {
  for (std::size_t r = begin; r < end; ++r) {
    prefetch_ahead(existing, scanned, r, end);
    store::GifItem& item = existing[r];
    const ScannedFileWithPreview& s = scanned[r];
    if (item.file_path != s.file.file_path) {
      part.same = false;
      return;
    }
    hashes[r] = path_hash(item.file_path);
    if (!refresh_changes(item, s)) continue;
    part.before.push_back(before_refresh(r, item));
    // The copy in the changes is taken before the preview path is set, as
    // in the general case.
    if (refresh_known_item(item, s.file)) part.updated.push_back(item);
    if (s.preview_path) item.preview_path = s.preview_path;
  }
}

// Items a part of a large library's pass holds. One core reading a library
// that does not fit the cache waits on memory item after item; the parts
// of a library of more than two of them run on several cores at once, so
// their waits overlap.
constexpr std::size_t kPassPartItems = 8192;

// The sync of a walk of unchanged folders: each record has the path of the
// item at its own position and no path comes twice, so every record finds
// its own item, nothing is new, gone or moved, and the items are brought up
// to date where they are. One pass over both lists, reading each item once
// (a large library does not fit the cache), with the paths' 64-bit hashes
// in place of a table of the paths. False, with `existing` and `ch` as they
// were, when the lists are not such (two equal hashes count as such: the
// general road then decides).
bool sync_in_place(std::vector<store::GifItem>& existing, const std::vector<ScannedFileWithPreview>& scanned,
                   IndexChanges& ch) {
  if (existing.size() != scanned.size()) return false;
  const std::size_t n = existing.size();
  std::vector<std::uint64_t> hashes(n);
  std::vector<PassPart> parts(sync::part_count(n, kPassPartItems));
  const bool same = sync::run_in_parts(n, kPassPartItems, [&](std::size_t k, std::size_t begin, std::size_t end) {
    pass_part(existing, scanned, hashes, begin, end, parts[k]);
    return parts[k].same;
  });
  const auto undo = [&] {
    for (PassPart& part : parts)
      for (Before& b : part.before) put_back(existing[b.index], std::move(b));
    return false;
  };
  if (!same) return undo();
  // Checked after the pass, not during it: there the table's reads waited
  // behind the records' and slowed every item.
  RepeatedHashes seen(n);
  for (const std::uint64_t h : hashes)
    if (seen.add(h)) return undo();
  std::size_t updated = 0;
  for (const PassPart& part : parts) updated += part.updated.size();
  ch.updated.reserve(updated);
  for (PassPart& part : parts)
    for (store::GifItem& item : part.updated) ch.updated.push_back(std::move(item));
  return true;
}

}  // namespace

IndexSyncResult sync_folder_items(std::vector<store::GifItem>&& existing,
                                  const std::vector<ScannedFileWithPreview>& scanned) {
  IndexSyncResult out;
  auto& items = out.items;
  auto& ch = out.changes;

  if (sync_in_place(existing, scanned, ch)) {
    items = std::move(existing);
    return out;
  }

  // Existing items by path; two items with one path share a slot, whose
  // index is the later one, the one found.
  const auto path_of = [&](std::size_t i) { return std::string_view(existing[i].file_path); };
  const LastIndexTable by_path(existing.size(), path_of);

  // Which scanned record finds which item, and how often each item is
  // found: an item is moved into the list at its last finding and copied
  // before (only a record list with repeated paths finds one twice).
  constexpr std::size_t kNew = LastIndexTable::npos;
  std::vector<std::size_t> match(scanned.size(), kNew);
  std::vector<std::uint32_t> uses(by_path.slots(), 0);
  const auto record_path = [&](std::size_t r) { return std::string_view(scanned[r].file.file_path); };
  by_path.find_each(scanned.size(), record_path, path_of, [&](std::size_t r, std::size_t index, std::size_t slot) {
    match[r] = index;
    if (index != kNew) ++uses[slot];
  });

  items.reserve(scanned.size());
  std::unordered_map<std::string, std::vector<std::size_t>> new_by_key;

  for (std::size_t r = 0; r < scanned.size(); ++r) {
    const ScannedFile& f = scanned[r].file;
    if (match[r] != kNew) {
      const std::size_t i = match[r];
      store::GifItem item = --uses[by_path.slot_of(i)] == 0 ? std::move(existing[i]) : existing[i];
      if (refresh_known_item(item, f)) ch.updated.push_back(item);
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

  // Gone: items whose path no record found (a path's slot was found or not
  // for all its items at once). Their entries were not moved from.
  std::vector<bool> found(by_path.slots(), false);
  for (std::size_t r = 0; r < scanned.size(); ++r)
    if (match[r] != kNew) found[by_path.slot_of(match[r])] = true;
  std::vector<std::size_t> gone;
  for (std::size_t i = 0; i < existing.size(); ++i)
    if (!found[by_path.slot_of(i)]) gone.push_back(i);

  std::vector<store::GifItem> moved_items;
  if (!gone.empty() && !ch.added.empty()) {
    std::unordered_set<std::size_t> claimed;
    for (const std::size_t g : gone) {
      store::GifItem& old = existing[g];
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
        ch.removed.push_back(std::move(old));
        continue;
      }
      claimed.insert(*only);
      const store::GifItem& target = items[*only];
      ch.moved.push_back(MovedGif{old.id, old.file_path, target.file_path});
      store::GifItem moved = std::move(old);
      moved.file_path = target.file_path;
      moved.file_name = target.file_name;
      moved.file_size = target.file_size;
      moved.file_type = target.file_type;
      items[*only] = moved;
      moved_items.push_back(std::move(moved));
    }
  } else {
    ch.removed.reserve(gone.size());
    for (const std::size_t g : gone) ch.removed.push_back(std::move(existing[g]));
  }
  for (auto& m : moved_items) ch.updated.push_back(std::move(m));

  if (!ch.moved.empty()) {
    std::unordered_set<std::string> targets;
    for (const auto& m : ch.moved) targets.insert(m.to_path);
    std::erase_if(ch.added, [&](const store::GifItem& a) { return targets.count(a.file_path) > 0; });
  }

  // Preview paths reach the items list only.
  set_preview_paths(items, scanned);
  return out;
}

bool is_imported_item(const store::GifItem& item) { return store::is_in_app_data_folder(item.file_path); }

IndexSyncResult sync_keeping_unseen(std::vector<store::GifItem> existing,
                                    const std::vector<ScannedFileWithPreview>& scanned, const WalkCoverage& coverage,
                                    const std::vector<store::IndexedFolder>& folders) {
  const LastIndexTable scanned_paths(scanned.size(),
                                     [&](std::size_t i) { return std::string_view(scanned[i].file.file_path); });
  const auto scanned_path = [&](std::size_t i) { return std::string_view(scanned[i].file.file_path); };
  const WithinFolders in_walked(folders);
  std::vector<bool> keep(existing.size(), false);
  bool any = false;
  for (std::size_t i = 0; i < existing.size(); ++i) {
    const auto& item = existing[i];
    keep[i] = scanned_paths.find(item.file_path, scanned_path) == LastIndexTable::npos &&
              (is_imported_item(item) || coverage.keeps(item.file_path, in_walked));
    any = any || keep[i];
  }
  if (!any) return sync_folder_items(std::move(existing), scanned);
  // A kept item may still have moved: the move keys of the files that are
  // no item's yet (new files); an item kept with one of them takes part in
  // the sync as a gone item, and comes back to the kept ones unless it moved.
  std::unordered_set<std::string> new_keys;
  {
    const LastIndexTable existing_paths(existing.size(),
                                        [&](std::size_t i) { return std::string_view(existing[i].file_path); });
    const auto existing_path = [&](std::size_t i) { return std::string_view(existing[i].file_path); };
    for (const auto& s : scanned)
      if (existing_paths.find(s.file.file_path, existing_path) == LastIndexTable::npos)
        new_keys.insert(move_key(s.file.file_name, stored_size(s.file.file_size)));
  }
  std::vector<store::GifItem> walked;
  std::vector<std::size_t> kept;  // indexes into `existing`, in order
  std::unordered_set<std::string> may_move;  // ids
  walked.reserve(existing.size());
  for (std::size_t i = 0; i < existing.size(); ++i) {
    if (!keep[i]) {
      walked.push_back(std::move(existing[i]));
      continue;
    }
    if (!new_keys.empty() && !is_imported_item(existing[i]) &&
        new_keys.count(move_key(existing[i].file_name, existing[i].file_size))) {
      may_move.insert(existing[i].id.to_string());
      walked.push_back(existing[i]);
    }
    kept.push_back(i);
  }
  IndexSyncResult r = sync_folder_items(std::move(walked), scanned);
  std::unordered_set<std::string> moved;
  for (const auto& m : r.changes.moved) moved.insert(m.id.to_string());
  if (!may_move.empty())
    std::erase_if(r.changes.removed, [&](const store::GifItem& g) { return may_move.count(g.id.to_string()) > 0; });
  for (const std::size_t k : kept)
    if (!moved.count(existing[k].id.to_string())) r.items.push_back(std::move(existing[k]));
  return r;
}

}  // namespace lk::indexer
