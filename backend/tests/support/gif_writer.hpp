// A small GIF writer for building test fixtures byte by byte.
#pragma once

#include <cstdint>
#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lk::media::testing {

using Bytes = std::vector<std::uint8_t>;

struct GifFrame {
  std::uint16_t left = 0, top = 0, width = 1, height = 1;
  std::vector<std::uint8_t> indices;           // width*height colour indices
  std::optional<std::vector<std::uint8_t>> local_table;  // RGB triplets, power-of-two entries
  bool interlaced = false;
  bool gce = false;
  std::uint16_t delay_cs = 0;
  int transparent = -1;
  std::uint8_t disposal = 0;
  std::uint8_t min_code_size = 0;              // 0: chosen from the table size
  std::optional<Bytes> raw_data;               // replaces the encoded image data (sub-blocks and terminator)
};

struct GifSpec {
  std::string version = "89a";
  std::uint16_t width = 1, height = 1;
  std::optional<std::vector<std::uint8_t>> global_table;  // RGB triplets
  std::vector<GifFrame> frames;
  bool trailer = true;
};

inline int table_bits(std::size_t entries) {
  int bits = 1;
  while ((std::size_t{1} << bits) < entries) ++bits;
  return bits;
}

inline void put16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

inline void put_table(Bytes& out, const std::vector<std::uint8_t>& rgb) {
  const std::size_t entries = std::size_t{1} << table_bits(rgb.size() / 3);
  Bytes padded = rgb;
  padded.resize(entries * 3, 0);
  out.insert(out.end(), padded.begin(), padded.end());
}

// Packs codes LSB-first into data sub-blocks followed by the terminator.
class CodeWriter {
 public:
  void put(unsigned code, unsigned width) {
    acc_ |= static_cast<std::uint64_t>(code) << bits_;
    bits_ += width;
    while (bits_ >= 8) {
      bytes_.push_back(static_cast<std::uint8_t>(acc_ & 0xFF));
      acc_ >>= 8;
      bits_ -= 8;
    }
  }
  Bytes sub_blocks() {
    if (bits_ > 0) bytes_.push_back(static_cast<std::uint8_t>(acc_ & 0xFF));
    acc_ = 0;
    bits_ = 0;
    Bytes out;
    for (std::size_t i = 0; i < bytes_.size(); i += 255) {
      const std::size_t n = std::min<std::size_t>(255, bytes_.size() - i);
      out.push_back(static_cast<std::uint8_t>(n));
      out.insert(out.end(), bytes_.begin() + static_cast<long>(i), bytes_.begin() + static_cast<long>(i + n));
    }
    out.push_back(0);
    return out;
  }

 private:
  Bytes bytes_;
  std::uint64_t acc_ = 0;
  unsigned bits_ = 0;
};

// A real LZW encoder (dictionary, growing code width, clear at 4096).
inline Bytes lzw_encode(const std::vector<std::uint8_t>& indices, unsigned min_size) {
  const unsigned clear = 1u << min_size, eoi = clear + 1;
  CodeWriter w;
  unsigned width = min_size + 1, next = eoi + 1;
  // (prefix code, next index) -> code; 0 means absent (no entry is code 0).
  // Kept between calls and reset slot by slot: wiping 2 MB per frame would
  // dominate fixtures with thousands of tiny frames.
  thread_local std::vector<std::uint16_t> dict(4096 * 256, 0);
  thread_local std::vector<std::size_t> used;
  for (std::size_t slot : used) dict[slot] = 0;
  used.clear();
  w.put(clear, width);
  int cur = -1;
  unsigned emitted = 0;  // codes since the last clear
  for (std::uint8_t px : indices) {
    if (cur < 0) {
      cur = px;
      continue;
    }
    if (const std::uint16_t known = dict[static_cast<std::size_t>(cur) * 256 + px]) {
      cur = known;
      continue;
    }
    w.put(static_cast<unsigned>(cur), width);
    ++emitted;
    if (next < 4096) {
      const std::size_t slot = static_cast<std::size_t>(cur) * 256 + px;
      dict[slot] = static_cast<std::uint16_t>(next++);
      used.push_back(slot);
      if (next > (1u << width) && width < 12) ++width;
    } else {
      w.put(clear, width);
      for (std::size_t slot : used) dict[slot] = 0;
      used.clear();
      width = min_size + 1;
      next = eoi + 1;
      emitted = 0;
    }
    cur = px;
  }
  if (cur >= 0) {
    w.put(static_cast<unsigned>(cur), width);
    // A decoder defines one more entry on reading that last code (unless it
    // was the first after a clear) and may widen the end code accordingly.
    if (emitted > 0 && next < 4096 && ++next > (1u << width) && width < 12) ++width;
  }
  w.put(eoi, width);
  return w.sub_blocks();
}

