#include "agents/store/store_agent.hpp"

#include <sys/stat.h>

#include <cstdio>

#include "agents/store/paths.hpp"

namespace lk::store {
namespace fs = std::filesystem;

void store_log(std::string_view text) {
  std::string line = "[StoreAgent] ";
  line.append(text);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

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
    store_log("Checking legacy snapshot path: " + candidate.native());
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0) return candidate;
  }
  return std::nullopt;
}

}  // namespace lk::store
