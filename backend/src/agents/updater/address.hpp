#pragma once
// Addresses of the updater: the endpoint templates with their placeholders,
// and the rule that update traffic is https (plain http only to this
// machine, for tests), which is the HTTP layer's own.
#include <string>
#include <string_view>

#include "platform/http/http_client.hpp"

namespace lk::updater {

inline constexpr const char* kInsecureEndpointError =
    "The configured updater endpoint must use a secure protocol like `https`.";
inline constexpr const char* kInsecurePackageError =
    "The update package address must use a secure protocol like `https`.";

// Every request of the updater, and every redirect it follows, is held to
// this.
inline constexpr http::Protocols kProtocols = http::Protocols::HttpsOrLoopbackHttp;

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

// Whether the updater may send a request to `url` (see kProtocols).
inline bool is_secure_address(std::string_view url) { return http::allows(kProtocols, url); }

}  // namespace lk::updater
