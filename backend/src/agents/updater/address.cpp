#include "agents/updater/address.hpp"

#include <curl/curl.h>

#include <array>
#include <memory>
#include <utility>

namespace lk::updater {
namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
}

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlText {
  char* p = nullptr;
  ~CurlText() { curl_free(p); }
};

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool is_loopback_host(std::string_view host) {
  if (host == "localhost" || host == "[::1]") return true;
  // 127.0.0.0/8 written as a dotted quad.
  if (!host.starts_with("127.")) return false;
  int parts = 0;
  std::size_t digits = 0;
  for (char c : host) {
    if (c == '.') {
      if (digits == 0) return false;
      ++parts;
      digits = 0;
    } else if (c >= '0' && c <= '9') {
      if (++digits > 3) return false;
    } else {
      return false;
    }
  }
  return parts == 3 && digits > 0;
}

}  // namespace

std::string encode_version(std::string_view version) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : version) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F || c == '+' || c > 0x7F) {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

std::string fill_placeholders(std::string_view endpoint, const Placeholders& values) {
  const std::string version = encode_version(values.current_version);
  const std::array<std::pair<std::string_view, const std::string*>, 4> names{{
      {"current_version", &version},
      {"target", &values.target},
      {"arch", &values.arch},
      {"bundle_type", &values.bundle_type},
  }};
  std::string text(endpoint);
  for (const auto& [name, value] : names) replace_all(text, "%7B%7B" + std::string(name) + "%7D%7D", *value);
  for (const auto& [name, value] : names) replace_all(text, "{{" + std::string(name) + "}}", *value);
  return text;
}

Result<ParsedUrl> parse_url(std::string_view text) {
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url) return fail("out of memory");
  const std::string copy(text);
  if (CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, copy.c_str(), CURLU_NON_SUPPORT_SCHEME); rc != CURLUE_OK)
    return fail(curl_url_strerror(rc));
  CurlText scheme, host;
  if (CURLUcode rc = curl_url_get(url.get(), CURLUPART_SCHEME, &scheme.p, 0); rc != CURLUE_OK)
    return fail(curl_url_strerror(rc));
  if (CURLUcode rc = curl_url_get(url.get(), CURLUPART_HOST, &host.p, 0); rc != CURLUE_OK)
    return fail(curl_url_strerror(rc));
  return Result<ParsedUrl>::success(ParsedUrl{copy, lower(scheme.p), lower(host.p)});
}

bool is_secure_address(const ParsedUrl& url) {
  if (url.scheme == "https") return true;
  return url.scheme == "http" && is_loopback_host(url.host);
}

}  // namespace lk::updater
