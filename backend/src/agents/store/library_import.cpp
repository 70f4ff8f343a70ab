/*
 * Filters an untrusted library snapshot in place, then joins it with the current one or lets it
 * take over. The joining step does no filtering of its own, so the caller must run the filter on
 * the imported snapshot first.
 */
#include "agents/store/library_import.hpp"

#include <unordered_set>
#include <utility>

#include "agents/store/paths.hpp"

namespace lk::store {

namespace {

bool is_safe_imported_folder(const std::string& path) {
  // The first two tests are needed because library_folder_refusal gives no refusal for an empty
  // path and resolves a relative one against the working directory. A missing folder passes too.
  return !path.empty() && path[0] == '/' && !library_folder_refusal(path);
}

bool is_local_preview_address(const std::string& address) {
  return address.rfind("asset://localhost/", 0) == 0;
}

// Appends the records of `imported` whose paths `current` has not.
// Records are found by id later on, so an appended record never shares
// one with another record of the library.
template <class Record>
void append_new_paths(std::vector<Record>& current, std::vector<Record>& imported, std::string Record::*path) {
  std::unordered_set<std::string> paths, ids;
  for (const auto& r : current) {
    paths.insert(r.*path);
    ids.insert(r.id.to_string());
  }
  for (auto& r : imported) {
    if (paths.count(r.*path)) continue;
    while (!ids.insert(r.id.to_string()).second) r.id = json::Uuid::random();
    current.push_back(std::move(r));
  }
}

GifLibrarySnapshot merge_imported_library(GifLibrarySnapshot current, GifLibrarySnapshot imported) {
  append_new_paths(current.indexed_folders, imported.indexed_folders, &IndexedFolder::path);
  append_new_paths(current.gifs, imported.gifs, &GifItem::file_path);
  // emplace leaves an existing tag alone: with "cat" red here and blue in the import, red stays.
  for (auto& [tag, colour] : imported.tag_colors) current.tag_colors.emplace(tag, std::move(colour));
  return current;
}

}  // namespace

std::vector<std::string> drop_unsafe_imported_records(GifLibrarySnapshot& imported) {
  std::vector<std::string> dropped;
  std::erase_if(imported.indexed_folders, [&](const IndexedFolder& f) {
    if (is_safe_imported_folder(f.path)) return false;
    // Copied now, since the record is erased once this returns true.
    dropped.push_back(f.path);
    return true;
  });
  for (auto& g : imported.gifs) {
    // Only the address is cleared; the item itself stays.
    if (g.preview_url && !is_local_preview_address(*g.preview_url)) g.preview_url.reset();
  }
  return dropped;
}

GifLibrarySnapshot library_after_import(GifLibrarySnapshot current, GifLibrarySnapshot imported, bool replace) {
  if (!replace) return merge_imported_library(std::move(current), std::move(imported));
  if (!imported.settings.giphy_api_key) imported.settings.giphy_api_key = std::move(current.settings.giphy_api_key);
  return imported;
}

}  // namespace lk::store
