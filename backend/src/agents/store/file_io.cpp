#include "agents/store/file_io.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <system_error>
#include <thread>

#include "agents/store/paths.hpp"
#include "base/hex.hpp"
#include "base/os_error.hpp"
#include "record/datetime.hpp"

namespace lk::store {
namespace fs = std::filesystem;

namespace {

std::atomic<int> g_fault_step{-1};
std::atomic<int> g_fault_errno{EIO};

// True (with errno set) when a test has asked this step to fail.
bool fault_at(testing::FileStep step) {
  if (g_fault_step.load(std::memory_order_relaxed) != static_cast<int>(step)) return false;
  errno = g_fault_errno.load(std::memory_order_relaxed);
  return true;
}

Status errno_failure() { return Status::failure(os_error_text(errno)); }

FileStamp stamp_of(const struct stat& st) {
  return FileStamp{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), std::uint64_t(st.st_size),
                   std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

bool is_folder(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates one folder level after its parent exists, like mkdir -p does.
int make_folder_all(const fs::path& folder) {
  if (folder.empty()) return 0;
  if (fault_at(testing::FileStep::CreateFolder)) return errno;
  if (::mkdir(folder.c_str(), 0700) == 0) return 0;
  int err = errno;
  if (err == ENOENT) {
    fs::path parent = folder.parent_path();
    if (!parent.empty() && parent != folder) {
      if (int perr = make_folder_all(parent); perr != 0) return perr;
      if (::mkdir(folder.c_str(), 0700) == 0) return 0;
      err = errno;
    }
  }
  if (is_folder(folder)) return 0;
  return err;
}

// The temporary files of write_file_atomically: "." + the target's name +
// ".tmp-" + kSuffixDigits hexadecimal digits.
constexpr std::size_t kSuffixDigits = 12;
std::string temp_prefix(const std::string& base) { return "." + base + ".tmp-"; }

// The target's name as the temporary names hold it: cut so that they fit
// where the target's name just fits.
std::string temp_base(const fs::path& target) {
  constexpr std::size_t kMaxName = NAME_MAX;
  constexpr std::size_t kDecoration = 1 + 5 + kSuffixDigits;  // ".", ".tmp-", the suffix
  std::string base = target.filename().native();
  if (base.size() > kMaxName - kDecoration) base.resize(kMaxName - kDecoration);
  return base;
}

std::string random_suffix() {
  unsigned char raw[kSuffixDigits / 2];
  size_t got = 0;
  while (got < sizeof raw) {
    ssize_t n = ::getrandom(raw + got, sizeof raw - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    got += static_cast<size_t>(n);
  }
  if (got < sizeof raw) {
    // Exclusive creation still makes a clash harmless; vary by pid and time.
    auto v = static_cast<unsigned long long>(::getpid()) * 1000003ULL ^
             static_cast<unsigned long long>(::time(nullptr));
    for (auto& b : raw) {
      b = static_cast<unsigned char>(v);
      v = v * 6364136223846793005ULL + 1442695040888963407ULL;
    }
  }
  return hex_lower(raw, sizeof raw);
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now, reporting the error close gives (data not yet written back
  // can surface here on some file systems).
  int close_checked() {
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

// Removes the temporary file unless disarmed.
class TempGuard {
 public:
  explicit TempGuard(fs::path p) : path_(std::move(p)) {}
  ~TempGuard() {
    if (armed_) {
      int saved = errno;
      ::unlink(path_.c_str());
      errno = saved;
    }
  }
  void disarm() { armed_ = false; }

 private:
  fs::path path_;
  bool armed_ = true;
};

}  // namespace

Status create_folder_all(const fs::path& folder) {
  if (int err = make_folder_all(folder); err != 0) return Status::failure(os_error_text(err));
  return Status::success();
}

namespace {

constexpr std::size_t kWritebackStep = std::size_t{8} << 20;

// Writes all of `bytes`; `done` counts what the whole file has had so far.
// With `started` (how far writeback was started), the disk is set to work
// at every kWritebackStep bytes.
Status write_all(int fd, std::string_view bytes, std::size_t& done, std::size_t* started) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t chunk = std::min(bytes.size() - at, kWritebackStep);
    // A fault injected at Write lands after half the content, so the test
    // sees that a partly written temporary file is removed too.
    if (g_fault_step.load(std::memory_order_relaxed) == static_cast<int>(testing::FileStep::Write)) {
      if (done > 0 || bytes.size() < 2) {
        fault_at(testing::FileStep::Write);
        return errno_failure();
      }
      chunk = bytes.size() / 2;
    }
    ssize_t n = ::write(fd, bytes.data() + at, chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno_failure();
    }
    at += static_cast<std::size_t>(n);
    done += static_cast<std::size_t>(n);
    // The disk starts on what is written while the rest is still coming,
    // so the final sync has less left to wait for. Only a start: its
    // failures are the sync's to report.
    if (started && done - *started >= kWritebackStep) {
      ::sync_file_range(fd, static_cast<off_t>(*started), static_cast<off_t>(done - *started), SYNC_FILE_RANGE_WRITE);
      *started = done;
    }
  }
  return Status::success();
}

}  // namespace

Result<fs::path> write_temporary(const fs::path& target, std::string_view bytes, const AtomicWrite& how) {
  return write_temporary(target, [bytes](const PieceSink& write) { return write(bytes); }, how);
}

Result<fs::path> write_temporary(const fs::path& target, const PieceSource& source, const AtomicWrite& how) {
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  const std::string base = temp_base(target);

  // Exclusive creation; a name already taken (a stale temporary file, a
  // clash) just gets another suffix.
  fs::path temp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temp = folder / (temp_prefix(base) + random_suffix());
    if (fault_at(testing::FileStep::CreateTemp)) return lk::fail(os_error_text(errno));
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno != EEXIST) return lk::fail(os_error_text(errno));
  }
  if (fd < 0) return lk::fail(os_error_text(errno));
  Fd file(fd);
  TempGuard guard(temp);
  if (::fchmod(file.get(), static_cast<mode_t>(how.mode)) != 0) return lk::fail(os_error_text(errno));

  std::size_t done = 0, started = 0;
  std::size_t* start_writeback = how.sync_file ? &started : nullptr;
  if (Status written = source([&](std::string_view piece) { return write_all(file.get(), piece, done, start_writeback); }); !written)
    return lk::fail(written.error());
  if (done == 0 && fault_at(testing::FileStep::Write)) return lk::fail(os_error_text(errno));

  if (how.sync_file && (fault_at(testing::FileStep::Sync) || ::fsync(file.get()) != 0)) return lk::fail(os_error_text(errno));
  if (how.written) {
    struct stat st {};
    if (::fstat(file.get(), &st) != 0) return lk::fail(os_error_text(errno));
    *how.written = stamp_of(st);
  }
  if (int err = file.close_checked(); err != 0) return lk::fail(os_error_text(err));
  guard.disarm();
  return Result<fs::path>::success(std::move(temp));
}

Status publish_temporary(const fs::path& temp, const fs::path& target, const AtomicWrite& how) {
  TempGuard guard(temp);
  if (fault_at(testing::FileStep::Rename)) return errno_failure();
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  // A second name for a large file about to be replaced keeps the rename
  // from releasing its storage; the name goes once the call is over.
  std::optional<fs::path> replaced;
  if (!how.keep_existing && how.release_old_later) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<std::uintmax_t>(st.st_size) >= kReleaseLaterFrom) {
      fs::path aside = folder / (temp_prefix(temp_base(target)) + random_suffix());
      if (::link(target.c_str(), aside.c_str()) == 0) replaced = std::move(aside);
    }
  }
  struct ReleaseReplaced {
    std::optional<fs::path>& name;
    ~ReleaseReplaced() {
      if (!name) return;
      int saved = errno;
      try {
        std::thread([n = *name] { ::unlink(n.c_str()); }).detach();
      } catch (const std::system_error&) {
        ::unlink(name->c_str());  // no thread to be had: released here
      }
      errno = saved;
    }
  } release{replaced};
  if (!how.keep_existing) {
    if (::rename(temp.c_str(), target.c_str()) != 0) return errno_failure();
    guard.disarm();
  } else if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
    guard.disarm();
  } else {
    const int err = errno;
    if (err == EEXIST) return Status::success();  // kept; the guard removes the temporary file
    if (err != EINVAL && err != ENOSYS) return Status::failure(os_error_text(err));
    // A file system without RENAME_NOREPLACE: a hard link refuses to replace
    // too; the guard then removes the temporary name.
    if (::link(temp.c_str(), target.c_str()) != 0) {
      if (errno == EEXIST) return Status::success();
      return errno_failure();
    }
  }
  if (!how.sync_folder) return Status::success();
  return sync_folder(folder);
}

