#pragma once
// Where a verified package waits for its install: the private folder of its
// version, $XDG_CACHE_HOME/Loop Keep/updates/<version> (0700, ours). Only a
// package that passed verification is written there, under its own name;
// a folder left without one is removed again, the folders above it too
// when they are left empty. The kept file is handed to the installer as it
// is: it never leaves the folder that only this user can write.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace lk::updater {

// $XDG_CACHE_HOME/Loop Keep/updates, which holds the versions' folders;
// neither created nor tested.
Result<std::filesystem::path> update_cache_folder();

// $XDG_CACHE_HOME/Loop Keep/updates/<version>; neither created nor tested.
// The version is a semantic version's text, so it names one folder level.
Result<std::filesystem::path> staging_folder(std::string_view version);

class StagedPackage {
 public:
  // Creates the folder, or makes it private again when it exists.
  static Result<StagedPackage> create(std::string_view version);

  StagedPackage(StagedPackage&& other) noexcept;
  StagedPackage& operator=(StagedPackage&&) = delete;
  StagedPackage(const StagedPackage&) = delete;
  ~StagedPackage();

  // Writes the (verified) package as "loop-keep-<version>.deb", atomically
  // and synced, replacing an earlier copy; from now on it stays when this
  // object goes.
  Status keep(std::string_view bytes);

  const std::filesystem::path& folder() const { return folder_; }
  // The release the package is of.
  const std::string& version() const { return version_; }
  // The kept file (after keep()).
  const std::filesystem::path& path() const { return path_; }

  // Removes the folder with everything in it, and the folders above it that
  // are left empty.
  void remove();

 private:
  StagedPackage() = default;

  std::filesystem::path folder_;
  std::string version_;
  std::filesystem::path path_;
  bool finished_ = false;  // kept or removed: the destructor leaves the folder alone
};

}  // namespace lk::updater
