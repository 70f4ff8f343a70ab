#pragma once
// Where a package waits for its install: the private folder of its version,
// $XDG_CACHE_HOME/Loop Keep/updates/<version> (0700, ours), and in it a
// temporary file that the download streams into. Only a package that passed
// verification is kept there under its own name; everything else is removed
// again, the folders too when they are left empty. The file that was
// verified is the one that is kept and handed to the installer: it never
// leaves the folder that only this user can write.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace lk::updater {

// $XDG_CACHE_HOME/Loop Keep/updates/<version>; neither created nor tested.
// The version is a semantic version's text, so it names one folder level.
Result<std::filesystem::path> staging_folder(std::string_view version);

class StagedPackage {
 public:
  // Creates the folder (made private again when it exists) and an empty
  // temporary file in it, open for reading and writing.
  static Result<StagedPackage> create(std::string_view version);

  StagedPackage(StagedPackage&& other) noexcept;
  StagedPackage& operator=(StagedPackage&&) = delete;
  StagedPackage(const StagedPackage&) = delete;
  ~StagedPackage();

  // The open file, for the download to write to.
  int fd() const { return fd_; }
  // The file's whole content as it is now, mapped (not copied) until this
  // object goes.
  Result<std::string_view> contents();
  // Gives the file its own name, "loop-keep-<version>.deb", replacing an
  // earlier copy; from now on it stays when this object goes.
  Status keep();

  const std::filesystem::path& folder() const { return folder_; }
  // The kept file (after keep()).
  const std::filesystem::path& path() const { return path_; }

  // Removes the folder with everything in it, and the folders above it that
  // are left empty.
  void remove();

 private:
  StagedPackage() = default;
  void unmap();

  std::filesystem::path folder_;
  std::string temp_name_;  // in folder_; empty once kept
  std::string version_;
  std::filesystem::path path_;
  bool finished_ = false;  // kept or removed: the destructor leaves the folder alone
  int dir_fd_ = -1;
  int fd_ = -1;
  void* map_ = nullptr;
  std::size_t map_size_ = 0;
};

}  // namespace lk::updater
