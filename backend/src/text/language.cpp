/*
 * Reduces locale text to a short language code. The help window's language comes from the setting,
 * unless that is missing, blank or "system", and then from the environment; the other path reads
 * the environment alone and knows eight languages. Unknown codes end as "en".
 */
#include "text/language.hpp"

#include <cstdlib>

#include "text/text.hpp"

namespace lk::text {

namespace {

// The first set one of the locale variables, when its text is valid UTF-8.
std::optional<std::string> locale_variable() {
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    // An empty value is valid UTF-8 and is returned, so an empty LC_ALL hides LANG; malformed text
    // is passed over.
    if (!v || !is_valid_utf8(v)) continue;
    return std::string(v);
  }
  return std::nullopt;
}

}  // namespace

std::string normalize_language_code(const std::optional<std::string>& text) {
  const std::string lowered = to_lower(trim(text ? *text : std::string()));
  const auto cut = lowered.find_first_of("-._");
  // "sv_SE.UTF-8" gives "sv"; without a separator, cut is npos and the whole text stays.
  const std::string_view code = std::string_view(lowered).substr(0, cut);
  return code == "sv" ? "sv" : "en";
}

std::string resolve_ui_language(const std::optional<std::string>& setting) {
  if (setting) {
    const std::string_view trimmed = trim(*setting);
    if (!trimmed.empty() && trimmed != "system") return normalize_language_code(std::string(trimmed));
  }
  return normalize_language_code(locale_variable());
}

std::string help_window_title(const std::string& code) {
  return normalize_language_code(code) == "sv" ? "Hjalp" : "Help";
}

std::string environment_interface_language() {
  const std::string lowered = to_lower(trim(locale_variable().value_or("")));
  // "de@euro" gives "de".
  const std::string code = lowered.substr(0, lowered.find_first_of("-._@"));
  for (const char* known : {"en", "da", "de", "es", "fi", "fr", "nb", "sv"}) {
    if (code == known) return code;
  }
  // Norwegian without a written form named: the bokmål catalog.
  return code == "no" ? "nb" : "en";
}

}  // namespace lk::text
