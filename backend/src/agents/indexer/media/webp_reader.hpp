// WebP through libwebp: canvas size from the headers, first frame on its canvas.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "agents/indexer/media/media.hpp"

namespace lk::media::webp {

// The image reader's allocation limit for WebP files.
inline constexpr std::uint64_t kAllocationLimit = 536'870'912;

struct Size {
  std::uint32_t width = 0, height = 0;
};
std::optional<Size> read_size(const SafeFile& file);
// The same test over bytes already in memory (the whole head available).
std::optional<Size> size_from_bytes(const std::uint8_t* data, std::size_t size);
FirstFrame decode_first_frame(const std::uint8_t* data, std::size_t size);

}  // namespace lk::media::webp
