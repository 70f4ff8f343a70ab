#pragma once
// Address helpers of the HTTP client: the form encoder of query strings,
// path-segment escaping and the parts of an absolute URL.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace lk::http {

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// application/x-www-form-urlencoded as the WHATWG URL Standard serialises
// it: ASCII letters, digits and "*-._" stay, a blank becomes "+", every
// other byte "%XX" with upper-case hex; "name=value" pairs joined by "&".
// (curl_easy_escape differs: it writes "%20" and escapes "*".)
std::string form_encode(const QueryPairs& pairs);
void form_encode_append(std::string_view text, std::string& out);

// One path segment: the WHATWG path-segment set ("/" and "%" included,
// C0 controls and non-ASCII bytes) percent-encoded, upper-case hex.
std::string percent_encode_path_segment(std::string_view segment);

struct UrlParts {
  std::string scheme;  // lower case
  std::string host;    // as curl gives it; IPv6 in brackets
  int port = 0;        // the effective port (the scheme's default when none)
};

// The parts of an absolute http(s)-style URL; fails for anything else.
lk::Result<UrlParts> parse_url(std::string_view url);

// `reference` (a Location value) resolved against the absolute `base`.
lk::Result<std::string> resolve_url(std::string_view base, std::string_view reference);

// `address` as a text may show it: without its "?query" and "#fragment"
// and without the "user:password@" of its authority, which may carry a
// credential.
std::string address_for_text(std::string_view address);

// 127.0.0.0/8, ::1 (bare or bracketed) and "localhost".
bool is_loopback_host(std::string_view host);

}  // namespace lk::http
