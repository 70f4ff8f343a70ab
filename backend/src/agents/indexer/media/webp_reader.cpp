#include "agents/indexer/media/webp_reader.hpp"

#include <unistd.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace lk::media::webp {

namespace {
// Headers of a still extended file may sit behind large metadata chunks; the
// head is grown up to this much before giving up.
constexpr std::size_t kMaxHeaderBytes = 16u << 20;

FirstFrame frame_failure(const std::string& text) {
  FirstFrame out;
  out.failure = DecodeFailure{DecodeStage::Frame, text};
  return out;
}
}  // namespace

std::optional<Size> read_size(const SafeFile& file) {
  std::vector<std::uint8_t> head;
  std::size_t want = ByteReader::kBufferSize;
  for (;;) {
    const std::size_t old = head.size();
    head.resize(want);
    std::size_t got = old;
    while (got < want) {
      const ssize_t n = ::pread(file.fd(), head.data() + got, want - got, static_cast<off_t>(got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    head.resize(got);
    if (got < 12 || std::memcmp(head.data(), "RIFF", 4) != 0 || std::memcmp(head.data() + 8, "WEBP", 4) != 0)
      return std::nullopt;
    WebPBitstreamFeatures features;
    const VP8StatusCode st = WebPGetFeatures(head.data(), head.size(), &features);
    if (st == VP8_STATUS_OK) {
      if (features.width <= 0 || features.height <= 0) return std::nullopt;
      return Size{static_cast<std::uint32_t>(features.width), static_cast<std::uint32_t>(features.height)};
    }
    // More bytes can only help when there are more and we read all we asked for.
    if (st != VP8_STATUS_NOT_ENOUGH_DATA || got < want || want >= kMaxHeaderBytes) return std::nullopt;
    want *= 4;
  }
}

std::optional<Size> size_from_bytes(const std::uint8_t* data, std::size_t size) {
  if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WEBP", 4) != 0) return std::nullopt;
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(data, size, &features) != VP8_STATUS_OK || features.width <= 0 || features.height <= 0)
    return std::nullopt;
  return Size{static_cast<std::uint32_t>(features.width), static_cast<std::uint32_t>(features.height)};
}

FirstFrame decode_first_frame(const std::uint8_t* data, std::size_t size) {
  WebPData input{data, size};
  WebPDemuxer* demux = WebPDemux(&input);
  if (!demux) return frame_failure("Failed to parse WebP container");
  struct Guard {
    WebPDemuxer* d;
    ~Guard() { WebPDemuxDelete(d); }
  } guard{demux};

  const std::uint32_t cw = WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH);
  const std::uint32_t ch = WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT);
  if (cw == 0 || ch == 0) return frame_failure("WebP canvas has zero width or height");
  // Refused before allocating: the file's bytes and the canvas together must
  // stay within the reader's allocation limit.
  if (std::uint64_t{cw} * ch * 4 + size > kAllocationLimit)
    return frame_failure("WebP canvas exceeds the memory limit");

  WebPIterator iter;
  if (!WebPDemuxGetFrame(demux, 1, &iter)) return frame_failure("WebP file has no frame");
  struct IterGuard {
    WebPIterator* it;
    ~IterGuard() { WebPDemuxReleaseIterator(it); }
  } iter_guard{&iter};

  // The demuxer has checked that the frame lies inside the canvas.
  if (iter.x_offset < 0 || iter.y_offset < 0 || iter.width <= 0 || iter.height <= 0 ||
      std::uint64_t(iter.x_offset) + iter.width > cw || std::uint64_t(iter.y_offset) + iter.height > ch)
    return frame_failure("WebP frame lies outside its canvas");

  auto canvas = RgbaImage::zeroed(cw, ch);
  if (!canvas) return frame_failure("Failed to allocate WebP canvas");
  // The first frame has nothing beneath it: on a transparent canvas, blending
  // gives the frame's own pixels, so it is decoded straight into place.
  const int stride = static_cast<int>(cw * 4);
  const std::size_t offset = (std::size_t(iter.y_offset) * cw + std::size_t(iter.x_offset)) * 4;
  std::uint8_t* dst = canvas->data() + offset;
  const std::size_t room = canvas->byte_size() - offset;

  WebPBitstreamFeatures features;
  if (WebPGetFeatures(iter.fragment.bytes, iter.fragment.size, &features) != VP8_STATUS_OK ||
      features.width != iter.width || features.height != iter.height)
    return frame_failure("Failed to decode WebP frame");
  if (!WebPDecodeRGBAInto(iter.fragment.bytes, iter.fragment.size, dst, room, stride))
    return frame_failure("Failed to decode WebP frame");

  FirstFrame out;
  out.image = std::move(*canvas);
  return out;
}

}  // namespace lk::media::webp
