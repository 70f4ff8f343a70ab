#pragma once
// Base64 with the standard alphabet, as the configured key and the update
// signatures are written. Padding may be left out, but when present it must
// be complete; unused bits of the last symbol must be zero.
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace lk::updater {

// Failures, symbols as their byte value in decimal and offsets from 0:
// "Invalid symbol {}, offset {}.", "Invalid input length: {}",
// "Invalid last symbol {}, offset {}." and "Invalid padding".
Result<std::string> base64_decode(std::string_view text);

}  // namespace lk::updater
