// Our GIF reader. One LZW routine serves both modes: counting (validates every
// frame's image data without writing a pixel) and decoding (the first frame
// onto an RGBA canvas), so the two can never disagree about a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "agents/indexer/media/file_io.hpp"
#include "agents/indexer/media/media.hpp"

namespace lk::media::gif {

// Decoder memory limit: no frame buffer and no canvas may exceed this many
// RGBA bytes.
inline constexpr std::uint64_t kMemoryLimit = 50'000'000;

// The largest LZW minimum code size: its codes start at 12 bits, the most a
// GIF code has.
inline constexpr unsigned kMaxMinCodeSize = 11;

enum class Status {
  Ok,
  End,              // trailer reached (next_frame only)
  Truncated,        // the file ends inside a block
  BadSignature,     // not "GIF"
  BadVersion,       // not 87a or 89a
  NoFrame,          // trailer before any image
  BadBlock,         // unknown block introducer
  NoColorTable,     // a frame with neither a local nor a global table
  BadCodeSize,      // LZW minimum code size outside 1..11
  CorruptData,      // a code that is not yet defined
  IncompleteData,   // image data ends before the frame is filled
  MemoryLimit,      // a frame whose RGBA size is over the limit
  CanvasLimit,      // a logical screen whose RGBA size is over the limit
  EmptyCanvas,      // a logical screen of zero width or height
  MissingTrailer,   // the file ends where a block should start
  IoError,
};

std::string status_text(Status s, int io_errno = 0);

struct FrameInfo {
  std::uint16_t left = 0, top = 0, width = 0, height = 0;
  bool interlaced = false;
  int transparent = -1;         // colour index, or -1
  std::uint16_t delay_cs = 0;   // hundredths of a second
  std::uint8_t disposal = 0;
  std::uint8_t min_code_size = 0;
  int table_entries = 0;        // entries in the colour table in force
  const std::uint8_t* table = nullptr;  // RGB triplets
};

class Decoder {
 public:
  explicit Decoder(ByteReader& reader) : in_(reader) {}

  // Signature, screen descriptor, global table and every block up to the
  // first image separator.
  Status read_header();
  std::uint16_t screen_width() const { return screen_w_; }
  std::uint16_t screen_height() const { return screen_h_; }

  // Reads blocks up to the next image and its descriptor (Status::End at the
  // trailer). The image data must then be consumed by count_image() or
  // decode_image().
  Status next_frame(FrameInfo& frame);
  // Validates and skips the current image's data.
  Status count_image(const FrameInfo& frame);
  // Decodes the current image into `indices` (width*height of them). Byte
  // indices need a minimum code size of at most 8 (BadCodeSize otherwise);
  // wider codes give indices up to 2047, all beyond any colour table.
  Status decode_image(const FrameInfo& frame, std::uint8_t* indices);
  Status decode_image(const FrameInfo& frame, std::uint16_t* indices);

 private:
  Status read_extension();
  Status io_or(Status s) const { return in_.io_errno() ? Status::IoError : s; }

  ByteReader& in_;
  std::uint16_t screen_w_ = 0, screen_h_ = 0;
  int global_entries_ = 0;
  std::uint8_t global_[256 * 3] = {};
  std::uint8_t local_[256 * 3] = {};
  bool at_image_ = false;  // the image separator has been read
  bool pending_gce_ = false;
  int gce_transparent_ = -1;
  std::uint16_t gce_delay_ = 0;
  std::uint8_t gce_disposal_ = 0;
};

// Totals over every frame, or nothing when any frame fails.
struct Totals {
  std::uint32_t frames = 0;
  std::uint32_t duration_ms = 0;
};
// After read_header(): count and validate every remaining frame up to the
// trailer. A logical screen whose RGBA canvas is over the memory limit fails
// (CanvasLimit) before any frame is read.
Status count_frames(Decoder& decoder, Totals& totals);

// After read_header(): decode the first frame onto a fully transparent canvas
// of the logical screen's size.
Status decode_first_frame(Decoder& decoder, RgbaImage& canvas);

}  // namespace lk::media::gif