std::optional<FileStamp> file_stamp(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return stamp_of(st);
}

fs::path aside_name(const fs::path& path, std::string_view kind) {
  const auto c = lk::json::DateTime::now().civil();
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04lld%02u%02uT%02u%02u%02uZ", static_cast<long long>(c.year), c.month,
                c.day, c.hour, c.minute, c.second);
  const auto taken = [](const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
  };
  const std::string suffix = "." + std::string(kind) + "-" + stamp;
  fs::path aside = path;
  aside += suffix;
  for (int n = 2; taken(aside); ++n) {
    aside = path;
    aside += suffix + "-" + std::to_string(n);
  }
  return aside;
}

Result<std::optional<fs::path>> move_aside_as_corrupt(const fs::path& path) {
  fs::path aside = corrupt_aside_name(path);
  if (::rename(path.c_str(), aside.c_str()) != 0) {
    if (errno == ENOENT) return Result<std::optional<fs::path>>::success(std::nullopt);
    return lk::fail(os_error_text(errno));
  }
  return Result<std::optional<fs::path>>::success(std::move(aside));
}

Status sync_folder(const fs::path& folder) {
  // Makes a rename itself durable. File systems that cannot sync a folder
  // say so with EINVAL; the content is in place there all the same.
  int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return errno_failure();
  Fd dir(dfd);
  if (fault_at(testing::FileStep::SyncFolder) || ::fsync(dir.get()) != 0) {
    if (errno != EINVAL) return errno_failure();
  }
  return Status::success();
}

