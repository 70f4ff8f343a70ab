#pragma once
// Digests as lower-case hexadecimal text. The MD5 form is the stem of every
// preview file name, so the preview writer and the preview repair compute
// it the same way; SHA-256 names the analytics device.
#include <cstddef>
#include <string>
#include <string_view>

namespace lk {

std::string md5_hex(std::string_view bytes);
std::string sha256_hex(std::string_view bytes);
// Each byte as two lower-case hexadecimal digits.
std::string hex_lower(const unsigned char* bytes, std::size_t size);

}  // namespace lk
