#include "agents/indexer/core/coverage.hpp"

#include <algorithm>
#include <optional>

#include "agents/indexer/core/walk.hpp"

namespace lk::indexer {

namespace {

// A folder's text as the sets keep it: without trailing slashes, so that
// "/lib/" (a folder as the user stored it) and the parent text of
// "/lib/a.gif" are one key.
std::string_view folder_key(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

// The text before the last slash, or nothing at the top.
std::optional<std::string_view> parent_of(std::string_view path) {
  path = folder_key(path);
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos || path.size() <= 1) return std::nullopt;
  return folder_key(slash == 0 ? path.substr(0, 1) : path.substr(0, slash));
}

}  // namespace

bool WalkCoverage::saw_gone(std::string_view file_path) const {
  for (const auto& root : unseen_roots_)
    if (path_text_is_under(file_path, root)) return false;
  if (unread_.count(folder_key(file_path))) return false;
  for (auto folder = parent_of(file_path); folder; folder = parent_of(*folder)) {
    if (unread_.count(*folder)) return false;
    // Read whole: the next name of the path was not a folder or a link in
    // it (those are read whole or marked unread), so the file is gone.
    if (whole_.count(*folder)) return true;
  }
  return false;
}

std::optional<std::string> WalkCoverage::folder_error(std::size_t folder, bool holds_items) const {
  const Trouble* first = nullptr;
  std::size_t more = 0;
  for (const auto& t : troubles_) {
    if (t.folder != folder) continue;
    if (first)
      ++more;
    else
      first = &t;
  }
  if (first && more == 0) return first->why;
  if (first)
    return first->why + " (and " + std::to_string(more) + " more " + (more == 1 ? "folder" : "folders") +
           " that could not be read)";
  if (holds_items && std::find(found_nothing_.begin(), found_nothing_.end(), folder) != found_nothing_.end())
    return std::string(kFolderFoundNothing);
  return std::nullopt;
}

void WalkCoverage::read_whole(std::string_view folder) { whole_.emplace(folder_key(folder)); }

void WalkCoverage::not_read(std::string_view path) { unread_.emplace(folder_key(path)); }

void WalkCoverage::root_unseen(std::string_view root) { unseen_roots_.emplace_back(root); }

void WalkCoverage::add_trouble(std::size_t folder, std::string why) { troubles_.push_back({folder, std::move(why)}); }

void WalkCoverage::add_found_nothing(std::size_t folder) { found_nothing_.push_back(folder); }

}  // namespace lk::indexer
