// Corpus generator and batch driver for the media benchmark (bench.py):
//   media_corpus_tool generate <dir> <gifs> <webps> [seed]
//   media_corpus_tool metadata <file>...          prints "path w h frames duration_ms"
//   media_corpus_tool preview <out-dir> <file>... writes previews, prints failures
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/gif_writer.hpp"
#include "agents/indexer/media/media.hpp"
#include "base/log.hpp"

namespace fs = std::filesystem;
using namespace lk::media;
using namespace lk::media::testing;

namespace {

// Generates GIF and animated WebP files from a seed, or runs the media reader over given files and
// prints what it finds. For generation, pick_shape draws a canvas and frame count, make_gif or
// make_webp paints frames with scene_index and encodes them, and save writes the bytes, ending the
// program with status 1 if it cannot. One random generator passes through all of these steps, so a
// file depends on the seed and on the files made before it.
void save(const std::string& path, const Bytes& b) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(b.data(), 1, b.size(), f) != b.size()) {
    std::perror(path.c_str());
    std::exit(1);
  }
  std::fclose(f);
}

// Sizes between 128x128 and 1920x1080; frames 1..150, fewer on big canvases
// (as in real files) so the corpus stays a few GB at most.
struct Shape {
  int w, h, frames;
};
Shape pick_shape(std::mt19937& rng, std::uint64_t pixel_budget) {
  static const std::pair<int, int> kSizes[] = {{128, 128}, {200, 150}, {240, 240}, {320, 240}, {400, 300},
                                               {480, 270}, {500, 500}, {640, 360}, {800, 450}, {1280, 720},
                                               {1920, 1080}};
  const auto [w, h] = kSizes[rng() % std::size(kSizes)];
  // The budget caps the pixels of a whole clip: 30,000,000 at 1920x1080 allows 14 frames, while
  // 128x128 would allow 1831 and is cut to 150. The lower bound of 1 also keeps the modulus below
  // from being zero.
  const int max_frames = static_cast<int>(std::clamp<std::uint64_t>(pixel_budget / (std::uint64_t(w) * h), 1, 150));
  const int frames = 1 + static_cast<int>(rng() % max_frames);
  return {w, h, frames};
}

// A scene with gradients, a moving block and a noisy band, like screen
// captures and clips compress.
std::uint8_t scene_index(int x, int y, int t, int w, std::uint32_t noise) {
  // The block moves 7 pixels per frame and wraps: at width 128 the range is 88, so frame 13 puts
  // it at 91 % 88 = 3. The max keeps the modulus positive for widths of 40 or less.
  const int bx = (t * 7) % std::max(1, w - 40);
  // 250 lies outside the 0..199 of the band and the gradient, so the block has a colour of its
  // own.
  if (x >= bx && x < bx + 40 && y >= 20 && y < 60) return 250;
  if (y % 64 < 6) return static_cast<std::uint8_t>(noise % 200);
  return static_cast<std::uint8_t>(((x / 4 + y / 3 + t) % 200));
}

Bytes make_gif(std::mt19937& rng, const Shape& s) {
  GifSpec spec;
  spec.width = static_cast<std::uint16_t>(s.w);
  spec.height = static_cast<std::uint16_t>(s.h);
  std::vector<std::uint8_t> pal(256 * 3);
  for (int i = 0; i < 256; ++i) {
    pal[i * 3] = static_cast<std::uint8_t>(i);
    pal[i * 3 + 1] = static_cast<std::uint8_t>(255 - i);
    // 37 is odd, so the 256 blue values are all different, though neighbours jump: entry 7 gives
    // 259 & 255 = 3.
    pal[i * 3 + 2] = static_cast<std::uint8_t>((i * 37) & 255);
  }
  spec.global_table = pal;
  const bool interlaced = rng() % 5 == 0;
  const bool keyed = rng() % 3 == 0;
  std::uint32_t noise = rng();
  for (int t = 0; t < s.frames; ++t) {
    GifFrame f;
    // Later frames are often only the changed region.
    const bool partial = t > 0 && rng() % 2 == 0;
    // Half the canvas, set in by a quarter, stays inside it: width 200 gives columns 50 to 149.
    f.width = static_cast<std::uint16_t>(partial ? std::max(1, s.w / 2) : s.w);
    f.height = static_cast<std::uint16_t>(partial ? std::max(1, s.h / 2) : s.h);
    f.left = static_cast<std::uint16_t>(partial ? s.w / 4 : 0);
    f.top = static_cast<std::uint16_t>(partial ? s.h / 4 : 0);
    f.indices.resize(std::size_t{f.width} * f.height);
    for (int y = 0; y < f.height; ++y)
      for (int x = 0; x < f.width; ++x) {
        noise = noise * 1664525u + 1013904223u;
        // The scene is sampled at canvas coordinates, so a partial frame lines up with the full
        // picture around it.
        f.indices[std::size_t(y) * f.width + x] = scene_index(x + f.left, y + f.top, t, s.w, noise >> 24);
      }
    f.gce = true;
    f.delay_cs = static_cast<std::uint16_t>(rng() % 12);
    // scene_index returns at most 250, so a keyed file declares index 255 transparent without a
    // pixel that uses it.
    f.transparent = keyed ? 255 : -1;
    f.disposal = static_cast<std::uint8_t>(rng() % 3);
    f.interlaced = interlaced;
    spec.frames.push_back(std::move(f));
  }
  return write_gif(spec);
}

