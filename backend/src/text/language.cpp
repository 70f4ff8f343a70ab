#include "text/language.hpp"

#include <cstdlib>

#include "text/text.hpp"

namespace lk::text {

std::string normalize_language_code(const std::optional<std::string>& text) {
  const std::string lowered = to_lower(trim(text ? *text : std::string()));
  const auto cut = lowered.find_first_of("-._");
  const std::string_view code = std::string_view(lowered).substr(0, cut);
  return code == "sv" ? "sv" : "en";
}

std::string resolve_ui_language(const std::optional<std::string>& setting) {
  if (setting) {
    const std::string_view trimmed = trim(*setting);
    if (!trimmed.empty() && trimmed != "system") return normalize_language_code(std::string(trimmed));
  }
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (!v || !is_valid_utf8(v)) continue;
    return normalize_language_code(std::string(v));
  }
  return normalize_language_code(std::nullopt);
}

std::string help_window_title(const std::string& code) {
  return normalize_language_code(code) == "sv" ? "Hjalp" : "Help";
}

}  // namespace lk::text
