#pragma once
// Path texts from outside (a page, a library file) before they reach the
// system. The system takes a path up to its first NUL byte, so a text that
// holds one names another file than the one it shows, and than the one a
// check of the whole text looks at: such a text names no file at all.
#include <optional>
#include <string_view>

namespace lk {

inline constexpr std::string_view kPathHoldsNul = "the path holds a NUL byte";

// kPathHoldsNul for a path text holding a NUL byte, else none.
inline std::optional<std::string_view> path_text_refusal(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return kPathHoldsNul;
  return std::nullopt;
}

}  // namespace lk
