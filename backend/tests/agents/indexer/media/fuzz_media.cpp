// libFuzzer target over the GIF reader (both LZW modes) and the WebP path.
// Besides crashes it checks that counting and decoding agree: a stream whose
// every frame validates must also yield its first frame.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "agents/indexer/media/media.hpp"
#include "agents/indexer/media/webp_reader.hpp"

using namespace lk::media;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size >= 4 && std::memcmp(data, "RIFF", 4) == 0) {
    const auto dims = webp::size_from_bytes(data, size);
    const FirstFrame f = decode_first_frame_bytes(MediaType::Webp, data, size);
    if (f.image) {
      if (!dims || dims->width != f.image->width || dims->height != f.image->height) {
        std::fprintf(stderr, "WebP header size and decoded canvas disagree\n");
        std::abort();
      }
      (void)has_transparent_pixel(*f.image);
    }
    return 0;
  }
  const MediaMetadata m = gif_metadata_from_bytes(data, size);
  const FirstFrame f = decode_first_frame_bytes(MediaType::Gif, data, size);
  if (f.image) {
    (void)has_transparent_pixel(*f.image);
    if (!m.width || *m.width != f.image->width || *m.height != f.image->height) {
      std::fprintf(stderr, "GIF screen size and decoded canvas disagree\n");
      std::abort();
    }
  }
  if (m.frame_count && *m.frame_count > 0 && !f.image) {
    // Only the canvas itself may stop a first frame that validated.
    const std::string& why = f.failure->text;
    if (why != "canvas exceeds the decoder memory limit" && why != "canvas has zero width or height") {
      std::fprintf(stderr, "frames validated but the first frame failed: %s\n", why.c_str());
      std::abort();
    }
  }
  if (m.width && !m.frame_count && f.failure && f.failure->stage == DecodeStage::Header) {
    std::fprintf(stderr, "header read once but not twice\n");
    std::abort();
  }
  return 0;
}
