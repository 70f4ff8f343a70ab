// Per-call costs of the GIF reader's two modes on in-memory files.
#include <benchmark/benchmark.h>

#include "support/gif_writer.hpp"
#include "agents/indexer/media/media.hpp"

using namespace lk::media;
using namespace lk::media::testing;

namespace {

// Measures GIF metadata reading, first-frame decoding and PNG writing on clips built in memory.
// clip() draws bands eight pixels wide that move up one index per frame, adds a little noise and
// encodes the result; each benchmark calls it before its loop, so encoding is not timed. The noise
// starts from a fixed value, so equal arguments give equal pixels in each run.
Bytes clip(int w, int h, int frames) {
  GifSpec spec;
  spec.width = static_cast<std::uint16_t>(w);
  spec.height = static_cast<std::uint16_t>(h);
  std::vector<std::uint8_t> pal(256 * 3);
  for (int i = 0; i < 768; ++i) pal[i] = static_cast<std::uint8_t>(i * 7);
  spec.global_table = pal;
  std::uint32_t noise = 1;
  for (int t = 0; t < frames; ++t) {
    GifFrame f = solid_frame(static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), 0);
    for (std::size_t i = 0; i < f.indices.size(); ++i) {
      noise = noise * 1664525u + 1013904223u;
      // Band, frame number and noise of 0 to 3 are added: column 17 of frame 2 gives 2 + 2 + 0..3,
      // so 4 to 7. At width 1920 the sum can reach 239 + 19 + 3 = 261, which the cast wraps to 5.
      f.indices[i] = static_cast<std::uint8_t>((i % w) / 8 + t + ((noise >> 28) & 3));
    }
    f.gce = true;
    f.delay_cs = 4;
    spec.frames.push_back(std::move(f));
  }
  return write_gif(spec);
}

void BM_GifCountFrames(benchmark::State& state) {
  const Bytes b = clip(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 20);
  for (auto _ : state) benchmark::DoNotOptimize(gif_metadata_from_bytes(b.data(), b.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * b.size()));
}
BENCHMARK(BM_GifCountFrames)->Args({320, 240})->Args({1920, 1080});

void BM_GifFirstFrame(benchmark::State& state) {
  const Bytes b = clip(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 1);
  for (auto _ : state) benchmark::DoNotOptimize(decode_first_frame_bytes(MediaType::Gif, b.data(), b.size()));
  // Items are pixels here: 76,800 per iteration at 320x240.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * state.range(0) * state.range(1)));
}
BENCHMARK(BM_GifFirstFrame)->Args({320, 240})->Args({1920, 1080});

void BM_PngWrite(benchmark::State& state) {
  const Bytes b = clip(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 1);
  const FirstFrame f = decode_first_frame_bytes(MediaType::Gif, b.data(), b.size());
  const std::string path = "/tmp/lk-media-bench.png";
  for (auto _ : state) {
    // Removed inside the loop, so each write creates the file anew and the removal is part of the
    // time.
    std::remove(path.c_str());
    benchmark::DoNotOptimize(write_png_atomic(path, *f.image));
  }
  std::remove(path.c_str());
}
BENCHMARK(BM_PngWrite)->Args({320, 240})->Args({1920, 1080});

}  // namespace
