/*
 * Turns GIF bytes in memory into files, by two routes that share the name sanitising and the
 * synced write. An import gets the first free numbered name in the imports folder and stays there.
 * A clipboard copy is written under a random temporary name in a folder private to the user; the
 * PendingCopy returned owns that file until publish renames it, and deletes it if publish never
 * succeeds. Copies left behind are cleared by age, and failures come back as a prefix plus the
 * system's text.
 */
#include "agents/external_api/external_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "agents/store/file_io.hpp"
#include "agents/store/paths.hpp"
#include "base/fd_write.hpp"
#include "base/log.hpp"
#include "base/os_error.hpp"
#include "platform/dirs/base_dirs.hpp"
#include "record/uuid.hpp"
#include "text/text.hpp"

namespace lk::external {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kClipboardFolder = "clipboard";
constexpr std::size_t kImportTagsTaken = 8;

// Plain range checks, so the locale has no say and an accented letter does not count.
bool ascii_alnum(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

std::string fail_text(std::string_view prefix, int error_number) {
  return std::string(prefix) + os_error_text(error_number);
}

// Writes all of `bytes`, syncs and closes `fd` (also on failure); 0 or the
// errno of the step that failed. Synced because a library item will point
// at the file as soon as this returns.
int write_sync_close(int fd, std::string_view bytes) {
  int err = write_all(fd, bytes);
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  // A close error counts only when nothing failed before it, so the first cause is the one
  // reported.
  if (::close(fd) != 0 && err == 0) err = errno;
  return err;
}

// The folder is a real folder of this user, closed to everyone else; a
// mode that was widened is narrowed again.
int make_private(const fs::path& folder) {
  struct stat st {};
  // lstat does not follow links, so a symbolic link in the folder's place ends as ENOTDIR even if
  // it points at a good folder.
  if (::lstat(folder.c_str(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  if (st.st_uid != ::geteuid()) return EACCES;
  // Mode 0755 & 077 leaves 055, so it is narrowed to 0700; 0700 leaves 0 and is not touched.
  if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return errno;
  return 0;
}

std::optional<fs::path> runtime_clipboard_folder() {
  auto runtime = platform::runtime_dir();
  if (!runtime) return std::nullopt;
  return *runtime / std::string(store::kAppFolder) / std::string(kClipboardFolder);
}

std::optional<fs::path> data_clipboard_folder() {
  auto base = store::roaming_data_dir();
  if (!base) return std::nullopt;
  return *base / std::string(store::kAppFolder) / std::string(kClipboardFolder);
}

// Goes by type and age, not by name, so temporary files left by an interrupted copy are removed
// too. A missing folder, a link or another user's folder counts as nothing to do.
std::size_t remove_old_files(const fs::path& folder, fs::file_time_type cutoff) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return 0;
  std::size_t removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // Errors of a single entry go to `e`, apart from the iterator's `ec`, so one file that cannot
    // be read or removed does not end the sweep.
    std::error_code e;
    // symlink_status looks at the entry itself, so links are skipped rather than judged by their
    // target.
    if (!fs::is_regular_file(it->symlink_status(e))) continue;
    const auto changed = it->last_write_time(e);
    if (e || changed >= cutoff) continue;
    if (fs::remove(it->path(), e)) ++removed;
  }
  return removed;
}

}  // namespace

void sanitize_file_name_chars(std::string_view text, std::string& out) {
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = text::next_scalar(text, i);
    // The cast loses nothing, as only ASCII gets that far. "a/b c" becomes "a_b_c".
    out.push_back(ascii_alnum(c) ? static_cast<char>(c) : '_');
  }
}

std::string sanitize_file_name(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  sanitize_file_name_chars(text, out);
  return out;
}

// ---- Imports ------------------------------------------------------------

lk::Result<fs::path> ensure_imports_folder() {
  auto base = store::roaming_data_dir();
  if (!base) return lk::fail(std::string(kNoAppDataDir));
  fs::path folder = *base / std::string(store::kAppFolder) / std::string(kImportsFolder);
  // Checked before create_folder_all, so a refused path leaves no folders behind.
  if (!text::is_valid_utf8(folder.native())) return lk::fail(fail_text(kImportFailedPrefix, EILSEQ));
  if (auto made = store::create_folder_all(folder); !made) {
    return lk::fail(std::string(kImportDirFailedPrefix) + made.error());
  }
  return lk::Result<fs::path>::success(std::move(folder));
}

// Different ids can give the same base ("x-1" and "x_1" both end in "x_1"); the numbering in
// store_import_file keeps their files apart.
std::string import_base_name(std::string_view provider, std::string_view external_id) {
  std::string base;
  sanitize_file_name_chars(provider, base);
  base.push_back('_');
  sanitize_file_name_chars(external_id, base);
  return base;
}

lk::Result<StoredFile> store_import_file(const fs::path& folder, std::string_view base, std::string_view extension,
                                         std::string_view bytes, int max_names) {
  // With base "p_7", extension ".gif" and both p_7.gif and p_7_1.gif present, n = 2 creates
  // p_7_2.gif.
  for (int n = 0; n < max_names; ++n) {
    std::string name(base);
    if (n > 0) name.append("_").append(std::to_string(n));
    name += extension;
    fs::path path = folder / name;
    // Choosing the name and creating the file are one step, so two imports
    // of one item never share a file, and no link is written through.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      // Only a taken name is worth another try; an error such as a full disk or a missing
      // permission is reported at once.
      if (errno == EEXIST) continue;
      return lk::fail(fail_text(kImportFailedPrefix, errno));
    }
    if (const int err = write_sync_close(fd, bytes); err != 0) {
      ::unlink(path.c_str());
      // `err` was saved before the unlink, which may itself change errno.
      return lk::fail(fail_text(kImportFailedPrefix, err));
    }
    return lk::Result<StoredFile>::success(StoredFile{std::move(path), std::move(name)});
  }
  return lk::fail(std::string(kImportFailedPrefix) + "no free file name");
}

