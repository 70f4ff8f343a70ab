#include "agents/indexer/media/gif_decoder.hpp"

#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "base/os_error.hpp"

namespace lk::media::gif {

std::string status_text(Status s, int io_errno) {
  switch (s) {
    case Status::Ok: return "ok";
    case Status::End: return "end of stream";
    case Status::Truncated: return "unexpected end of file";
    case Status::BadSignature: return "not a GIF file";
    case Status::BadVersion: return "unsupported GIF version";
    case Status::NoFrame: return "file contains no image";
    case Status::BadBlock: return "unknown block in GIF stream";
    case Status::NoColorTable: return "image has no colour table";
    case Status::BadCodeSize: return "invalid LZW minimum code size";
    case Status::CorruptData: return "corrupt image data";
    case Status::IncompleteData: return "image data ends before the image is complete";
    case Status::MemoryLimit: return "image exceeds the decoder memory limit";
    case Status::CanvasLimit: return "canvas exceeds the decoder memory limit";
    case Status::EmptyCanvas: return "canvas has zero width or height";
    case Status::MissingTrailer: return "file ends before the GIF trailer";
    case Status::IoError: return io_errno ? os_error_text(io_errno) : "read error";
  }
  return "unknown error";
}

namespace {

inline std::uint16_t le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// Skips data sub-blocks up to and including the block terminator.
bool skip_sub_blocks(ByteReader& in) {
  for (;;) {
    std::uint8_t len;
    if (!in.byte(len)) return false;
    if (len == 0) return true;
    if (!in.skip(len)) return false;
  }
}

// The one LZW routine. Counting mode keeps only each code's string length, so
// its cost follows the compressed size; decoding mode also keeps prefixes and
// suffixes and writes the strings. Validation is the same code in both.
//
// Rules: a code above the next free table slot (or equal to it with no
// previous code) is corrupt; the end code or the end of the sub-blocks before
// `area` pixels is incomplete data; once `area` pixels are out, the rest of
// the image data is skipped unread; excess pixels of the last string are
// dropped.
//
// Minimum code sizes above 8 (up to 11) give literal codes beyond any colour
// table; `Index` must then be wide enough to carry them to the caller, which
// treats them like any other index outside the table.
template <bool Decode, class Index = std::uint8_t>
Status lzw(ByteReader& in, unsigned min_size, std::uint64_t area, Index* out) {
  if (area == 0) return skip_sub_blocks(in) ? Status::Ok : Status::Truncated;

  const unsigned clear = 1u << min_size;
  const unsigned eoi = clear + 1;
  unsigned width = min_size + 1;
  unsigned next = eoi + 1;
  int prev = -1;

  // Counting needs only each code's length; decoding also the chains.
  std::uint16_t len[4096];
  Index first[Decode ? 4096 : 1];
  std::uint16_t prefix[Decode ? 4096 : 1];
  Index suffix[Decode ? 4096 : 1];
  for (unsigned i = 0; i < clear; ++i) {
    len[i] = 1;
    if constexpr (Decode) {
      first[i] = static_cast<Index>(i);
      suffix[i] = static_cast<Index>(i);
    }
  }

  // One data sub-block at a time, bits taken LSB first.
  std::uint8_t block[256];
  const std::uint8_t* bp = block;
  const std::uint8_t* be = block;
  std::uint32_t acc = 0;
  unsigned bits = 0;
  std::uint64_t pos = 0;

  for (;;) {
    while (bits < width) {
      if (bp == be) {
        std::uint8_t n;
        if (!in.byte(n)) return Status::Truncated;
        if (n == 0) return Status::IncompleteData;  // terminator before the image is full
        if (!in.read(block, n)) return Status::Truncated;
        bp = block;
        be = block + n;
      }
      do {
        acc |= static_cast<std::uint32_t>(*bp++) << bits;
        bits += 8;
      } while (bits <= 24 && bp != be);
    }
    const unsigned code = acc & ((1u << width) - 1);
    acc >>= width;
    bits -= width;

    if (code == clear) {
      width = min_size + 1;
      next = eoi + 1;
      prev = -1;
      continue;
    }
    if (code == eoi) return Status::IncompleteData;  // pos < area here

    if (code < next) {
      if (prev >= 0 && next < 4096) {
        len[next] = static_cast<std::uint16_t>(len[prev] + 1);
        if constexpr (Decode) {
          first[next] = first[prev];
          prefix[next] = static_cast<std::uint16_t>(prev);
          suffix[next] = first[code];
        }
        ++next;
      }
    } else if (code == next && prev >= 0) {
      // The code being defined right now: previous string plus its first byte.
      len[next] = static_cast<std::uint16_t>(len[prev] + 1);
      if constexpr (Decode) {
        first[next] = first[prev];
        prefix[next] = static_cast<std::uint16_t>(prev);
        suffix[next] = first[prev];
      }
      ++next;
    } else {
      return Status::CorruptData;
    }

    const unsigned n = len[code];
    if constexpr (Decode) {
      unsigned c = code;
      std::uint64_t i = pos + n;
      // Walk the chain from the end of the string back to its start.
      while (i > pos) {
        --i;
        if (i < area) out[i] = suffix[c];
        c = prefix[c];
      }
    }
    pos += n;
    // Full: the rest of the image data is skipped unread.
    if (pos >= area) return skip_sub_blocks(in) ? Status::Ok : Status::Truncated;

    if (next == (1u << width) && width < 12) ++width;
    prev = static_cast<int>(code);
  }
}

}  // namespace

Status Decoder::read_header() {
  std::uint8_t h[13];
  if (!in_.read(h, 6)) return io_or(Status::Truncated);
  if (std::memcmp(h, "GIF", 3) != 0) return Status::BadSignature;
  if (std::memcmp(h + 3, "87a", 3) != 0 && std::memcmp(h + 3, "89a", 3) != 0) return Status::BadVersion;
  if (!in_.read(h + 6, 7)) return io_or(Status::Truncated);
  screen_w_ = le16(h + 6);
  screen_h_ = le16(h + 8);
  const std::uint8_t packed = h[10];
  if (packed & 0x80) {
    global_entries_ = 2 << (packed & 7);
    if (!in_.read(global_, static_cast<std::size_t>(global_entries_) * 3)) return io_or(Status::Truncated);
  }
  // Up to the first image separator.
  for (;;) {
    std::uint8_t intro;
    if (!in_.byte(intro)) return io_or(Status::Truncated);
    if (intro == 0x2C) {
      at_image_ = true;
      return Status::Ok;
    }
    if (intro == 0x3B) return Status::NoFrame;
    if (intro != 0x21) return Status::BadBlock;
    const Status s = read_extension();
    if (s != Status::Ok) return s;
  }
}

Status Decoder::read_extension() {
  std::uint8_t label;
  if (!in_.byte(label)) return io_or(Status::Truncated);
  if (label == 0xF9) {
    std::uint8_t n;
    if (!in_.byte(n)) return io_or(Status::Truncated);
    if (n == 0) return Status::Ok;  // empty extension: nothing to apply
    std::uint8_t b[255];
    if (!in_.read(b, n)) return io_or(Status::Truncated);
    if (n >= 4) {  // a shorter control block is ignored
      pending_gce_ = true;
      gce_disposal_ = static_cast<std::uint8_t>((b[0] >> 2) & 7);
      gce_delay_ = le16(b + 1);
      gce_transparent_ = (b[0] & 1) ? b[3] : -1;
    }
  }
  return skip_sub_blocks(in_) ? Status::Ok : io_or(Status::Truncated);
}

Status Decoder::next_frame(FrameInfo& frame) {
  while (!at_image_) {
    std::uint8_t intro;
    if (!in_.byte(intro)) return io_or(Status::MissingTrailer);
    if (intro == 0x2C) {
      at_image_ = true;
    } else if (intro == 0x3B) {
      return Status::End;
    } else if (intro == 0x21) {
      const Status s = read_extension();
      if (s != Status::Ok) return s;
    } else {
      return Status::BadBlock;
    }
  }
  at_image_ = false;

  std::uint8_t d[10];  // descriptor (9) and the LZW minimum code size
  if (!in_.read(d, 9)) return io_or(Status::Truncated);
  frame.left = le16(d);
  frame.top = le16(d + 2);
  frame.width = le16(d + 4);
  frame.height = le16(d + 6);
  const std::uint8_t packed = d[8];
  frame.interlaced = (packed & 0x40) != 0;
  frame.transparent = pending_gce_ ? gce_transparent_ : -1;
  frame.delay_cs = pending_gce_ ? gce_delay_ : 0;
  frame.disposal = pending_gce_ ? gce_disposal_ : 0;
  pending_gce_ = false;
  if (packed & 0x80) {
    frame.table_entries = 2 << (packed & 7);
    if (!in_.read(local_, static_cast<std::size_t>(frame.table_entries) * 3)) return io_or(Status::Truncated);
    frame.table = local_;
  } else if (global_entries_ > 0) {
    frame.table_entries = global_entries_;
    frame.table = global_;
  } else {
    return Status::NoColorTable;
  }
  if (!in_.byte(d[9])) return io_or(Status::Truncated);
  frame.min_code_size = d[9];
  if (frame.min_code_size < 1 || frame.min_code_size > kMaxMinCodeSize) return Status::BadCodeSize;
  if (std::uint64_t{frame.width} * frame.height * 4 > kMemoryLimit) return Status::MemoryLimit;
  return Status::Ok;
}

Status Decoder::count_image(const FrameInfo& frame) {
  const Status s = lzw<false, std::uint8_t>(in_, frame.min_code_size, std::uint64_t{frame.width} * frame.height, nullptr);
  return s == Status::Truncated ? io_or(s) : s;
}

Status Decoder::decode_image(const FrameInfo& frame, std::uint8_t* indices) {
  // Literal codes of a wider code size would not fit these indices.
  if (frame.min_code_size > 8) return Status::BadCodeSize;
  const Status s = lzw<true>(in_, frame.min_code_size, std::uint64_t{frame.width} * frame.height, indices);
  return s == Status::Truncated ? io_or(s) : s;
}

Status Decoder::decode_image(const FrameInfo& frame, std::uint16_t* indices) {
  const Status s = lzw<true>(in_, frame.min_code_size, std::uint64_t{frame.width} * frame.height, indices);
  return s == Status::Truncated ? io_or(s) : s;
}

namespace {

// The canvas every frame is composited onto, refused before anything is
// allocated: a few bytes can ask for gigabytes.
bool canvas_over_limit(const Decoder& decoder) {
  return std::uint64_t{decoder.screen_width()} * decoder.screen_height() * 4 > kMemoryLimit;
}

}  // namespace

Status count_frames(Decoder& decoder, Totals& totals) {
  // The frames are counted as they would be composited, so a canvas over the
  // limit fails the count as it fails the first frame.
  if (canvas_over_limit(decoder)) return Status::CanvasLimit;
  std::uint64_t frames = 0;
  std::uint32_t duration = 0;
  FrameInfo frame;
  for (;;) {
    Status s = decoder.next_frame(frame);
    if (s == Status::End) break;
    if (s != Status::Ok) return s;
    s = decoder.count_image(frame);
    if (s != Status::Ok) return s;
    ++frames;
    duration += static_cast<std::uint32_t>(frame.delay_cs) * 10u;  // wraps modulo 2^32
  }
  totals.frames = static_cast<std::uint32_t>(frames);
  totals.duration_ms = duration;
  return Status::Ok;
}

namespace {

// Draws the frame's indices onto the canvas: the transparent index and
// indices beyond the colour table leave the canvas pixel as it is.
template <class Index>
void composite(const FrameInfo& frame, const Index* indices, RgbaImage& canvas) {
  const std::uint32_t cw = canvas.width, ch = canvas.height;
  std::uint32_t lut[256];
  bool opaque[256];
  for (int i = 0; i < 256; ++i) {
    opaque[i] = i < frame.table_entries && i != frame.transparent;
    const std::uint8_t* rgb = frame.table + 3 * (i < frame.table_entries ? i : 0);
    const std::uint8_t px[4] = {rgb[0], rgb[1], rgb[2], 255};
    std::memcpy(&lut[i], px, 4);
  }

  const std::uint32_t fw = frame.width, fh = frame.height;
  if (frame.left >= cw || frame.top >= ch) return;  // wholly outside the canvas
  const std::uint32_t visible_w = std::min(fw, cw - frame.left);

  // Interlaced rows arrive in four passes: every 8th from 0, every 8th from 4,
  // every 4th from 2, every 2nd from 1.
  static constexpr std::uint32_t kStart[4] = {0, 4, 2, 1};
  static constexpr std::uint32_t kStep[4] = {8, 8, 4, 2};
  std::uint32_t pass = 0, row = 0;
  for (std::uint32_t r = 0; r < fh; ++r) {
    std::uint32_t y = r;
    if (frame.interlaced) {
      while (row >= fh) {  // next pass
        ++pass;
        row = kStart[pass];
      }
      y = row;
      row += kStep[pass];
    }
    const std::uint32_t cy = frame.top + y;
    if (cy >= ch) continue;
    const Index* src = indices + std::size_t{r} * fw;
    std::uint8_t* dst = canvas.data() + (std::size_t{cy} * cw + frame.left) * 4;
    for (std::uint32_t x = 0; x < visible_w; ++x) {
      const Index idx = src[x];
      if constexpr (sizeof(Index) > 1) {
        if (idx > 255) continue;
      }
      if (opaque[idx]) std::memcpy(dst + 4 * x, &lut[idx], 4);
    }
  }
}

template <class Index>
Status decode_onto_canvas(Decoder& decoder, const FrameInfo& frame, RgbaImage& canvas) {
  const std::size_t area = std::size_t{frame.width} * frame.height;
  std::vector<Index> indices(area);
  const Status s = decoder.decode_image(frame, indices.data());
  if (s != Status::Ok) return s;
  auto made = RgbaImage::zeroed(decoder.screen_width(), decoder.screen_height());
  if (!made) return Status::MemoryLimit;
  canvas = std::move(*made);
  composite(frame, indices.data(), canvas);
  return Status::Ok;
}

}  // namespace

Status decode_first_frame(Decoder& decoder, RgbaImage& canvas) {
  const std::uint32_t cw = decoder.screen_width();
  const std::uint32_t ch = decoder.screen_height();
  if (cw == 0 || ch == 0) return Status::EmptyCanvas;
  if (canvas_over_limit(decoder)) return Status::CanvasLimit;

  FrameInfo frame;
  Status s = decoder.next_frame(frame);
  if (s == Status::End) return Status::NoFrame;
  if (s != Status::Ok) return s;
  // Byte indices for every ordinary file; wider ones only where the codes
  // need them.
  if (frame.min_code_size > 8) return decode_onto_canvas<std::uint16_t>(decoder, frame, canvas);
  return decode_onto_canvas<std::uint8_t>(decoder, frame, canvas);
}

}  // namespace lk::media::gif