Status sync_file_system_of(const fs::path& folder) {
  int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return errno_failure();
  Fd dir(dfd);
  if (::syncfs(dir.get()) != 0) return errno_failure();
  return Status::success();
}

Status write_file_atomically(const fs::path& requested, std::string_view bytes, const AtomicWrite& how) {
  return write_file_atomically(requested, [bytes](const PieceSink& write) { return write(bytes); }, how);
}

Status write_file_atomically(const fs::path& requested, const PieceSource& source, const AtomicWrite& how) {
  fs::path target = requested;
  struct stat lst {};
  if (!how.keep_existing && ::lstat(requested.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
    if (auto real = canonical_path(requested)) target = *real;
  }
  LK_TRY_ASSIGN(temp, write_temporary(target, source, how));
  return publish_temporary(temp, target, how);
}

Result<std::string> read_to_end(int fd, std::size_t limit) {
  struct stat st {};
  size_t expected = 0;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    expected = static_cast<size_t>(st.st_size);
  }
  if (expected > limit) return Result<std::string>::failure(std::string(kFileTooLarge));
  // One byte past the limit is enough to know it was passed.
  const size_t cap = limit == SIZE_MAX ? SIZE_MAX : limit + 1;
  // Read straight into the string; a file that grows meanwhile is read on
  // to its end in further steps.
  std::string out;
  out.resize(expected > 0 ? expected + 1 : std::min<size_t>(1 << 16, cap));
  size_t len = 0;
  for (;;) {
    if (len == out.size()) {
      if (len >= cap) return Result<std::string>::failure(std::string(kFileTooLarge));
      out.resize(out.size() > cap / 2 ? cap : out.size() * 2);
    }
    ssize_t n = ::read(fd, out.data() + len, out.size() - len);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Result<std::string>::failure(os_error_text(errno));
    }
    if (n == 0) break;
    len += static_cast<size_t>(n);
  }
  if (len > limit) return Result<std::string>::failure(std::string(kFileTooLarge));
  out.resize(len);
  return Result<std::string>::success(std::move(out));
}

