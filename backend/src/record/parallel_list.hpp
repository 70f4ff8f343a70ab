#pragma once
// A long list of records read on several threads. The list's text is cut
// where an element seems to begin (a "}" "," "{" found near evenly spaced
// offsets), each part is read by a reader of its own, and a part counts only
// when the part before it ended exactly where it begins, so a cut that fell
// inside a string (which never lines up) is caught. When anything goes wrong
// (a reading error, a cut that does not line up, an object being read again
// in name order) the list is read again in one piece from its start, so the
// outcome and every error text are exactly those of ListCodec.
//
// Declare it on the one list of a record that can be long:
//   .required<ParallelListCodec<GifItem>>("gifs", &Snapshot::gifs)
#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include "record/codec.hpp"
#include "sync/ordered_work.hpp"

namespace lk::json {

namespace detail {

struct ParallelListSizes {
  std::size_t min_bytes;   // lists in less text than this are read in one piece
  std::size_t part_bytes;  // about this much text a part
};
ParallelListSizes parallel_list_sizes();

// Offsets where the elements of an array of objects seem to begin: `first`
// (the array's first element), then one near each further `part_bytes` of
// `text`, in ascending order. Only guesses: one may lie inside a string.
std::vector<std::size_t> guess_element_starts(std::string_view text, std::size_t first, std::size_t part_bytes);

}  // namespace detail

namespace testing {
// Smaller sizes, so tests cut short lists into many parts; {0, 0} restores
// the defaults. Not to be called while a list is being read.
void set_parallel_list_sizes(std::size_t min_bytes, std::size_t part_bytes);
}  // namespace testing

template <class T, class C = Codec<T>>
struct ParallelListCodec : ListCodec<T, C> {
  static void read(TextReader& r, std::vector<T>& out) {
    const detail::ParallelListSizes sizes = detail::parallel_list_sizes();
    const std::string_view text = r.text();
    const int c = r.peek();
    const std::size_t before = r.offset();
    const unsigned outer = r.depth();
    if (c != '[' || r.reading_by_name() || text.size() - before < sizes.min_bytes) {
      ListCodec<T, C>::read(r, out);
      return;
    }
    r.begin_array(ListCodec<T, C>::expected());
    const unsigned depth = r.depth();
    std::vector<std::size_t> starts;
    if (r.peek() == '{') starts = detail::guess_element_starts(text, r.offset(), sizes.part_bytes);
    if (starts.size() < 2 || !read_parts(text, starts, depth, r.mode(), out, r)) {
      r.resume_at(before, outer);
      ListCodec<T, C>::read(r, out);
    }
  }
  using ListCodec<T, C>::read;

 private:
  struct Part {
    std::vector<T> items;
    bool closed = false;  // met the list's "]"
    bool lined_up = false;  // ended exactly where the next part begins
    std::size_t end = 0;  // after the "]"
  };

  // True when the parts line up and the list was read; `r` then stands after it.
  static bool read_parts(std::string_view text, const std::vector<std::size_t>& starts, unsigned depth,
                         TextReader::Mode mode, std::vector<T>& out, TextReader& r) {
    std::vector<Part> parts(starts.size());
    std::size_t used = 0;
    bool ok = false;
    {
      sync::OrderedWork work(starts.size(), [&](std::size_t k) {
        Part& p = parts[k];
        TextReader sub(text, TextReader::AtElement{starts[k], depth}, mode);
        const std::size_t next = k + 1 < starts.size() ? starts[k + 1] : text.size() + 1;
        while (sub.next_element()) {
          if (sub.offset() >= next) {
            p.lined_up = sub.offset() == next;
            return;
          }
          C::read(sub, p.items.emplace_back());
        }
        p.closed = true;
        p.end = sub.offset();
      });
      for (std::size_t k = 0; k < starts.size(); ++k) {
        try {
          work.await(k);
        } catch (const Error&) {
          break;
        }
        used = k + 1;
        if (parts[k].closed) {
          ok = true;
          break;
        }
        if (!parts[k].lined_up) break;
      }
    }  // no part runs past here
    if (!ok) return false;
    std::size_t total = 0;
    for (std::size_t k = 0; k < used; ++k) total += parts[k].items.size();
    out.clear();
    out.reserve(total);
    for (std::size_t k = 0; k < used; ++k)
      for (T& e : parts[k].items) out.push_back(std::move(e));
    r.resume_at(parts[used - 1].end, depth - 1);
    return true;
  }
};

}  // namespace lk::json
