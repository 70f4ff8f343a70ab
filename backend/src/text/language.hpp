#pragma once
// The back end's user-interface language: Swedish or English, used for the
// help window's title; and the interface language of the back end's own
// windows.
#include <optional>
#include <string>

namespace lk::text {

// "sv" or "en" from any locale text (sv, SV, sv-SE, sv_SE.UTF-8, ...).
std::string normalize_language_code(const std::optional<std::string>& text);

// "sv" or "en" from the `language` setting, falling back to LC_ALL,
// LC_MESSAGES and LANG (first set one decides, even when empty).
std::string resolve_ui_language(const std::optional<std::string>& setting);

// "Hjalp" for Swedish, "Help" otherwise.
std::string help_window_title(const std::string& code);

// One of the front end's eight interface languages (en, da, de, es, fi, fr,
// nb, sv) from the environment alone, by the first set one of LC_ALL,
// LC_MESSAGES and LANG: for the windows the back end shows before the
// library, and so its settings, can be read. Anything else is "en".
std::string environment_interface_language();

}  // namespace lk::text
