/*
 * Feeds generated GIF and WebP bytes to the metadata reader and compares width, height, frame
 * count and duration with expected values. The builders at the top shape frames and whole files,
 * the tables pair those bytes with a file name, and the loops write them to a temporary folder and
 * read them back by path. GIF results fall into three groups: all four fields, the size alone when
 * the header was read but the frame pass failed, or nothing when the header itself was refused.
 * WebP yields the size or nothing. GIF bytes also go through the in-memory reader, which must
 * agree with the one that takes a path.
 */
#include <gtest/gtest.h>

#include "agents/indexer/media/media.hpp"
#include "support/gif_writer.hpp"
#include "test_support.hpp"

namespace lk::media {

// Spells out a missing value, so that a failure message tells a frame count of 0 from one that
// could not be determined.
inline std::string show(const std::optional<std::uint32_t>& v) { return v ? std::to_string(*v) : "unset"; }
// Found by GoogleTest through argument-dependent lookup, so it has to stay in lk::media beside
// MediaMetadata; inside the unnamed namespace below it would not be picked up and failures would
// print raw bytes.
void PrintTo(const MediaMetadata& m, std::ostream* os) {
  *os << "{" << show(m.width) << ", " << show(m.height) << ", " << show(m.frame_count) << ", "
      << show(m.duration_ms) << "}";
}

namespace {

using namespace testing;  // NOLINT: fixture builders

MediaMetadata set(std::uint32_t w, std::uint32_t h, std::uint32_t frames, std::uint32_t ms) {
  return {w, h, frames, ms};
}
// The result for a GIF whose screen size was read but whose frames did not all validate, and for a
// readable WebP.
MediaMetadata size_only(std::uint32_t w, std::uint32_t h) { return {w, h, std::nullopt, std::nullopt}; }
const MediaMetadata kUnset{};


// Delays are in hundredths of a second while results are in milliseconds, so 5 here adds 50 to the
// expected duration. The control extension must be switched on because it is what carries the
// delay.
GifFrame delayed(GifFrame f, std::uint16_t delay_cs) {
  f.gce = true;
  f.delay_cs = delay_cs;
  return f;
}

Bytes gif(const GifSpec& s) { return write_gif(s); }

// Keeps the first bytes of a file to imitate truncation. The count must not exceed the size, since
// resize would then append zeros instead of cutting.
Bytes cut(Bytes b, std::size_t keep) {
  b.resize(keep);
  return b;
}

// The data stands in for the encoded pixels and must already be in sub-block form with its
// terminator, as code_stream returns it.
GifFrame with_data(GifFrame f, Bytes data) {
  f.raw_data = std::move(data);
  return f;
}

GifFrame with_code_size(GifFrame f, std::uint8_t size) {
  f.min_code_size = size;
  return f;
}

// One row of a table. The name matters as much as the bytes, because the extension decides which
// reader the path goes to, if it goes to one at all.
struct Case {
  const char* what;
  const char* name;
  Bytes bytes;
  MediaMetadata expected;
};

TEST(Metadata, GifTable) {
  const GifFrame px = solid_frame(4, 4, 1);
  // The delays add up to 0 + 10 + 50 = 60 ms, with the zero delay counted as zero and not raised
  // to a minimum.
  const Bytes three = gif(screen(4, 4, {delayed(px, 0), delayed(px, 1), delayed(px, 5)}));
  const Bytes one_frame = gif(screen(8, 6, {solid_frame(8, 6, 2)}));

  // Crafted image data for a 2x2 frame with min code size 2 (clear 4, end 5, width 3).
  const Bytes bad_code = code_stream({{4, 3}, {1, 3}, {7, 3}});       // 7 is not defined yet
  const Bytes early_end = code_stream({{4, 3}, {1, 3}, {5, 3}});      // end after 1 of 4 pixels
  // The second 1 defines code 6 as "1 1", so the final 6 supplies two pixels and brings the total
  // to 1 + 1 + 2 = 4.
  const Bytes no_end = code_stream({{4, 3}, {1, 3}, {1, 3}, {6, 3}});  // 4 pixels, no end code
  // Code 6 here also defines entry 7, which makes 8 the next free code; the width therefore grows
  // to 4 bits for the two codes that follow the full image.
  const Bytes extra = code_stream({{4, 3}, {1, 3}, {1, 3}, {6, 3}, {7, 4}, {5, 4}});  // junk after the image
  // When 6 arrives it is the next free code and not yet in the table, so it means the previous
  // string plus its own first pixel. That gives 1 + 2 = 3 pixels, enough for a 3x1 frame.
  const Bytes kwkwk = code_stream({{4, 3}, {1, 3}, {6, 3}, {5, 3}});  // 1, then "1 1" defined by its own use
  const Bytes no_data(1, 0);                                       // terminator only

  GifSpec no_table = screen(4, 4, {px});
  no_table.global_table.reset();
  GifSpec no_trailer = screen(4, 4, {px, px});
  no_trailer.trailer = false;
  GifSpec v87 = screen(4, 4, {px});
  v87.version = "87a";
  GifSpec v88 = v87;
  v88.version = "88a";
  GifSpec local_only = screen(4, 4, {px});
  local_only.global_table.reset();
  local_only.frames[0].local_table = basic_palette();
  GifSpec two_colours = screen(2, 2, {with_code_size(solid_frame(2, 2, 1), 1)});
  // Two colours of three bytes each, which is the whole range a minimum code size of 1 can
  // address.
  two_colours.global_table = std::vector<std::uint8_t>{0, 0, 0, 255, 255, 255};
  GifSpec header_only = screen(4, 4, {});

  // Many long delays: the sum wraps modulo 2^32.
  std::vector<GifFrame> long_frames(6600, delayed(solid_frame(1, 1, 1), 65535));
  // The product is 4,325,310,000, which exceeds 2^32 and leaves 30,342,704. It has to be computed
  // in 64 bits first, so that the cast performs the one intended reduction.
  const std::uint32_t wrapped = static_cast<std::uint32_t>(6600ull * 655350ull);

  // A single bad frame, a missing trailer or an unknown block withdraws count and duration for the
  // whole file, even when earlier frames were good; where a frame sits on the screen has no such
  // effect.
  Case cases[] = {
      {"one frame, no control extension", "a.gif", one_frame, set(8, 6, 1, 0)},
      {"delays 0, 1 and 5", "a.gif", three, set(4, 4, 3, 60)},
      {"small frame on a large screen", "a.gif", gif(screen(400, 300, {solid_frame(100, 100, 1, 150, 100)})),
       set(400, 300, 1, 0)},
      {"frame partly off the screen", "a.gif", gif(screen(4, 4, {solid_frame(6, 6, 1, 2, 2)})), set(4, 4, 1, 0)},
      {"frame wholly off the screen", "a.gif", gif(screen(4, 4, {solid_frame(2, 2, 1, 50, 50)})), set(4, 4, 1, 0)},
      {"corrupt third frame", "a.gif", gif(screen(2, 2, {solid_frame(2, 2, 1), solid_frame(2, 2, 1),
                                                         with_data(solid_frame(2, 2, 1), bad_code)})),
       size_only(2, 2)},
      {"image data ends early", "a.gif", gif(screen(2, 2, {with_data(solid_frame(2, 2, 1), early_end)})),
       size_only(2, 2)},
      {"image data without any code", "a.gif", gif(screen(2, 2, {with_data(solid_frame(2, 2, 1), no_data)})),
       size_only(2, 2)},
      {"image full without an end code", "a.gif", gif(screen(2, 2, {with_data(solid_frame(2, 2, 1), no_end)})),
       set(2, 2, 1, 0)},
      {"data after a full image is ignored", "a.gif", gif(screen(2, 2, {with_data(solid_frame(2, 2, 1), extra)})),
       set(2, 2, 1, 0)},
      {"code defined by its own use", "a.gif", gif(screen(3, 1, {with_data(solid_frame(3, 1, 1), kwkwk)})),
       set(3, 1, 1, 0)},
      {"zero-size frame counts", "a.gif", gif(screen(4, 4, {px, delayed(solid_frame(0, 0, 0), 7)})),
       set(4, 4, 2, 70)},
      {"no colour table", "a.gif", gif(no_table), size_only(4, 4)},
      {"local table only", "a.gif", gif(local_only), set(4, 4, 1, 0)},
      {"minimum code size 1", "a.gif", gif(two_colours), set(2, 2, 1, 0)},
      {"minimum code size 0", "a.gif", gif(screen(4, 4, {with_data(with_code_size(px, 0), no_data)})),
       size_only(4, 4)},
      {"minimum code size 9", "a.gif", gif(screen(4, 4, {with_code_size(px, 9)})), set(4, 4, 1, 0)},
      {"minimum code size 11", "a.gif", gif(screen(4, 4, {with_code_size(px, 11)})), set(4, 4, 1, 0)},
      {"minimum code size 12", "a.gif", gif(screen(4, 4, {with_data(with_code_size(px, 12), no_data)})),
       size_only(4, 4)},
      {"all frames but no trailer", "a.gif", gif(no_trailer), size_only(4, 4)},
      {"cut inside the second frame", "a.gif", cut(gif(screen(4, 4, {px, px})), gif(screen(4, 4, {px})).size() + 6),
       size_only(4, 4)},
      {"unknown block after a frame", "a.gif", [&] {
         Bytes b = gif(screen(4, 4, {px}));
         // The last byte is the trailer. It becomes an unknown block type, and a new trailer
         // follows so that the file is not also unterminated.
         b.back() = 0x99;
         b.push_back(0x3B);
         return b;
       }(),
       size_only(4, 4)},
      {"version 87a", "a.gif", gif(v87), set(4, 4, 1, 0)},
      {"version 88a is not a GIF", "a.gif", gif(v88), kUnset},
      {"truncated screen descriptor", "a.gif", cut(one_frame, 9), kUnset},
      {"truncated global table", "a.gif", cut(one_frame, 16), kUnset},
      {"trailer right after the header", "a.gif", gif(header_only), kUnset},
      {"header without a trailer or frame", "a.gif", cut(gif(header_only), gif(header_only).size() - 1), kUnset},
      {"empty file", "a.gif", {}, kUnset},
      {"WebP data named gif", "a.gif",
       webp_still(2, 2, make_rgba(2, 2, [](int, int) { return std::array<std::uint8_t, 4>{1, 1, 1, 255}; })),
       kUnset},
      {"capital extension", "A.GIF", three, set(4, 4, 3, 60)},
      {"png extension", "a.png", three, kUnset},
      {"no extension", "gif", three, kUnset},
      {"delays wrap", "a.gif", gif(screen(1, 1, long_frames)), set(1, 1, 6600, wrapped)},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string path = dir.file(c.name);
    // Most rows share the name a.gif, so the loop relies on this write replacing what the previous
    // row left.
    write_file(path, c.bytes);
    EXPECT_EQ(extract_media_metadata(path), c.expected) << c.what;
    // The in-memory path is the same reader.
    if (media_type_from_extension(c.name) == MediaType::Gif) {
      // Limited to GIF names because the in-memory reader sees no name: the row a.png holds a
      // valid GIF and expects nothing purely on account of its extension.
      EXPECT_EQ(gif_metadata_from_bytes(c.bytes.data(), c.bytes.size()), c.expected) << c.what;
    }
  }
  EXPECT_EQ(extract_media_metadata(dir.file("missing.gif")), kUnset);
}

// A full table (4096 codes) without a clear code: decoding goes on at 12 bits
// with no new entries, in both modes.
TEST(Metadata, FullTableWithoutClearKeepsDecoding) {
  constexpr int kW = 100, kH = 50;
  CodeWriter codes;
  // The state right after a clear at minimum code size 2: codes are 3 bits wide, 4 and 5 are taken
  // by clear and end, and 6 is the first free entry.
  unsigned width = 3, next = 6;
  codes.put(4, width);  // clear
  std::vector<std::uint8_t> expected;
  for (int i = 0; i < kW * kH; ++i) {
    const std::uint8_t literal = static_cast<std::uint8_t>((i * 5 / 3) % 4);
    codes.put(literal, width);
    expected.push_back(literal);
    // Mirrors the decoder's table. The first code after a clear defines nothing, each later one
    // adds an entry, so the third literal brings next to 8 and the width to 4. The table is full
    // at i = 4090, leaving 909 literals to be read at 12 bits.
    if (i > 0 && next < 4096) ++next;
    if (next == (1u << width) && width < 12) ++width;
  }
  ASSERT_EQ(width, 12u);
  GifFrame f = solid_frame(kW, kH, 0);
  f.raw_data = codes.sub_blocks();
  const Bytes bytes = gif(screen(kW, kH, {f}));
  EXPECT_EQ(gif_metadata_from_bytes(bytes.data(), bytes.size()), set(kW, kH, 1, 0));
  // The count above only validates the codes; this pass has to turn the same stream into pixels.
  const FirstFrame frame = decode_first_frame_bytes(MediaType::Gif, bytes.data(), bytes.size());
  ASSERT_TRUE(frame.image);
  const auto palette = basic_palette();
  for (std::size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(frame.image->data()[i * 4], palette[expected[i] * 3]) << i;
    ASSERT_EQ(frame.image->data()[i * 4 + 1], palette[expected[i] * 3 + 1]) << i;
  }
}

// The exact sizes are 49,984,900 and 50,013,184 bytes. The area counts and not the longest side:
// 65535 x 1 needs just 262,140 bytes and passes.
TEST(Metadata, MemoryLimitHoldsForFramesAndCanvas) {
  // 3535 x 3535 x 4 is just under 50,000,000 bytes; 3536 x 3536 x 4 is over.
  const Case cases[] = {
      {"frame just under the limit", "a.gif", gif(screen(3535, 3535, {solid_frame(3535, 3535, 1)})),
       set(3535, 3535, 1, 0)},
      {"frame over the limit", "a.gif", gif(screen(3536, 3536, {with_data(solid_frame(3536, 3536, 1), Bytes(1, 0))})),
       size_only(3536, 3536)},
      // Every frame is composited onto a canvas of the screen's size.
      {"small frame on a screen just under the limit", "a.gif", gif(screen(3535, 3535, {solid_frame(2, 2, 1)})),
       set(3535, 3535, 1, 0)},
      {"small frame on a screen just over the limit", "a.gif", gif(screen(3536, 3536, {solid_frame(2, 2, 1)})),
       size_only(3536, 3536)},
      {"small frames on a huge screen", "a.gif",
       gif(screen(65535, 65535, {delayed(solid_frame(2, 2, 1), 5), delayed(solid_frame(2, 2, 1), 5)})),
       size_only(65535, 65535)},
      {"a wide screen of one row", "a.gif", gif(screen(65535, 1, {solid_frame(2, 1, 1)})), set(65535, 1, 1, 0)},
  };
  TempDir dir;
  LogCapture log;
  for (const Case& c : cases) {
    write_file(dir.file(c.name), c.bytes);
    EXPECT_EQ(extract_media_metadata(dir.file(c.name)), c.expected) << c.what;
  }
  EXPECT_TRUE(log.lines().empty());  // a refused canvas is no failure to report
}

// For WebP the canvas size is the whole result; frame count and duration stay unset even for an
// animation.
TEST(Metadata, WebpCanvasSizeOnly) {
  auto rgba = [](int w, int h) {
    return make_rgba(w, h, [](int x, int y) { return std::array<std::uint8_t, 4>{std::uint8_t(x), std::uint8_t(y), 0, 200}; });
  };
  // The second frame is smaller than the canvas, so an answer of 8x8 would mean a frame was
  // measured instead. Its offsets are even because the container stores them halved.
  const Bytes anim = webp_animation(40, 30, {{0, 0, 40, 30, rgba(40, 30)}, {10, 6, 8, 8, rgba(8, 8)}});
  const Bytes still = webp_still(13, 7, rgba(13, 7));
  Bytes bad_riff = anim;
  bad_riff[0] = 'X';
  // The cut at 20 bytes leaves the 12-byte RIFF header and one 8-byte chunk header, so the canvas
  // size that follows them is gone.
  const Case cases[] = {
      {"animated", "a.webp", anim, size_only(40, 30)},
      {"mixed-case extension", "a.WebP", anim, size_only(40, 30)},
      {"still image", "s.webp", still, size_only(13, 7)},
      {"not RIFF", "b.webp", bad_riff, kUnset},
      {"cut in the container header", "c.webp", cut(anim, 20), kUnset},
      {"GIF data named webp", "d.webp", gif(screen(4, 4, {solid_frame(4, 4, 1)})), kUnset},
  };
  TempDir dir;
  for (const Case& c : cases) {
    write_file(dir.file(c.name), c.bytes);
    EXPECT_EQ(extract_media_metadata(dir.file(c.name)), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace lk::media
