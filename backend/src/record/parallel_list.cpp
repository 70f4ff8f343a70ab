#include "record/parallel_list.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace lk::json {
namespace {

constexpr std::size_t kMinBytes = std::size_t{4} << 20;
constexpr std::size_t kPartBytes = std::size_t{1} << 20;
// How far past an offset a cut is looked for; an element is far shorter.
constexpr std::size_t kLookAhead = 64 << 10;

std::atomic<std::size_t> g_min_bytes{kMinBytes};
std::atomic<std::size_t> g_part_bytes{kPartBytes};

bool is_space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// The offset of the "{" of the first `}`, `,`, `{` (white space between
// allowed) at or after `from` and before `limit`, or 0.
std::size_t find_cut(std::string_view text, std::size_t from, std::size_t limit) {
  const char* s = text.data();
  const std::size_t n = text.size();
  while (from < limit) {
    const void* hit = std::memchr(s + from, '}', limit - from);
    if (!hit) return 0;
    std::size_t i = static_cast<std::size_t>(static_cast<const char*>(hit) - s) + 1;
    from = i;
    while (i < n && is_space(s[i])) ++i;
    if (i >= n || s[i] != ',') continue;
    ++i;
    while (i < n && is_space(s[i])) ++i;
    if (i < n && s[i] == '{') return i;
  }
  return 0;
}

}  // namespace

namespace detail {

ParallelListSizes parallel_list_sizes() {
  return {g_min_bytes.load(std::memory_order_relaxed), g_part_bytes.load(std::memory_order_relaxed)};
}

std::vector<std::size_t> guess_element_starts(std::string_view text, std::size_t first, std::size_t part_bytes) {
  std::vector<std::size_t> starts{first};
  part_bytes = std::max<std::size_t>(part_bytes, 1);
  for (;;) {
    const std::size_t from = starts.back() + part_bytes;
    if (from >= text.size()) break;
    const std::size_t cut = find_cut(text, from, std::min(text.size(), from + kLookAhead));
    if (cut == 0) break;
    starts.push_back(cut);
  }
  return starts;
}

}  // namespace detail

namespace testing {

void set_parallel_list_sizes(std::size_t min_bytes, std::size_t part_bytes) {
  g_min_bytes.store(min_bytes || part_bytes ? min_bytes : kMinBytes, std::memory_order_relaxed);
  g_part_bytes.store(min_bytes || part_bytes ? part_bytes : kPartBytes, std::memory_order_relaxed);
}

}  // namespace testing

}  // namespace lk::json
