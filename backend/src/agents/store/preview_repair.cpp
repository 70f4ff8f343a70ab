#include "agents/store/preview_repair.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <memory>

#include "agents/store/paths.hpp"
#include "base/digest.hpp"
#include "base/log.hpp"
#include "sync/ordered_work.hpp"

namespace lk::store {

namespace fs = std::filesystem;

namespace {

// The repair speaks as the agent it acts for.
void indexer_log(const std::string& text) { lk::log::info("IndexerAgent", text); }

bool metadata_readable(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

// repaired_preview_file_name into `name`, reusing its buffer.
void build_repaired_name(std::string& name, std::string_view file_path) {
  const std::string_view file_name = path_file_name_view(file_path).value_or("unknown");
  name.clear();
  append_md5_hex(name, file_path);
  name.push_back('-');
  for (std::size_t i = 0; i < file_name.size();) {
    if (file_name.compare(i, 4, ".gif") == 0) {
      i += 4;
    } else {
      name.push_back(file_name[i++]);
    }
  }
  name.append(".png");
}

// A preview folder the repair searches: its path text with a separator at
// the end, so that prefix + name is the text fs::path(folder) / name gives,
// and a handle to test names relative to it, which spares the kernel the
// walk down the folder's own path for every item.
class SearchedFolder {
 public:
  explicit SearchedFolder(const fs::path& folder)
      : prefix_((folder / "").string()), fd_(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)),
        absent_(fd_ < 0 && (errno == ENOENT || errno == ENOTDIR)) {}
  ~SearchedFolder() {
    if (fd_ >= 0) ::close(fd_);
  }
  SearchedFolder(const SearchedFolder&) = delete;
  SearchedFolder& operator=(const SearchedFolder&) = delete;

  // Whether the metadata of prefix + name can be read, as stat() tells.
  bool holds(const std::string& name) const {
    // No such folder (usually an old version's, never made): nothing in it
    // can be found, and each item would look there in vain.
    if (absent_) return false;
    struct stat st {};
    if (fd_ >= 0 && prefix_.size() + name.size() < PATH_MAX) return ::fstatat(fd_, name.c_str(), &st, 0) == 0;
    return metadata_readable(prefix_ + name);
  }
  std::string path_of(const std::string& name) const { return prefix_ + name; }

 private:
  std::string prefix_;
  int fd_;
  bool absent_;
};

}  // namespace

std::string repaired_preview_file_name(const std::string& file_path) {
  std::string name;
  build_repaired_name(name, file_path);
  return name;
}

void repair_preview_paths(std::vector<GifItem>& items) {
  auto current = preview_dir(kAppFolder);
  if (!current.ok()) {
    indexer_log("Could not get preview dir: " + current.error());
    return;
  }
  const std::string_view legacy_names[] = {kLegacyAppFolder, kLegacyDevAppFolder};
  std::vector<std::unique_ptr<SearchedFolder>> folders;
  folders.push_back(std::make_unique<SearchedFolder>(current.value()));
  for (const auto& dir : candidate_preview_dirs(legacy_names)) folders.push_back(std::make_unique<SearchedFolder>(dir));
  // Items are independent of each other (a digest and up to three lookups
  // each), so slices of the list are repaired on several threads at once.
  constexpr std::size_t kSlice = 512;
  const std::size_t slices = (items.size() + kSlice - 1) / kSlice;
  sync::OrderedWork work(slices, [&](std::size_t slice) {
    std::string name;
    const std::size_t end = std::min(items.size(), (slice + 1) * kSlice);
    for (std::size_t i = slice * kSlice; i < end; ++i) {
      GifItem& item = items[i];
      if (!item.preview_path) continue;
      build_repaired_name(name, item.file_path);
      for (const auto& folder : folders) {
        if (folder->holds(name)) {
          item.preview_path = folder->path_of(name);
          break;
        }
      }
    }
  });
  for (std::size_t s = 0; s < slices; ++s) work.await(s);
}

std::vector<std::optional<ReadAhead::Identity>> preview_folder_identities() {
  std::vector<std::optional<ReadAhead::Identity>> out;
  auto current = preview_dir(kAppFolder);
  out.push_back(current.ok() ? entry_identity(current.value()) : std::nullopt);
  const std::string_view legacy_names[] = {kLegacyAppFolder, kLegacyDevAppFolder};
  for (const auto& dir : candidate_preview_dirs(legacy_names)) out.push_back(entry_identity(dir));
  return out;
}

}  // namespace lk::store
