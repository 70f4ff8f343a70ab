#pragma once
// Reading a PNG file into 8-bit RGBA pixels for a window icon.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace lk::commands::window {

struct RgbaImage {
  std::vector<std::uint8_t> pixels;  // four bytes a pixel, rows top to bottom
  int width = 0;
  int height = 0;
};

// Largest side accepted: a window icon has no use for more, and the pixel
// buffer stays well within memory.
inline constexpr int kMaxIconSide = 8192;

// The decoded image. A failure says why: the system's text when the file
// cannot be opened or read, libpng's when it does not decode.
Result<RgbaImage> read_png_rgba(const std::string& path);

}  // namespace lk::commands::window
