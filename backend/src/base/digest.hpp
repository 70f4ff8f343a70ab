#pragma once
// Digests as lower-case hexadecimal text. The MD5 form is the stem of every
// preview file name, so the preview writer and the preview repair compute
// it the same way; SHA-256 names the analytics device.
#include <string>
#include <string_view>

namespace lk {

std::string md5_hex(std::string_view bytes);
// The same digits appended to `out` (no text of its own is made).
void append_md5_hex(std::string& out, std::string_view bytes);
std::string sha256_hex(std::string_view bytes);

}  // namespace lk
