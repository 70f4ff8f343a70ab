/*
 * Records what a folder walk read, could not read or found on another drive, and answers from that
 * whether an absent file is gone or its item is kept. For one library folder the walk calls
 * expect_devices, then reached_root, then entering and listed for sub-folders, and end_folder
 * last. saw_gone, keeps and folder_error draw on the sets and troubles these calls leave, so their
 * answers are final only after the walk. Troubles and drive state are filed by the folder's index
 * in the walk's list.
 */
#include "agents/indexer/core/coverage.hpp"

#include <algorithm>
#include <optional>

#include "agents/indexer/core/walk.hpp"
#include "agents/store/paths.hpp"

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
  // Slashes are stripped before and after the cut, so doubled ones vanish: "/lib//a.gif" gives
  // "/lib", "/a.gif" gives "/", and "/" gives nothing, which ends the climb in saw_gone.
  path = folder_key(path);
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos || path.size() <= 1) return std::nullopt;
  return folder_key(slash == 0 ? path.substr(0, 1) : path.substr(0, slash));
}

// A path in the one form ItemsUnder compares: its components (as the walks
// take them) joined with single slashes.
std::string compared_form(std::string_view path) {
  std::string out;
  for (const auto& part : store::path_components(path)) {
    if (!out.empty() && out.back() != '/') out.push_back('/');
    out.append(part);
  }
  return out;
}

std::string joined(std::string_view folder, std::string_view rel) {
  std::string out(folder);
  if (out.empty() || out.back() != '/') out.push_back('/');
  out.append(rel);
  return out;
}

}  // namespace

std::string mount_gone_error(std::string_view mount_path) {
  return std::string(kMountGonePrefix).append(mount_path).append(kMountGoneSuffix);
}

bool ItemsUnder::operator()(std::string_view path) const {
  // Built on the first call and reused after it, though the method is const. The second half of
  // each pair views text this object does not own, so the items must stay alive and unchanged
  // while it is used.
  if (!sorted_) {
    sorted_.emplace();
    sorted_->reserve(paths_.size());
    for (const auto p : paths_) sorted_->emplace_back(compared_form(p), p);
    std::sort(sorted_->begin(), sorted_->end());
  }
  const std::string folder = compared_form(path);
  if (folder.empty()) return false;
  const std::string below = folder.back() == '/' ? folder : folder + "/";
  auto at = std::lower_bound(sorted_->begin(), sorted_->end(), std::make_pair(folder, std::string_view()));
  // Imported items (in the data folder) do not count: tested only on the
  // items found, to the first one that counts.
  const store::FolderSet app = store::FolderSet::app_data();
  for (; at != sorted_->end() && (at->first == folder || at->first.starts_with(below)); ++at)
    if (!app.contains(std::string(at->second))) return true;
  return false;
}

WithinFolders::WithinFolders(const std::vector<store::IndexedFolder>& folders) {
  for (const auto& f : folders)
    if (auto form = compared_form(f.path); !form.empty()) forms_.insert(std::move(form));
}

bool WithinFolders::operator()(std::string_view path) const {
  if (forms_.empty()) return false;
  std::string form = compared_form(path);
  for (;;) {
    if (forms_.count(form)) return true;
    const auto slash = form.rfind('/');
    if (slash == std::string::npos) return false;
    // Cutting at a leading slash would leave an empty text, so "/" is looked up by name here; a
    // form that is itself "/" was already looked up above.
    if (slash == 0) return form != "/" && forms_.count("/") > 0;
    form.resize(slash);
  }
}

bool WalkCoverage::saw_gone(std::string_view file_path) const {
  for (const auto& root : unseen_roots_)
    if (path_text_is_under(file_path, root)) return false;
  if (unread_.count(folder_key(file_path))) return false;
  // Climbs to the nearest folder the walk knows. With "/lib" read whole and "/lib/old" never met,
  // "/lib/old/a.gif" is gone; with "/lib/old" marked unread it is not. The unread test comes
  // first, so a folder in both sets counts as unread.
  for (auto folder = parent_of(file_path); folder; folder = parent_of(*folder)) {
    if (unread_.count(*folder)) return false;
    // Read whole: the next name of the path was not a folder or a link in
    // it (those are read whole or marked unread), so the file is gone.
    if (whole_.count(*folder)) return true;
  }
  return false;
}

bool WalkCoverage::keeps(std::string_view file_path, const WithinFolders& walked) const {
  return walked(file_path) && !saw_gone(file_path);
}

std::optional<std::string> WalkCoverage::folder_error(std::size_t folder, std::string_view path,
                                                      const HoldsItems& holds) const {
  // Troubles count in the order they were added: the first gives the text, the others only a
  // number. Three that count end in "(and 2 more folders that could not be read)".
  const Trouble* first = nullptr;
  std::size_t more = 0;
  for (const auto& t : troubles_) {
    if (t.folder != folder) continue;
    if (t.only_if_items_under && !holds(*t.only_if_items_under)) continue;
    if (first)
      ++more;
    else
      first = &t;
  }
  if (first && more == 0) return first->why;
  if (first)
    return first->why + " (and " + std::to_string(more) + " more " + (more == 1 ? "folder" : "folders") +
           " that could not be read)";
  if (std::find(found_nothing_.begin(), found_nothing_.end(), folder) != found_nothing_.end() && holds(path))
    return std::string(kFolderFoundNothing);
  return std::nullopt;
}