Result<std::string> read_whole_file(const fs::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Result<std::string>::failure(os_error_text(errno));
  Fd in(fd);
  return read_to_end(in.get());
}

namespace {

// The reason a non-regular file is refused, by what it is.
std::string not_regular_text(mode_t mode) {
  const char* kind = S_ISDIR(mode)                    ? "a folder"
                     : S_ISFIFO(mode)                 ? "a named pipe"
                     : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
                     : S_ISSOCK(mode)                 ? "a socket"
                                                      : "something else";
  return std::string("the path names ") + kind + ", not a regular file";
}

}  // namespace

Status refuse_non_regular(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Status::success();
  if (S_ISREG(st.st_mode)) return Status::success();
  return fail(not_regular_text(st.st_mode));
}

Result<std::string> read_regular_file(const fs::path& file, size_t max_bytes) {
  const std::string too_large = "the file is larger than " + std::to_string(max_bytes >> 20) + " MiB";
  auto check = [&](const struct stat& st) -> std::optional<std::string> {
    if (!S_ISREG(st.st_mode)) return not_regular_text(st.st_mode);
    if (static_cast<std::uintmax_t>(st.st_size) > max_bytes) return too_large;
    return std::nullopt;
  };
  // Looked at before opening, so that no pipe or device is ever opened...
  struct stat before {};
  if (::stat(file.c_str(), &before) != 0) return Result<std::string>::failure(os_error_text(errno));
  if (auto refused = check(before)) return Result<std::string>::failure(*refused);
  // ... and opened without blocking, in case one was swapped in meanwhile.
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return Result<std::string>::failure(os_error_text(errno));
  Fd in(fd);
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return Result<std::string>::failure(os_error_text(errno));
  if (auto refused = check(st)) return Result<std::string>::failure(*refused);
  auto bytes = read_to_end(in.get(), max_bytes);
  if (!bytes && bytes.error() == kFileTooLarge) return Result<std::string>::failure(too_large);
  return bytes;
}

WritePlace::~WritePlace() {
  if (folder_ >= 0) ::close(folder_);
}

WritePlace& WritePlace::operator=(WritePlace&& other) noexcept {
  if (this != &other) {
    if (folder_ >= 0) ::close(folder_);
    folder_ = std::exchange(other.folder_, -1);
    name_ = std::move(other.name_);
  }
  return *this;
}

namespace {

// The system's own bound on links followed in one resolution (MAXSYMLINKS).
constexpr int kMaxLinks = 40;

// A path's last name and the folder part before it ("" for a bare name).
std::pair<std::string, std::string> split_last(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const auto slash = p.rfind('/');
  if (slash == std::string::npos) return {"", p};
  return {slash == 0 ? "/" : p.substr(0, slash), p.substr(slash + 1)};
}

}  // namespace

