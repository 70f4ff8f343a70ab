/*
 * Encodes query strings and path segments, splits and joins URLs through libcurl's URL API, and
 * prepares addresses for display. No state is kept between calls: parsing and joining each own a
 * CURLU handle, freed on every return, and copy components out of it. Their failures carry
 * libcurl's message or a fixed one, not the address.
 */
#include "platform/http/url.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "base/log.hpp"
#include "text/percent.hpp"
#include "text/text.hpp"

namespace lk::http {
namespace {

bool ascii_alnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// Copies the component and frees libcurl's allocation. An absent component and a failed lookup
// both give an empty string, so callers test for empty.
std::string part(CURLU* u, CURLUPart which, unsigned flags = 0) {
  char* p = nullptr;
  if (curl_url_get(u, which, &p, flags) != CURLUE_OK || !p) return {};
  std::string s(p);
  curl_free(p);
  return s;
}

}  // namespace

void form_encode_append(std::string_view text, std::string& out) {
  for (unsigned char c : text) {
    if (ascii_alnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
      out.push_back(char(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      text::append_percent_escape(c, out);
    }
  }
}

std::string form_encode(const QueryPairs& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    // Even an empty pair writes "=", so `out` is non-empty after the first one: ("a b", "1&2")
    // then ("", "") gives "a+b=1%262&=".
    if (!out.empty()) out.push_back('&');
    form_encode_append(name, out);
    out.push_back('=');
    form_encode_append(value, out);
  }
  return out;
}

std::string percent_encode_path_segment(std::string_view segment) {
  std::string out;
  out.reserve(segment.size());
  for (unsigned char c : segment) {
    // "%" is escaped too, so the segment must be raw text: "a%20b" would become "a%2520b".
    const bool escape = c <= 0x20 || c >= 0x7f || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' ||
                        c == '`' || c == '{' || c == '}' || c == '/' || c == '%';
    if (escape) {
      text::append_percent_escape(c, out);
    } else {
      out.push_back(char(c));
    }
  }
  return out;
}

lk::Result<UrlParts> parse_url(std::string_view url) {
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  if (!u) return lk::fail("out of memory");
  const std::string text(url);
  // libcurl takes a C string and would judge only the part before a NUL.
  if (text.find('\0') != std::string::npos) return lk::fail("the address holds a NUL byte");
  // The flag admits schemes libcurl cannot transfer, so callers must check the scheme themselves.
  if (const CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
      rc != CURLUE_OK) {
    return lk::fail(curl_url_strerror(rc));
  }
  UrlParts parts;
  parts.scheme = part(u.get(), CURLUPART_SCHEME);
  for (auto& c : parts.scheme) c = c >= 'A' && c <= 'Z' ? char(c + 32) : c;
  parts.host = part(u.get(), CURLUPART_HOST);
  if (parts.host.empty()) return lk::fail("the address has no host");
  // Without an explicit port libcurl gives the scheme's default, 443 for https; where it knows
  // none, the port stays 0.
  const std::string port = part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  parts.port = port.empty() ? 0 : std::atoi(port.c_str());
  return lk::Result<UrlParts>::success(std::move(parts));
}

lk::Result<std::string> resolve_url(std::string_view base, std::string_view reference) {
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  if (!u) return lk::fail("out of memory");
  const std::string b(base), r(reference);
  if (b.find('\0') != std::string::npos || r.find('\0') != std::string::npos) return lk::fail("NUL byte");
  if (const CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, b.c_str(), CURLU_NON_SUPPORT_SCHEME); rc != CURLUE_OK)
    return lk::fail(curl_url_strerror(rc));
  if (const CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, r.c_str(), CURLU_NON_SUPPORT_SCHEME); rc != CURLUE_OK)
    return lk::fail(curl_url_strerror(rc));
  std::string out = part(u.get(), CURLUPART_URL);
  if (out.empty()) return lk::fail("no address");
  return lk::Result<std::string>::success(std::move(out));
}

std::string address_for_text(std::string_view address) {
  std::string out = lk::log::without_query(address);
  const auto scheme_end = out.find("://");
  if (scheme_end == std::string::npos) return out;
  const std::size_t start = scheme_end + 3;
  // The authority ends at the path; the last "@" in it ends the userinfo.
  const std::size_t end = std::min(out.find_first_of("/\\", start), out.size());
  const std::size_t at = out.rfind('@', end == 0 ? 0 : end - 1);
  if (at != std::string::npos && at >= start) out.erase(start, at + 1 - start);
  return out;
}

bool is_loopback_host(std::string_view host) {
  if (text::ascii_iequals(host, "localhost")) return true;
  if (host == "::1" || host == "[::1]") return true;
  // A dotted IPv4 literal whose first octet is 127.
  int octets = 0;
  std::size_t i = 0;
  int first = -1;
  // Letting `i` equal the size makes an empty host or a trailing dot fail the empty-octet test
  // below; "127.1" fails the final count.
  while (i <= host.size()) {
    std::size_t j = i;
    int value = 0;
    while (j < host.size() && host[j] >= '0' && host[j] <= '9' && j - i < 3) value = value * 10 + (host[j++] - '0');
    if (j == i || value > 255) return false;
    if (first < 0) first = value;
    ++octets;
    if (j == host.size()) break;
    if (host[j] != '.') return false;
    i = j + 1;
  }
  return octets == 4 && first == 127;
}

}  // namespace lk::http
