#include "record/parallel_list.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "sync/ordered_work.hpp"

namespace lk::json {
namespace {

constexpr std::size_t kMinBytes = std::size_t{4} << 20;
constexpr std::size_t kPartBytes = std::size_t{1} << 20;
// How far past an offset a cut is looked for; an element is far shorter.
constexpr std::size_t kLookAhead = 64 << 10;

std::atomic<std::size_t> g_min_bytes{kMinBytes};
std::atomic<std::size_t> g_part_bytes{kPartBytes};

bool is_space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// The offset of the "{" of the first `}`, `,`, `{`, `"` (white space
// between allowed) at or after `from` and before `limit`, or 0. The opening
// quote of the next element's first name makes a cut inside a string rare:
// there it can only be a string's closing quote.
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
    if (i >= n || s[i] != '{') continue;
    const std::size_t brace = i++;
    while (i < n && is_space(s[i])) ++i;
    if (i < n && s[i] == '"') return brace;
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

bool read_in_parts(std::string_view text, const std::vector<std::size_t>& starts, unsigned depth,
                   TextReader::Mode mode, const std::function<void(std::size_t, TextReader&)>& element,
                   const std::function<void(std::size_t)>& discard, std::size_t& parts, std::size_t& end) {
  struct Part {
    bool closed = false;  // met the array's "]"; `end` is after it
    std::size_t next = 0;  // else the part it lined up with
    std::size_t end = 0;
  };
  const std::size_t count = starts.size();
  std::vector<Part> state(count);
  // Elements are read until the array ends or one begins exactly where a
  // later part does; a cut that is overrun (it lay inside a string) is
  // passed over, and the part begun there is dropped.
  sync::OrderedWork work(count, [&](std::size_t k) {
    Part& p = state[k];
    TextReader sub(text, TextReader::AtElement{starts[k], depth}, mode);
    p.next = k + 1;
    while (sub.next_element()) {
      while (p.next < count && sub.offset() > starts[p.next]) ++p.next;
      if (p.next < count && sub.offset() == starts[p.next]) return;
      element(k, sub);
    }
    p.closed = true;
    p.end = sub.offset();
  });
  for (std::size_t k = 0; k < count;) {
    try {
      work.await(k);
    } catch (const Error&) {
      return false;
    }
    const Part& p = state[k];
    if (p.closed) {
      parts = k + 1;
      end = p.end;
      return true;
    }
    for (std::size_t j = k + 1; j < p.next; ++j) {
      try {
        work.await(j);
      } catch (const Error&) {
      }
      discard(j);
    }
    k = p.next;
  }
  return false;
}

}  // namespace detail

namespace {

// Raised when a part of an array could not be checked apart; the value is
// then checked again in one piece.
struct NotInParts {};

void check_walk(TextReader& r) {
  const int c = r.peek();
  if (c == '{' && r.begin_object_if_present()) {
    std::string_view key;
    while (r.next_key(key)) {
      r.colon();
      check_walk(r);
    }
    return;
  }
  if (c == '[' && r.begin_array_if_present()) {
    const detail::ParallelListSizes sizes = detail::parallel_list_sizes();
    const std::string_view text = r.text();
    if (r.peek() == '{' && text.size() - r.offset() >= sizes.min_bytes) {
      const std::vector<std::size_t> starts = detail::guess_element_starts(text, r.offset(), sizes.part_bytes);
      if (starts.size() >= 2) {
        std::size_t parts = 0, end = 0;
        const unsigned depth = r.depth();
        auto skip = [](std::size_t, TextReader& sub) { sub.skip_value(true); };
        if (!detail::read_in_parts(text, starts, depth, TextReader::Mode::Text, skip, [](std::size_t) {}, parts, end))
          throw NotInParts{};
        r.resume_at(end, depth - 1);
        return;
      }
    }
    while (r.next_element()) check_walk(r);
    return;
  }
  r.skip_value(true);
}

}  // namespace

void check_value(TextReader& r) {
  r.peek();
  const std::size_t at = r.offset();
  const unsigned depth = r.depth();
  if (r.text().size() - at < detail::parallel_list_sizes().min_bytes) {
    r.skip_value(true);
    return;
  }
  try {
    check_walk(r);
    return;
  } catch (const Error&) {
  } catch (const NotInParts&) {
  }
  // The outcome and the error text of checking in one piece.
  r.resume_at(at, depth);
  r.skip_value(true);
}

namespace testing {

void set_parallel_list_sizes(std::size_t min_bytes, std::size_t part_bytes) {
  g_min_bytes.store(min_bytes || part_bytes ? min_bytes : kMinBytes, std::memory_order_relaxed);
  g_part_bytes.store(min_bytes || part_bytes ? part_bytes : kPartBytes, std::memory_order_relaxed);
}

}  // namespace testing

}  // namespace lk::json
