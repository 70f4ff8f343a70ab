#include "agents/store/store_agent.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "agents/store/file_io.hpp"
#include "agents/store/paths.hpp"
#include "base/log.hpp"
#include "base/os_error.hpp"
#include "text/text.hpp"

namespace lk::store {
namespace fs = std::filesystem;

namespace {
void log(const std::string& text) { lk::log::info("StoreAgent", text); }
}  // namespace

std::optional<fs::path> snapshot_path() {
  auto base = roaming_data_dir();
  if (!base) return std::nullopt;
  return *base / std::string(kAppFolder) / std::string(kSnapshotFileName);
}

std::optional<fs::path> legacy_snapshot_paths() {
  for (auto folder : {kLegacyAppFolder, kLegacyDevAppFolder}) {
    // The base is looked up afresh for each candidate.
    auto base = roaming_data_dir();
    if (!base) continue;
    fs::path candidate = *base / std::string(folder) / std::string(kSnapshotFileName);
    log("Checking legacy snapshot path: " + candidate.native());
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0) return candidate;
  }
  return std::nullopt;
}

}  // namespace lk::store

namespace lk::store {

Result<std::string> write_snapshot_json_pretty(const GifLibrarySnapshot& snapshot) {
  std::string out;
  // Items take roughly 800 bytes each in this form; one allocation for most.
  out.reserve(4096 + snapshot.gifs.size() * 900 + snapshot.indexed_folders.size() * 300);
  {
    lk::json::Writer writer(out, 2);
    write_snapshot_json_pretty_body(snapshot, writer);
  }  // the text is complete once the writer is gone
  if (auto bad = text::first_invalid_utf8(out)) {
    return Result<std::string>::failure("Snapshot holds text that is not valid UTF-8 (byte " +
                                        std::to_string(*bad) + " of its JSON text)");
  }
  return Result<std::string>::success(std::move(out));
}

void note_unreadable_snapshot(StoreAgent& agent) { agent.unreadable_file_present = true; }
void note_snapshot_loaded(StoreAgent& agent) { agent.unreadable_file_present = false; }

namespace {

// Renames the unreadable snapshot to "<file>.corrupt-<UTC time>".
Status move_unreadable_snapshot_aside(const fs::path& file) {
  const auto c = lk::json::DateTime::now().civil();
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04lld%02u%02uT%02u%02u%02uZ", static_cast<long long>(c.year), c.month,
                c.day, c.hour, c.minute, c.second);
  fs::path aside = file;
  aside += std::string(".corrupt-") + stamp;
  for (int n = 2; ::access(aside.c_str(), F_OK) == 0; ++n) {
    aside = file;
    aside += std::string(".corrupt-") + stamp + "-" + std::to_string(n);
  }
  if (::rename(file.c_str(), aside.c_str()) != 0) {
    if (errno == ENOENT) return Status::success();
    return Status::failure("Failed to move unreadable snapshot aside: " + os_error_text(errno));
  }
  log("Moved unreadable snapshot aside to: " + aside.native());
  return Status::success();
}

}  // namespace

Status save_snapshot_file(const StoreAgent& agent, const GifLibrarySnapshot& snapshot) {
  if (!agent.snapshot_file) return Status::failure(std::string(kNoDataDirError));
  const fs::path& file = *agent.snapshot_file;
  if (fs::path parent = file.parent_path(); !parent.empty()) {
    if (Status st = create_folder_all(parent); !st) return st;
  }
  Result<std::string> text = write_snapshot_json_pretty(snapshot);
  if (!text) return Status::failure(text.error());
  // Only once there is something to write in its place.
  if (agent.unreadable_file_present) {
    if (Status st = move_unreadable_snapshot_aside(file); !st) return st;
    agent.unreadable_file_present = false;
  }
  return write_file_atomically(file, *text);
}

void remove_app_data_folders(GifLibrarySnapshot& snapshot) {
  auto& folders = snapshot.indexed_folders;
  std::erase_if(folders, [](const IndexedFolder& f) { return is_in_app_data_folder(fs::path(f.path)); });
}

GifLibrarySnapshot upgrade_snapshot(GifLibrarySnapshot snapshot) {
  snapshot.version = Version::V2;
  remove_app_data_folders(snapshot);
  return snapshot;
}

}  // namespace lk::store