Bytes make_webp(std::mt19937& rng, const Shape& s) {
  WebPAnimEncoderOptions opts;
  WebPAnimEncoderOptionsInit(&opts);
  WebPAnimEncoder* enc = WebPAnimEncoderNew(s.w, s.h, &opts);
  WebPConfig config;
  WebPConfigInit(&config);
  config.quality = 60;
  config.method = 0;
  WebPPicture pic;
  WebPPictureInit(&pic);
  // The pixel format and the size must be set before WebPPictureAlloc, which picks and sizes the
  // buffers from them.
  pic.use_argb = 1;
  pic.width = s.w;
  pic.height = s.h;
  WebPPictureAlloc(&pic);
  // At least two frames, so that even a one-frame shape becomes an animation; at most 12, so a
  // shape of 150 frames is cut to 12.
  const int frames = std::max(2, std::min(s.frames, 12));
  std::uint32_t noise = rng();
  int ts = 0;
  for (int t = 0; t < frames; ++t) {
    for (int y = 0; y < s.h; ++y)
      for (int x = 0; x < s.w; ++x) {
        noise = noise * 1664525u + 1013904223u;
        const std::uint8_t i = scene_index(x, y, t, s.w, noise >> 24);
        // The same colours as the palette in make_gif, fully opaque. Rows are argb_stride pixels
        // apart, which need not equal the width.
        pic.argb[y * pic.argb_stride + x] = 0xFF000000u | (i << 16) | ((255 - i) << 8) | ((i * 37) & 255);
      }
    WebPAnimEncoderAdd(enc, &pic, ts, &config);
    ts += 100;
  }
  // The null frame ends the animation and gives the last frame its duration: three frames start at
  // 0, 100 and 200 ms and this call marks 300.
  WebPAnimEncoderAdd(enc, nullptr, ts, nullptr);
  WebPData data;
  WebPDataInit(&data);
  WebPAnimEncoderAssemble(enc, &data);
  // The bytes are copied out before WebPDataClear frees them.
  Bytes out(data.bytes, data.bytes + data.size);
  WebPDataClear(&data);
  WebPPictureFree(&pic);
  WebPAnimEncoderDelete(enc);
  return out;
}

// A dash for a missing value keeps the columns of the metadata output in place.
std::string show(const std::optional<std::uint32_t>& v) { return v ? std::to_string(*v) : "-"; }

}  // namespace

// Returns 2 for bad usage and 1 when a preview failed. The metadata mode returns 0 even if values
// are missing, which show up as dashes.
int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s generate|metadata|preview ...\n", argv[0]);
    return 2;
  }
  const std::string mode = argv[1];
  if (mode == "generate" && argc >= 5) {
    const std::string dir = argv[2];
    fs::create_directories(dir);
    const int gifs = std::atoi(argv[3]), webps = std::atoi(argv[4]);
    std::mt19937 rng(argc > 5 ? static_cast<unsigned>(std::atoi(argv[5])) : 1u);
    for (int i = 0; i < gifs; ++i) save(dir + "/g" + std::to_string(i) + ".gif", make_gif(rng, pick_shape(rng, 30'000'000)));
    for (int i = 0; i < webps; ++i) save(dir + "/w" + std::to_string(i) + ".webp", make_webp(rng, pick_shape(rng, 8'000'000)));
    return 0;
  }
  if (mode == "metadata") {
    for (int i = 2; i < argc; ++i) {
      const MediaMetadata m = extract_media_metadata(argv[i]);
      std::printf("%s %s %s %s %s\n", argv[i], show(m.width).c_str(), show(m.height).c_str(),
                  show(m.frame_count).c_str(), show(m.duration_ms).c_str());
    }
    return 0;
  }
  if (mode == "preview" && argc >= 3) {
    lk::log::set_sink([](lk::log::Stream, const std::string&) {});
    int failures = 0;
    // Files start at argument 3, after the output folder; with none given the loop is skipped and
    // the status is 0.
    for (int i = 3; i < argc; ++i) {
      const auto r = generate_preview(argv[i], argv[2]);
      if (!r) {
        std::printf("FAIL %s %s\n", argv[i], r.error().c_str());
        ++failures;
      }
    }
    return failures ? 1 : 0;
  }
  std::fprintf(stderr, "bad arguments\n");
  return 2;
}