// Image data from explicit (code, width) pairs, for crafted streams.
inline Bytes code_stream(std::initializer_list<std::pair<unsigned, unsigned>> codes) {
  CodeWriter w;
  for (auto [code, width] : codes) w.put(code, width);
  return w.sub_blocks();
}

inline Bytes write_gif(const GifSpec& spec) {
  Bytes out;
  const std::string signature = "GIF" + spec.version;
  out.insert(out.end(), signature.begin(), signature.end());
  put16(out, spec.width);
  put16(out, spec.height);
  std::uint8_t packed = 0;
  if (spec.global_table) packed = static_cast<std::uint8_t>(0x80 | (table_bits(spec.global_table->size() / 3) - 1));
  out.push_back(packed);
  out.push_back(0);  // background
  out.push_back(0);  // aspect
  if (spec.global_table) put_table(out, *spec.global_table);
  for (const GifFrame& f : spec.frames) {
    if (f.gce) {
      out.push_back(0x21);
      out.push_back(0xF9);
      out.push_back(0x04);
      out.push_back(static_cast<std::uint8_t>((f.disposal << 2) | (f.transparent >= 0 ? 1 : 0)));
      put16(out, f.delay_cs);
      out.push_back(static_cast<std::uint8_t>(f.transparent >= 0 ? f.transparent : 0));
      out.push_back(0);
    }
    out.push_back(0x2C);
    put16(out, f.left);
    put16(out, f.top);
    put16(out, f.width);
    put16(out, f.height);
    std::uint8_t fp = f.interlaced ? 0x40 : 0;
    std::size_t entries = spec.global_table ? spec.global_table->size() / 3 : 2;
    if (f.local_table) {
      fp |= static_cast<std::uint8_t>(0x80 | (table_bits(f.local_table->size() / 3) - 1));
      entries = f.local_table->size() / 3;
    }
    out.push_back(fp);
    if (f.local_table) put_table(out, *f.local_table);
    const unsigned min_size = f.min_code_size ? f.min_code_size : static_cast<unsigned>(std::max(2, table_bits(entries)));
    out.push_back(static_cast<std::uint8_t>(min_size));
    Bytes data;
    if (f.raw_data) {
      data = *f.raw_data;
    } else {
      // Interlaced frames carry their rows in pass order.
      std::vector<std::uint8_t> rows;
      if (f.interlaced) {
        for (auto [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
          for (int y = start; y < f.height; y += step)
            rows.insert(rows.end(), f.indices.begin() + y * f.width, f.indices.begin() + (y + 1) * f.width);
      } else {
        rows = f.indices;
      }
      data = lzw_encode(rows, min_size);
    }
    out.insert(out.end(), data.begin(), data.end());
  }
  if (spec.trailer) out.push_back(0x3B);
  return out;
}

// A frame of one colour index covering w x h at (x, y).
inline GifFrame solid_frame(std::uint16_t w, std::uint16_t h, std::uint8_t index, std::uint16_t x = 0,
                            std::uint16_t y = 0) {
  GifFrame f;
  f.left = x;
  f.top = y;
  f.width = w;
  f.height = h;
  f.indices.assign(std::size_t{w} * h, index);
  return f;
}

// Black, white, red, green.
inline std::vector<std::uint8_t> basic_palette() { return {0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 255, 0}; }

// A logical screen of w x h with the basic palette as its global table.
inline GifSpec screen(std::uint16_t w, std::uint16_t h, std::vector<GifFrame> frames) {
  GifSpec s;
  s.width = w;
  s.height = h;
  s.global_table = basic_palette();
  s.frames = std::move(frames);
  return s;
}

}  // namespace lk::media::testing
