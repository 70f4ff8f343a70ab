#pragma once
// The MD5 digest of some bytes as 32 lower-case hexadecimal digits: the
// stem of every preview file name, so the one form both the preview writer
// and the preview repair compute.
#include <string>
#include <string_view>

namespace lk {

std::string md5_hex(std::string_view bytes);

}  // namespace lk
