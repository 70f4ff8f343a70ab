// Helpers of the media tests: WebP fixtures through libwebp's encoder, PNG
// reading, and the shared temporary folders and log capture.
#pragma once

#include <png.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "agents/indexer/media/media.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace lk::media::testing {

using Bytes = std::vector<std::uint8_t>;

using lk::test::TempDir;
using lk::test::write_file;
using lk::test::LogCapture;

// The path of a preview result, or nothing when it failed.
inline std::optional<std::string> path_of(const lk::Result<std::string>& r) {
  return r ? std::optional<std::string>(*r) : std::nullopt;
}

// RGBA pixels of a w x h image from a function (x, y) -> {r, g, b, a}.
template <class F>
Bytes make_rgba(int w, int h, F&& colour) {
  Bytes px(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::array<std::uint8_t, 4> c = colour(x, y);
      std::copy(c.begin(), c.end(), px.begin() + (static_cast<std::size_t>(y) * w + x) * 4);
    }
  return px;
}

// A lossless still WebP (so pixels survive exactly).
inline Bytes webp_still(int w, int h, const Bytes& rgba) {
  std::uint8_t* out = nullptr;
  const std::size_t n = WebPEncodeLosslessRGBA(rgba.data(), w, h, w * 4, &out);
  if (n == 0) throw std::runtime_error("WebP encode failed");
  Bytes bytes(out, out + n);
  WebPFree(out);
  return bytes;
}

struct WebpFrame {
  int x = 0, y = 0, w = 1, h = 1;  // offsets must be even
  Bytes rgba;
};

// An animated WebP assembled frame by frame on a canvas of cw x ch.
inline Bytes webp_animation(int cw, int ch, const std::vector<WebpFrame>& frames) {
  WebPMux* mux = WebPMuxNew();
  for (const auto& f : frames) {
    const Bytes still = webp_still(f.w, f.h, f.rgba);
    WebPMuxFrameInfo info{};
    info.bitstream = {still.data(), still.size()};
    info.x_offset = f.x;
    info.y_offset = f.y;
    info.duration = 100;
    info.id = WEBP_CHUNK_ANMF;
    info.dispose_method = WEBP_MUX_DISPOSE_NONE;
    info.blend_method = WEBP_MUX_BLEND;
    if (WebPMuxPushFrame(mux, &info, 1) != WEBP_MUX_OK) throw std::runtime_error("push frame failed");
  }
  WebPMuxAnimParams params{0xFFFFFFFF, 0};
  WebPMuxSetAnimationParams(mux, &params);
  if (WebPMuxSetCanvasSize(mux, cw, ch) != WEBP_MUX_OK) throw std::runtime_error("canvas size refused");
  WebPData assembled;
  WebPDataInit(&assembled);
  if (WebPMuxAssemble(mux, &assembled) != WEBP_MUX_OK) throw std::runtime_error("assemble failed");
  Bytes bytes(assembled.bytes, assembled.bytes + assembled.size);
  WebPDataClear(&assembled);
  WebPMuxDelete(mux);
  return bytes;
}

struct DecodedPng {
  std::uint32_t width = 0, height = 0;
  std::uint8_t bit_depth = 0, color_type = 0;
  Bytes rgba;
};

// Reads a PNG back with libpng, reporting its stored format.
inline std::optional<DecodedPng> read_png(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return std::nullopt;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  DecodedPng out;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return std::nullopt;
  }
  png_init_io(png, f);
  png_read_info(png, info);
  out.width = png_get_image_width(png, info);
  out.height = png_get_image_height(png, info);
  out.bit_depth = png_get_bit_depth(png, info);
  out.color_type = png_get_color_type(png, info);
  if (out.bit_depth != 8 || out.color_type != PNG_COLOR_TYPE_RGB_ALPHA) longjmp(png_jmpbuf(png), 1);
  out.rgba.resize(std::size_t{out.width} * out.height * 4);
  std::vector<png_bytep> rows(out.height);
  for (std::uint32_t y = 0; y < out.height; ++y) rows[y] = out.rgba.data() + std::size_t{y} * out.width * 4;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return out;
}

}  // namespace lk::media::testing
