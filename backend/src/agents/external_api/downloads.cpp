/*
 * Keeps a mutex-guarded table with one entry per item key, so that an item's download and import
 * exclude each other. An item goes through start, Slot::keep and take, and its entry stays in the
 * table throughout, so start refuses a second run until the import's slot ends. Slot and table
 * share the entry, and a cancel reaches a running transfer through its atomic flag.
 */
#include "agents/external_api/downloads.hpp"

#include <algorithm>
#include <vector>

namespace lk::external {

using Clock = std::chrono::steady_clock;

struct Downloads::Entry {
  explicit Entry(std::string k) : key(std::move(k)) {}
  std::string key;
  std::atomic<bool> cancel{false};
  bool kept = false;  // finished, waiting for its import
  std::string bytes;
  Clock::time_point kept_at;
};

std::string download_key(std::string_view provider, std::string_view external_id) {
  std::string key(provider);
  key.push_back(':');
  key.append(external_id);
  return key;
}

Downloads::Slot::Slot(Slot&& other) noexcept : owner_(other.owner_), entry_(std::move(other.entry_)) {}

// A moved-from or kept slot holds no entry, so its end leaves the table alone.
Downloads::Slot::~Slot() {
  if (entry_) owner_->end(entry_);
}

const std::atomic<bool>* Downloads::Slot::cancel_flag() const { return &entry_->cancel; }

bool Downloads::Slot::cancelled() const { return entry_->cancel.load(); }

void Downloads::Slot::keep(std::string bytes) {
  {
    std::lock_guard l(owner_->m_);
    // A cancel that came as the download ended wins: nothing is kept.
    if (!entry_->cancel.load()) {
      entry_->bytes = std::move(bytes);
      entry_->kept = true;
      entry_->kept_at = Clock::now();
      owner_->drop_stale(entry_->kept_at);
      entry_.reset();
      return;
    }
  }
  // Runs after the lock is released: end locks m_ itself, and std::mutex is not recursive.
  owner_->end(entry_);
  entry_.reset();
}

void Downloads::end(const std::shared_ptr<Entry>& entry) {
  std::lock_guard l(m_);
  auto it = entries_.find(entry->key);
  // Comparing the pointer, not just the key, spares a newer entry filed under the same key.
  if (it != entries_.end() && it->second == entry && !entry->kept) entries_.erase(it);
}

void Downloads::drop_stale(Clock::time_point now) {
  std::vector<std::pair<Clock::time_point, std::string>> kept;
  for (auto it = entries_.begin(); it != entries_.end();) {
    const Entry& e = *it->second;
    if (e.kept && now - e.kept_at > kKeptFor) {
      it = entries_.erase(it);
      continue;
    }
    if (e.kept) kept.emplace_back(e.kept_at, e.key);
    ++it;
  }
  if (kept.size() <= kMaxKept) return;
  std::sort(kept.begin(), kept.end());
  // With nine kept, only i = 0 meets i + 8 < 9, so just the oldest goes.
  for (std::size_t i = 0; i + kMaxKept < kept.size(); ++i) entries_.erase(kept[i].second);
}

std::optional<Downloads::Slot> Downloads::start(const std::string& key) {
  std::lock_guard l(m_);
  drop_stale(Clock::now());
  auto [it, inserted] = entries_.try_emplace(key, nullptr);
  if (!inserted) return std::nullopt;
  it->second = std::make_shared<Entry>(key);
  return Slot(this, it->second);
}

std::optional<Downloads::Taken> Downloads::take(const std::string& key) {
  std::lock_guard l(m_);
  drop_stale(Clock::now());
  auto it = entries_.find(key);
  if (it == entries_.end() || !it->second->kept) return std::nullopt;
  Entry& e = *it->second;
  // From here expiry passes the entry over, and a cancel raises its flag instead of erasing it
  // under the running import.
  e.kept = false;
  std::string bytes = std::move(e.bytes);
  e.bytes.clear();
  return Taken{Slot(this, it->second), std::move(bytes)};
}

bool Downloads::cancel(const std::string& key) {
  std::lock_guard l(m_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return false;
  if (it->second->kept) {
    entries_.erase(it);
  } else {
    // The entry stays until its slot ends, so start still refuses the key until then.
    it->second->cancel = true;
  }
  return true;
}

std::size_t Downloads::size() {
  std::lock_guard l(m_);
  return entries_.size();
}

}  // namespace lk::external
