/*
 * Hands each libFuzzer input to fuzz_one as a view, without copying.
 */
#include <cstddef>
#include <cstdint>

#include "fuzz_giphy_body.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  giphy_fuzz::fuzz_one(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
