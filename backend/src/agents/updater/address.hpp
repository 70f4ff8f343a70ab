#pragma once
// Addresses of the updater: the endpoint templates with their placeholders,
// URL checks and the rule that update traffic is https (plain http only to
// this machine, for tests).
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace lk::updater {

inline constexpr const char* kInsecureEndpointError =
    "The configured updater endpoint must use a secure protocol like `https`.";

struct Placeholders {
  std::string current_version;  // version text
  std::string target;           // "linux"
  std::string arch;             // "x86_64"
  std::string bundle_type;      // installer kind, "deb" or "unknown"
};

// The version text with control bytes, "+" and bytes above 0x7F written as
// "%XX" (upper-case hexadecimal).
std::string encode_version(std::string_view version);

// Replaces "{{current_version}}", "{{target}}", "{{arch}}" and
// "{{bundle_type}}", each also in its percent-encoded form ("%7B%7B...%7D%7D"),
// encoded forms first; wherever they stand (path, query, anywhere).
std::string fill_placeholders(std::string_view endpoint, const Placeholders& values);

struct ParsedUrl {
  std::string text;  // as given
  std::string scheme, host;  // lower-case scheme; host as the parser gives it
};

// A URL with a scheme and a host; fails with the parser's text.
Result<ParsedUrl> parse_url(std::string_view text);

// https anywhere, or http to a loopback host (localhost, 127.0.0.0/8, ::1).
bool is_secure_address(const ParsedUrl& url);

}  // namespace lk::updater
