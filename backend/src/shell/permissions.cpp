#include "shell/permissions.hpp"

#include <glib.h>

#include <array>

#include "record/error.hpp"

namespace lk::shell {

namespace {

constexpr std::array<std::string_view, 9> kMainGrants = {
    "plugin:app|version",  "plugin:event|listen", "plugin:event|unlisten", "plugin:dialog|open",
    "plugin:dialog|save",  "plugin:window|show",  "plugin:window|close",   "plugin:shell|open",
    "plugin:window|unresponsive_texts",
};

// A word character as regular expressions with Unicode classes know it:
// letters, marks, digits, connector punctuation (which includes "_").
bool word_char(gunichar c) {
  switch (g_unichar_type(c)) {
    case G_UNICODE_LOWERCASE_LETTER:
    case G_UNICODE_UPPERCASE_LETTER:
    case G_UNICODE_TITLECASE_LETTER:
    case G_UNICODE_MODIFIER_LETTER:
    case G_UNICODE_OTHER_LETTER:
    case G_UNICODE_NON_SPACING_MARK:
    case G_UNICODE_SPACING_MARK:
    case G_UNICODE_ENCLOSING_MARK:
    case G_UNICODE_DECIMAL_NUMBER:
    case G_UNICODE_LETTER_NUMBER:
    case G_UNICODE_OTHER_NUMBER:
    case G_UNICODE_CONNECT_PUNCTUATION:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool builtin_allowed(std::string_view window, std::string_view operation) {
  // The help page's links to outside addresses open in the system's browser
  // (the address is checked by shell_open_allowed like any other); it has
  // no other call. The splash page makes none.
  if (window == "help") return operation == "plugin:shell|open";
  if (window != "main") return false;
  for (auto g : kMainGrants)
    if (g == operation) return true;
  return false;
}

std::string acl_refusal(std::string_view operation) {
  return "Command " + json::escape_text(operation) + " not allowed by ACL";
}

bool shell_open_allowed(std::string_view address) {
  if (!g_utf8_validate(address.data(), gssize(address.size()), nullptr)) return false;
  std::string_view rest;
  for (std::string_view prefix : {"mailto:", "tel:", "http://", "https://"}) {
    if (address.substr(0, prefix.size()) == prefix) {
      rest = address.substr(prefix.size());
      break;
    }
  }
  if (rest.empty()) return false;
  const char* p = rest.data();
  const char* end = p + rest.size();
  if (!word_char(g_utf8_get_char(p))) return false;
  p = g_utf8_next_char(p);
  return p < end && *p != '\n';
}

}  // namespace lk::shell