std::vector<std::optional<std::string>> WalkCoverage::folder_errors(const std::vector<store::IndexedFolder>& folders,
                                                                    const HoldsItems& holds) const {
  std::vector<std::optional<std::string>> out(folders.size());
  for (std::size_t i = 0; i < folders.size(); ++i) out[i] = folder_error(i, folders[i].path, holds);
  return out;
}

void WalkCoverage::read_whole(std::string_view folder) { whole_.emplace(folder_key(folder)); }

void WalkCoverage::not_read(std::string_view path) { unread_.emplace(folder_key(path)); }

void WalkCoverage::root_unseen(std::string_view root) { unseen_roots_.emplace_back(root); }

void WalkCoverage::add_trouble(std::size_t folder, std::string why, std::optional<std::string> only_if_items_under) {
  troubles_.push_back({folder, std::move(why), std::move(only_if_items_under)});
}

void WalkCoverage::add_found_nothing(std::size_t folder) { found_nothing_.push_back(folder); }

// ---- Drives ----------------------------------------------------------------------

WalkCoverage::Drives& WalkCoverage::drives_of(std::size_t folder) {
  // Growing may move the entries, so a reference for one folder must not be held across a call
  // with a higher index.
  if (drives_.size() <= folder) drives_.resize(folder + 1);
  return drives_[folder];
}

const WalkCoverage::Drives* WalkCoverage::drives(std::size_t folder) const {
  return folder < drives_.size() ? &drives_[folder] : nullptr;
}

const FolderDevices* WalkCoverage::recorded(std::size_t folder) const {
  const Drives* d = drives(folder);
  return d && d->recorded ? &*d->recorded : nullptr;
}

void WalkCoverage::expect_devices(std::size_t folder, std::string_view path, FolderDevices recorded) {
  Drives& d = drives_of(folder);
  d.watched.clear();
  for (const auto& m : recorded.mounts)
    d.watched.push_back({std::string(folder_key(joined(path, m.path))), m, Drives::Seen::NotMet});
  d.recorded = std::move(recorded);
}

bool WalkCoverage::reached_root(std::size_t folder, const std::string& root, std::uint64_t device,
                                std::string canonical) {
  Drives& d = drives_of(folder);
  d.root = root;
  d.device = device;
  d.canonical = std::move(canonical);
  // A folder recorded on device 7 under "/media/usb" and now found on 3 is still read if
  // "/media/usb" is a mount point, since another drive is mounted there. Otherwise the root is
  // marked unseen, which makes saw_gone false for everything below it. The device is stored in
  // both cases, for learn_devices.
  if (!d.recorded || d.recorded->device == device || is_mount_point(d.recorded->mount_root)) return true;
  d.off_its_drive = true;
  add_trouble(folder, kFolderDriveChanged, root);
  root_unseen(root);
  return false;
}

void WalkCoverage::mount_not_read(std::size_t folder, Drives::Watch& w) {
  w.seen = Drives::Seen::NotRead;
  not_read(w.path);
  // The path is passed twice: once for the text, once as the condition, so a missing mount with no
  // library items below it raises no error.
  add_trouble(folder, mount_gone_error(w.path), w.path);
}

bool WalkCoverage::entering(std::size_t folder, const std::string& path, std::uint64_t device,
                            std::uint64_t parent_device, bool& watched) {
  watched = false;
  Drives& d = drives_of(folder);
  const std::string_view key = folder_key(path);
  for (auto& w : d.watched) {
    if (w.path != key) continue;
    // Only sharing the parent's device bars entry; a device other than the recorded one is
    // accepted as a new drive in the same place.
    if (device == parent_device) {
      mount_not_read(folder, w);
      return false;
    }
    watched = true;
  }
  // A mount point: recorded by its path below the library folder (the
  // walk's paths begin with the folder's text).
  if (device != parent_device && path.size() > d.root.size() && path.compare(0, d.root.size(), d.root) == 0) {
    std::string_view rel = std::string_view(path).substr(d.root.size());
    while (!rel.empty() && rel.front() == '/') rel.remove_prefix(1);
    if (!rel.empty()) d.mounts_seen.push_back({std::string(rel), device});
  }
  return true;
}

void WalkCoverage::listed(std::size_t folder, const std::string& path, bool empty) {
  Drives& d = drives_of(folder);
  const std::string_view key = folder_key(path);
  for (auto& w : d.watched) {
    if (w.path != key) continue;
    // An empty mount point looks like an unplugged drive, so it is marked unread. That mark wins
    // in saw_gone even if the folder is also reported as read whole.
    if (empty)
      mount_not_read(folder, w);
    else
      w.seen = Drives::Seen::Read;
  }
}

void WalkCoverage::root_not_read(std::size_t folder) { drives_of(folder).not_read = true; }

void WalkCoverage::end_folder(std::size_t folder) {
  // Needs the folder's reports complete, because saw_gone relies on them. A mount whose parent was
  // not read whole stays NotMet, and mounts_after then keeps its entry.
  Drives& d = drives_of(folder);
  // A recorded mount point the walk never met, where it read the folder
  // that held it: removed (as automounters remove theirs).
  for (auto& w : d.watched)
    if (w.seen == Drives::Seen::NotMet && saw_gone(w.path)) mount_not_read(folder, w);
}

}  // namespace lk::indexer