std::vector<std::string> import_tags(const std::vector<std::string>& provider_tags) {
  std::vector<std::string> tags{"downloaded"};
  // The limit counts the provider's tags before filtering: if two of the first eight are blank, at
  // most six are added, and the ninth is not drawn in.
  const std::size_t n = std::min(provider_tags.size(), kImportTagsTaken);
  for (std::size_t i = 0; i < n; ++i) {
    std::string tag = text::to_lower(text::trim(provider_tags[i]));
    // The search includes the leading "downloaded", so a provider's "Downloaded" is not added
    // again.
    if (tag.empty() || std::find(tags.begin(), tags.end(), tag) != tags.end()) continue;
    tags.push_back(std::move(tag));
  }
  return tags;
}

bool is_sticker_content_type(const std::optional<std::string>& content_type) {
  if (!content_type) return false;
  return text::ascii_lower(text::trim(*content_type)) == "stickers";
}

// ---- Clipboard copies ---------------------------------------------------

std::string clipboard_copy_name(std::string_view provider, std::string_view external_id) {
  std::string name = "loop-keep-external-copy-";
  sanitize_file_name_chars(provider, name);
  // Sanitising turns "-" into "_", so this hyphen marks where the provider ends. The name is the
  // same each time for an item, which is why a later publish replaces the earlier copy.
  name.push_back('-');
  sanitize_file_name_chars(external_id, name);
  name += ".gif";
  return name;
}

std::optional<fs::path> clipboard_copy_folder() {
  if (auto runtime = runtime_clipboard_folder()) return runtime;
  return data_clipboard_folder();
}

PendingCopy::PendingCopy(fs::path temp, fs::path final_path) : temp_(std::move(temp)), final_(std::move(final_path)) {}

PendingCopy::PendingCopy(PendingCopy&& other) noexcept
    : temp_(std::move(other.temp_)), final_(std::move(other.final_)), size_(other.size_), done_(other.done_) {
  // Marks the source as done so that its destructor does not unlink the temporary file the new
  // object now owns.
  other.done_ = true;
}

PendingCopy::~PendingCopy() {
  if (!done_) ::unlink(temp_.c_str());
}

lk::Status PendingCopy::publish() {
  // Both names lie in one folder, so the rename is a single step and a reader of the final name
  // finds either the old copy or the whole new one. On failure `done_` stays false and the
  // destructor removes the temporary file.
  if (::rename(temp_.c_str(), final_.c_str()) != 0) return lk::fail(fail_text(kTempWriteFailedPrefix, errno));
  done_ = true;
  return lk::Status::success();
}

void PendingCopy::withdraw() {
  // Does nothing before a successful publish, when the final name may still belong to an earlier
  // copy.
  if (done_) ::unlink(final_.c_str());
}

lk::Result<PendingCopy> write_clipboard_copy(std::string_view file_name, std::string_view bytes) {
  auto folder = clipboard_copy_folder();
  if (!folder) return lk::fail(std::string(kTempWriteFailedPrefix) + std::string(store::kNoDataDirError));
  if (!text::is_valid_utf8(folder->native())) return lk::fail(fail_text(kTempWriteFailedPrefix, EILSEQ));
  if (auto made = store::create_folder_all(*folder); !made) {
    return lk::fail(std::string(kTempWriteFailedPrefix) + made.error());
  }
  // Comes before any file is created, so no bytes are written to a folder that others own or can
  // enter.
  if (const int err = make_private(*folder); err != 0) return lk::fail(fail_text(kTempWriteFailedPrefix, err));

  // A name of its own for every copy: two copies of one item running at
  // once never write, or clean up, each other's file.
  fs::path temp;
  int fd = -1;
  // Tries up to eight random names, and only while the name is taken; O_EXCL makes sure the file
  // is new.
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    temp = *folder / (".copy-" + json::Uuid::random().to_string() + ".tmp");
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return lk::fail(fail_text(kTempWriteFailedPrefix, errno));
  }
  if (fd < 0) return lk::fail(fail_text(kTempWriteFailedPrefix, EEXIST));
  PendingCopy copy(temp, *folder / std::string(file_name));  // removes the file on every way out but success
  // The descriptor is not owned by `copy`; write_sync_close closes it whether or not the write
  // succeeds.
  if (const int err = write_sync_close(fd, bytes); err != 0) return lk::fail(fail_text(kTempWriteFailedPrefix, err));
  struct stat st {};
  if (::stat(temp.c_str(), &st) != 0) return lk::fail(fail_text(kTempMetadataFailedPrefix, errno));
  copy.size_ = static_cast<std::uint64_t>(st.st_size);
  // The move carries `size_` along and disarms the local object, leaving the caller's as the one
  // owner.
  return lk::Result<PendingCopy>::success(std::move(copy));
}

std::size_t remove_old_clipboard_copies(std::chrono::seconds max_age) {
  const auto cutoff = fs::file_time_type::clock::now() - max_age;
  std::size_t removed = 0;
  // Sweeps both places, since clipboard_copy_folder may have chosen the other one in an earlier
  // session.
  for (const auto& folder : {runtime_clipboard_folder(), data_clipboard_folder()}) {
    if (folder) removed += remove_old_files(*folder, cutoff);
  }
  if (removed > 0) {
    lk::log::info("ExternalGifs", "Removed " + std::to_string(removed) + " clipboard copies older than a day");
  }
  return removed;
}

}  // namespace lk::external
