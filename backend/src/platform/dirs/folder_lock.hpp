#pragma once
// An advisory lock on a data folder, held for as long as the object lives:
// the one program that may read and write the library in that folder. It is
// flock(2) on a file in the folder, which every process on the machine sees,
// whichever desktop session or user account of the home folder it runs in,
// and which the system lets go when the holder ends, even by a crash.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace lk::platform {

inline constexpr std::string_view kFolderLockFile = ".loop-keep.lock";

class FolderLock {
 public:
  // Creates the folder (0700) when missing and takes the lock without
  // waiting. None when another holder has it, and when something in the
  // lock file's place cannot be opened (a folder, a link that leads nowhere,
  // another account's file), which is taken as held: then `unopenable`,
  // when given, says why in words for the user ("it is a folder"). Fails
  // with the system's text when the folder cannot be made, or the lock
  // file cannot be made where there is none.
  static Result<std::optional<FolderLock>> try_take(const std::filesystem::path& folder,
                                                    std::string* unopenable = nullptr);

  FolderLock(FolderLock&& other) noexcept;
  FolderLock& operator=(FolderLock&& other) noexcept;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock();

  // Lets the lock go now (before a restart starts the next process).
  void release();
  const std::filesystem::path& folder() const { return folder_; }

 private:
  FolderLock(int fd, std::filesystem::path folder) : fd_(fd), folder_(std::move(folder)) {}
  int fd_ = -1;
  std::filesystem::path folder_;
};

}  // namespace lk::platform
