/*
 * Keeps in a JSON file, between walks, the device of each library folder and the mount points
 * below it. coverage_with_devices loads that record into a new coverage before a walk; afterwards
 * remember_devices works what the coverage saw into the record and writes it only if its folders
 * changed. Loading never reports failure to the caller: it yields an empty record. Device numbers
 * go through device_of, where a test probe can replace them; the probe is the only state shared in
 * memory, under its own mutex.
 */
#include "agents/indexer/core/devices.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <unordered_map>

#include "agents/indexer/core/coverage.hpp"
#include "agents/store/file_io.hpp"
#include "agents/store/paths.hpp"
#include "base/log.hpp"

namespace lk::indexer {

namespace {

void log(const std::string& text) { lk::log::info("IndexerAgent", text); }

// Lets device_of skip the mutex while no probe is set; g_probe itself is touched only under
// g_probe_mutex.
std::atomic<bool> g_probe_set{false};
std::mutex g_probe_mutex;
testing::DeviceProbe g_probe;

// The text before the last slash ("/" for a folder at the top), or none
// for "/" itself.
std::optional<std::string> parent_text(const std::string& path) {
  if (path.empty() || path == "/") return std::nullopt;
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::optional<std::uint64_t> stat_device(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return device_of(path, st.st_dev);
}

// The mount points a walk leaves recorded for one library folder: those it
// met now, and those it counted as not read while the library still holds
// items there, as they were recorded; a recorded one it could not reach at
// all stays too. Only those the walk found gone, empty or unmounted with
// nothing kept of them are forgotten.
std::vector<RecordedMount> mounts_after(const WalkCoverage::Drives& d, const HoldsItems& holds) {
  using Seen = WalkCoverage::Drives::Seen;
  std::vector<RecordedMount> out;
  const auto add = [&](const RecordedMount& m) {
    auto same = std::find_if(out.begin(), out.end(), [&](const RecordedMount& o) { return o.path == m.path; });
    if (same == out.end()) out.push_back(m);
    else *same = m;
  };
  for (const auto& m : d.mounts_seen) add(m);
  // Runs after the mounts met, so its entries replace theirs. A mount recorded on device 7, now
  // met on 9 but listed as empty, is in both lists: while the library holds items there the entry
  // for 7 stands, otherwise the one for 9 does.
  for (const auto& w : d.watched) {
    if (w.seen == Seen::NotMet || (w.seen == Seen::NotRead && holds(w.path))) add(w.mount);
  }
  // A fixed order keeps the comparison in remember_devices from seeing a change when only the
  // order of the walk differed.
  std::sort(out.begin(), out.end(), [](const RecordedMount& a, const RecordedMount& b) { return a.path < b.path; });
  return out;
}

}  // namespace

// The pointer only selects the overload for the type; its value is not used.
const json::Record<RecordedMount>& json_record(const RecordedMount*) {
  using R = RecordedMount;
  static const json::Record<R> r =
      std::move(json::Record<R>("RecordedMount").required("path", &R::path).required("device", &R::device));
  return r;
}

const json::Record<FolderDevices>& json_record(const FolderDevices*) {
  using R = FolderDevices;
  static const json::Record<R> r = std::move(json::Record<R>("FolderDevices")
                                                 .required("folder", &R::folder)
                                                 .required("device", &R::device)
                                                 .required("mount_root", &R::mount_root)
                                                 .defaulted("mounts", &R::mounts));
  return r;
}

const json::Record<DeviceRecord>& json_record(const DeviceRecord*) {
  using R = DeviceRecord;
  static const json::Record<R> r = std::move(json::Record<R>("DeviceRecord").defaulted("folders", &R::folders));
  return r;
}

const FolderDevices* DeviceRecord::find(std::string_view folder) const {
  for (const auto& f : folders)
    if (f.folder == folder) return &f;
  return nullptr;
}

std::optional<std::filesystem::path> device_record_file() {
  auto base = store::roaming_data_dir();
  if (!base) return std::nullopt;
  return *base / store::kAppFolder / kDeviceRecordFileName;
}

DeviceRecord load_device_record() {
  const auto file = device_record_file();
  if (!file) return {};
  std::error_code ec;
  // A file that does not exist is the normal first run and is not logged, unlike one that fails to
  // read or parse.
  if (!std::filesystem::exists(*file, ec)) return {};
  auto text = store::read_whole_file(*file);
  if (!text) {
    log("Could not read the folder device record " + file->string() + ": " + text.error());
    return {};
  }
  try {
    return json::from_text<DeviceRecord>(*text);
  } catch (const std::exception& e) {
    log("Ignoring the folder device record " + file->string() + ", which cannot be read: " + e.what());
    return {};
  }
}

Status save_device_record(const DeviceRecord& record) {
  const auto file = device_record_file();
  if (!file) return lk::fail(std::string(store::kNoDataDirError));
  LK_TRY(store::create_folder_all(file->parent_path()));
  return store::write_file_atomically(*file, json::to_pretty(record));
}

void learn_devices(DeviceRecord& record, const std::vector<store::IndexedFolder>& folders,
                   const WalkCoverage& coverage, const HoldsItems& holds, bool prune) {
  std::unordered_map<std::string_view, std::size_t> at;
  for (std::size_t k = 0; k < record.folders.size(); ++k) at.emplace(record.folders[k].folder, k);
  std::vector<std::optional<FolderDevices>> learnt(folders.size());
  const auto& empty = coverage.found_nothing();
  for (std::size_t i = 0; i < folders.size(); ++i) {
    const auto* d = coverage.drives(i);
    if (!d || !d->device || d->not_read) continue;  // not reached: nothing learnt
    const std::string& path = folders[i].path;
    // Off its drive, or without a single media file. If the library holds no items there, nothing
    // needs keeping and the folder is recorded on the device it has now.
    const bool kept_whole = d->off_its_drive || std::find(empty.begin(), empty.end(), i) != empty.end();
    // Kept whole for what it holds: it stays recorded as it was, so the
    // next walk judges it the same way.
    if (kept_whole && holds(path)) continue;
    FolderDevices f;
    f.folder = path;
    f.device = *d->device;
    f.mount_root = d->recorded && d->recorded->device == f.device ? d->recorded->mount_root
                                                                  : mount_root_of(d->canonical, f.device);
    // The walk was told not to read a folder off its drive, so it has no mounts to report and the
    // old ones are dropped.
    if (!d->off_its_drive) f.mounts = mounts_after(*d, holds);
    learnt[i] = std::move(f);
  }
  for (auto& f : learnt) {
    if (!f) continue;
    if (auto k = at.find(f->folder); k != at.end())
      record.folders[k->second] = std::move(*f);
    else {
      at.emplace(f->folder, record.folders.size());
      record.folders.push_back(std::move(*f));
    }
  }
  if (prune) {
    std::unordered_map<std::string_view, bool> walked;
    for (const auto& f : folders) walked.emplace(f.path, true);
    std::erase_if(record.folders, [&](const FolderDevices& f) { return !walked.count(f.folder); });
  }
}

void remember_devices(const std::vector<store::IndexedFolder>& folders, const WalkCoverage& coverage,
                      const HoldsItems& holds, bool prune) {
  DeviceRecord record = load_device_record();
  // Copied before learn_devices changes the record in place, so that an unchanged result costs no
  // write.
  const DeviceRecord before = record;
  learn_devices(record, folders, coverage, holds, prune);
  if (record.folders == before.folders) return;
  if (auto saved = save_device_record(record); !saved)
    log("Could not save the folder device record: " + saved.error());
}

WalkCoverage coverage_with_devices(const std::vector<store::IndexedFolder>& folders) {
  WalkCoverage coverage;
  const DeviceRecord record = load_device_record();
  if (record.folders.empty()) return coverage;
  // The index passed on must be the walk's own index for the folder, so the walk has to use this
  // same list in this order.
  for (std::size_t i = 0; i < folders.size(); ++i)
    if (const auto* f = record.find(folders[i].path)) coverage.expect_devices(i, folders[i].path, *f);
  return coverage;
}

std::uint64_t device_of(const std::string& path, dev_t real) {
  if (!g_probe_set.load(std::memory_order_acquire)) return static_cast<std::uint64_t>(real);
  // Copied under the lock but called outside it, so a probe that itself calls set_device_probe
  // does not deadlock.
  testing::DeviceProbe probe;
  {
    std::lock_guard l(g_probe_mutex);
    probe = g_probe;
  }
  // Tested again because the probe may have been removed since the flag was read, and calling an
  // empty std::function throws.
  return probe ? probe(path, real) : static_cast<std::uint64_t>(real);
}

bool is_mount_point(const std::string& path) {
  const auto here = stat_device(path);
  if (!here) return false;
  const auto parent = parent_text(path);
  if (!parent) return true;  // the root
  const auto above = stat_device(*parent);
  // With "/media/usb" on device 7 and "/media" on 3 this is true; once unmounted, both are on 3
  // and it is false.
  return above && *above != *here;
}

std::string mount_root_of(const std::string& canonical, std::uint64_t device) {
  std::string at = canonical;
  // Stops at the first folder above that is on another device or cannot be read. For
  // "/media/usb/gifs" on device 7, "/media/usb" is also on 7 and "/media" on 3, so the result is
  // "/media/usb".
  for (auto parent = parent_text(at); parent; parent = parent_text(at)) {
    const auto above = stat_device(*parent);
    if (!above || *above != device) break;
    at = *parent;
  }
  return at;
}

void testing::set_device_probe(DeviceProbe probe) {
  std::lock_guard l(g_probe_mutex);
  // Stored before the flag is raised, so a reader that sees the flag finds the probe in place; an
  // empty probe lowers the flag.
  g_probe = std::move(probe);
  g_probe_set.store(static_cast<bool>(g_probe), std::memory_order_release);
}

}  // namespace lk::indexer
