#pragma once
// A long list of records read on several threads. The list's text is cut
// where an element seems to begin (a "}", ",", "{" and a name's opening
// quote, found near evenly spaced offsets), each part is read by a reader
// of its own, and a part counts only when the part before it ended exactly
// where it begins, so a cut that fell inside a string (which never lines
// up) is caught: the part before it then reads on to the next cut that
// lines up. When a reading error comes up (or
// an object is being read again in name order) the list is read again in
// one piece from its start, so the outcome and every error text are exactly
// those of ListCodec.
//
// Declare it on the one list of a record that can be long:
//   .required<ParallelListCodec<GifItem>>("gifs", &Snapshot::gifs)
#include <cstddef>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "record/codec.hpp"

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

// Reads the elements of an array open at nesting `depth` in parts, part k
// from starts[k], each element by element(k, reader). A part that runs past
// the next cut (a cut inside a string) reads on to a later cut that lines
// up, and the parts begun at the cuts passed over are dropped with
// discard(j) once they are over. True when the array's "]" was met: `parts` is then the number of
// parts it took (dropped ones included) and `end` the offset after the "]".
// False on any error in the parts that count.
bool read_in_parts(std::string_view text, const std::vector<std::size_t>& starts, unsigned depth,
                   TextReader::Mode mode, const std::function<void(std::size_t part, TextReader& reader)>& element,
                   const std::function<void(std::size_t part)>& discard, std::size_t& parts, std::size_t& end);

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
    std::vector<std::vector<T>> parts(starts.size());
    std::size_t used = 0, end = 0;
    const bool read =
        starts.size() >= 2 &&
        detail::read_in_parts(
            text, starts, depth, r.mode(), [&](std::size_t k, TextReader& sub) { C::read(sub, parts[k].emplace_back()); },
            [&](std::size_t k) { std::vector<T>().swap(parts[k]); }, used, end);
    if (!read) {
      r.resume_at(before, outer);
      ListCodec<T, C>::read(r, out);
      return;
    }
    std::size_t total = 0;
    for (std::size_t k = 0; k < used; ++k) total += parts[k].size();
    out.clear();
    out.reserve(total);
    for (std::size_t k = 0; k < used; ++k)
      for (T& e : parts[k]) out.push_back(std::move(e));
    r.resume_at(end, depth - 1);
  }
  using ListCodec<T, C>::read;
};

// Checks the next value as r.skip_value(true) does, with the same outcome
// and error texts, reading the long arrays of objects in it in parts on
// several threads (the argument check of a page's library save).
void check_value(TextReader& r);

}  // namespace lk::json