Result<WritePlace> open_write_place(const fs::path& path) {
  const std::string text = path.native();
  const std::string folder_refusal = not_regular_text(S_IFDIR);
  if (text.empty() || text.back() == '/') return lk::fail(folder_refusal);
  auto [folder, name] = split_last(text);
  if (name.empty() || name == "." || name == "..") return lk::fail(folder_refusal);
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return lk::fail(os_error_text(errno));
  WritePlace place(fd, name);
  for (int links = 0;; ++links) {
    struct stat st {};
    if (::fstatat(place.folder(), place.name().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode))
      return Result<WritePlace>::success(std::move(place));
    if (links >= kMaxLinks) return lk::fail(os_error_text(ELOOP));
    // The link's target, taken apart like the path: its folder opened
    // relative to the folder the link lies in.
    std::string target(std::size_t(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = ::readlinkat(place.folder(), place.name().c_str(), target.data(), target.size());
    if (n < 0) return lk::fail(os_error_text(errno));
    target.resize(std::size_t(n));
    if (target.empty() || target.back() == '/') return lk::fail(folder_refusal);
    auto [next_folder, next_name] = split_last(target);
    if (next_name.empty() || next_name == "." || next_name == "..") return lk::fail(folder_refusal);
    const int next = next_folder.empty() ? ::openat(place.folder(), ".", O_PATH | O_DIRECTORY | O_CLOEXEC)
                                         : ::openat(place.folder(), next_folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (next < 0) return lk::fail(os_error_text(errno));
    place = WritePlace(next, next_name);
  }
}

Status refuse_non_regular_at(const WritePlace& place) {
  struct stat st {};
  if (::fstatat(place.folder(), place.name().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Status::success();
  if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) return Status::success();
  return fail(not_regular_text(st.st_mode));
}

Status write_file_atomically_at(const WritePlace& place, std::string_view bytes) {
  const int dir = place.folder();
  const std::string prefix = temp_prefix(temp_base(place.name()));
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temp = prefix + random_suffix();
    if (fault_at(testing::FileStep::CreateTemp)) return errno_failure();
    fd = ::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno != EEXIST) return errno_failure();
  }
  if (fd < 0) return errno_failure();
  Fd file(fd);
  struct RemoveTemp {
    int dir;
    const std::string& name;
    bool armed = true;
    ~RemoveTemp() {
      if (!armed) return;
      const int saved = errno;
      ::unlinkat(dir, name.c_str(), 0);
      errno = saved;
    }
  } guard{dir, temp};
  if (::fchmod(file.get(), 0600) != 0) return errno_failure();
  std::size_t done = 0, started = 0;
  LK_TRY(write_all(file.get(), bytes, done, &started));
  if (done == 0 && fault_at(testing::FileStep::Write)) return errno_failure();
  if (fault_at(testing::FileStep::Sync) || ::fsync(file.get()) != 0) return errno_failure();
  if (int err = file.close_checked(); err != 0) return Status::failure(os_error_text(err));
  if (fault_at(testing::FileStep::Rename) || ::renameat(dir, temp.c_str(), dir, place.name().c_str()) != 0)
    return errno_failure();
  guard.armed = false;
  // The folder itself, to sync the rename: a descriptor that can be synced.
  const int sync_fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (sync_fd < 0) return errno_failure();
  Fd folder(sync_fd);
  if (fault_at(testing::FileStep::SyncFolder) || ::fsync(folder.get()) != 0) {
    if (errno != EINVAL) return errno_failure();
  }
  return Status::success();
}

size_t remove_stale_temporary_files(const fs::path& target) {
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  const std::string prefix = temp_prefix(target.filename().native());
  size_t removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().native();
    if (name.size() != prefix.size() + kSuffixDigits || name.compare(0, prefix.size(), prefix) != 0) continue;
    if (name.find_first_not_of(kHexLower, prefix.size()) != std::string::npos) continue;
    // Only a regular file of our own making: a link or anything else stays.
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    if (::unlink(it->path().c_str()) == 0) ++removed;
  }
  return removed;
}

namespace testing {

void inject_file_fault(std::optional<FileStep> step, int error_number) {
  g_fault_errno.store(error_number, std::memory_order_relaxed);
  g_fault_step.store(step ? static_cast<int>(*step) : -1, std::memory_order_relaxed);
}

}  // namespace testing

}  // namespace lk::store
