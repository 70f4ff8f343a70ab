#pragma once
// The downloads of external GIFs under way, by the item's key
// ("<provider>:<external id>"): one download or import per item at a time,
// each with a cancel flag of its own, and the bytes of a finished download
// kept until its import takes them. Thread-safe; it takes no lock of the
// application state.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace lk::external {

inline constexpr std::string_view kAlreadyDownloading =
    "Failed to download external GIF: this GIF is being downloaded already";
inline constexpr std::string_view kNoFinishedDownload =
    "Failed to import GIF file: its download is not finished, was cancelled or has expired";

std::string download_key(std::string_view provider, std::string_view external_id);

class Downloads {
  struct Entry;

 public:
  // A finished download's bytes wait this long for their import, and at most
  // this many wait at once (the oldest goes first).
  static constexpr std::chrono::minutes kKeptFor{10};
  static constexpr std::size_t kMaxKept = 8;

  // One item's download or import while it runs; its end (unless `keep`)
  // frees the item for the next.
  class Slot {
   public:
    Slot(Slot&& other) noexcept;
    Slot& operator=(Slot&&) = delete;
    ~Slot();
    // Set by `Downloads::cancel`; the transfer reads it.
    const std::atomic<bool>* cancel_flag() const;
    bool cancelled() const;
    // The download finished: its bytes wait for the import (`take`).
    void keep(std::string bytes);

   private:
    friend class Downloads;
    Slot(Downloads* owner, std::shared_ptr<Entry> entry) : owner_(owner), entry_(std::move(entry)) {}
    Downloads* owner_;
    std::shared_ptr<Entry> entry_;
  };

  // A slot for the item, or none when a download or import of it runs or its
  // finished download waits.
  std::optional<Slot> start(const std::string& key);

  struct Taken;
  // The finished download of the item with the slot of its import; none
  // when there is none.
  std::optional<Taken> take(const std::string& key);

  // Stops what runs for the item (a waiting download is dropped); false
  // when nothing does.
  bool cancel(const std::string& key);

  // Items with a download, a waiting download or an import (for tests).
  std::size_t size();

 private:
  void end(const std::shared_ptr<Entry>& entry);
  void drop_stale(std::chrono::steady_clock::time_point now);  // with m_ held

  std::mutex m_;
  std::map<std::string, std::shared_ptr<Entry>, std::less<>> entries_;
};

struct Downloads::Taken {
  Slot slot;
  std::string bytes;
};

}  // namespace lk::external
