#pragma once
// What the walks remember of the drives under the library folders, between
// walks: for each library folder, the device it was on and every sub-folder
// that was a mount point (on another device than its parent) the last time
// a walk read them. A drive unplugged leaves its mount point empty, removed
// or holding whatever was saved into it since; only this record tells such
// a folder from one the user emptied. It lives in a file of its own in the
// data folder, so the library file stays as earlier versions read it; a
// missing or unreadable record only means that nothing is known yet.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/store/records/indexed_folder.hpp"
#include "base/result.hpp"
#include "record/json.hpp"

namespace lk::indexer {

class WalkCoverage;

// A sub-folder that was a mount point: its path below the library folder.
struct RecordedMount {
  std::string path;
  std::uint64_t device = 0;
  friend bool operator==(const RecordedMount&, const RecordedMount&) = default;
};

struct FolderDevices {
  std::string folder;  // the library folder's path as stored
  std::uint64_t device = 0;
  // The topmost folder above it (canonical) on that device: where its drive
  // is mounted.
  std::string mount_root;
  std::vector<RecordedMount> mounts;
  friend bool operator==(const FolderDevices&, const FolderDevices&) = default;
};

struct DeviceRecord {
  std::vector<FolderDevices> folders;
  const FolderDevices* find(std::string_view folder) const;
};

const json::Record<RecordedMount>& json_record(const RecordedMount*);
const json::Record<FolderDevices>& json_record(const FolderDevices*);
const json::Record<DeviceRecord>& json_record(const DeviceRecord*);

inline constexpr std::string_view kDeviceRecordFileName = "library-folder-devices.json";

// The record's file in the data folder; none without a data folder.
std::optional<std::filesystem::path> device_record_file();

// The record as stored; empty when there is none or it cannot be read
// (logged), which only means that nothing is known.
DeviceRecord load_device_record();

// Writes the record atomically (a crash leaves the old one or the new one).
Status save_device_record(const DeviceRecord& record);

// Whether the library holds an item (other than an imported one) at or
// below a path.
using HoldsItems = std::function<bool(std::string_view path)>;

// What a walk that used `coverage` (prepared with expect_devices) teaches
// the record about `folders`: a library folder the walk read gets its
// device and the mount points it met; what the walk counted as not read
// and still holds items stays as it was recorded, so that the next walk
// judges it the same way; what holds no items any more is forgotten.
// `prune` drops the folders not in `folders` (a walk of every library
// folder).
void learn_devices(DeviceRecord& record, const std::vector<store::IndexedFolder>& folders,
                   const WalkCoverage& coverage, const HoldsItems& holds, bool prune = false);

// load_device_record, learn_devices and, when that changed anything,
// save_device_record: a failed save is logged, never fatal, and leaves the
// earlier record, which keeps more items rather than fewer. The caller
// serialises calls (the indexer agent's lock).
void remember_devices(const std::vector<store::IndexedFolder>& folders, const WalkCoverage& coverage,
                      const HoldsItems& holds, bool prune = false);

// A new coverage that knows what the record holds of `folders`.
WalkCoverage coverage_with_devices(const std::vector<store::IndexedFolder>& folders);

// ---- Devices as the walks see them ------------------------------------------

// The device of a folder whose metadata is `real` (the system's own value,
// unless a test probe is set).
std::uint64_t device_of(const std::string& path, dev_t real);

// Whether the folder at `path` is a mount point now: the file-system root,
// or on another device than its parent. False when it cannot be read.
bool is_mount_point(const std::string& path);

// The topmost folder above `canonical` (itself included) on `device`.
std::string mount_root_of(const std::string& canonical, std::uint64_t device);

namespace testing {
// Replaces the device the walks take for a folder: called with the folder's
// path text (as the walk made it, or canonical for the folders above a
// library folder) and the device the system gave. Lets tests stand a
// folder on another "drive" without mounting anything. Not for production
// use; empty to remove.
using DeviceProbe = std::function<std::uint64_t(const std::string& path, dev_t real)>;
void set_device_probe(DeviceProbe probe);
}  // namespace testing

}  // namespace lk::indexer
