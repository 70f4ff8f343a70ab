/*
 * Feeds each libFuzzer input to the same checks the fixtures replay.
 */
#include <cstddef>
#include <cstdint>

#include "fuzz_body.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  rt::fuzz_one(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
