// Small path helpers shared by the file tests and the preview names.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lk::media::detail {

bool ascii_iequals(std::string_view a, std::string_view b);
// The last component of a path, ignoring trailing separators and "."
// components; nothing for an empty path, a root or a final "..".
std::optional<std::string_view> file_name_of(std::string_view path);
// Path components: "/" for the root, then each name (empty and "." dropped).
std::vector<std::string_view> components(std::string_view path);

}  // namespace lk::media::detail
