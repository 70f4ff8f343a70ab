#include "agents/external_api/download.hpp"

#include "config/config.hpp"
#include "text/text.hpp"

namespace lk::external {

DownloadOptions DownloadOptions::from_config() {
  DownloadOptions o;
  o.extra_ca_file = std::string(text::trim(config::value(config::Key::ExtraCaFile)));
  return o;
}

std::optional<DownloadedKind> downloaded_kind(std::string_view bytes) {
  if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")) return DownloadedKind::Gif;
  if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") return DownloadedKind::Webp;
  return std::nullopt;
}

lk::Result<std::string> download_external_gif(std::string_view url, const DownloadOptions& options) {
  // A client of its own for this one download: nothing is shared with the
  // provider's requests, and nothing outlives the call.
  http::ClientOptions client_options;
  client_options.extra_ca_file = options.extra_ca_file;
  const http::Client client(std::move(client_options));

  http::Request req;
  req.url = std::string(url);
  req.stall_timeout = options.timeout;
  req.total_timeout = options.total_timeout;
  req.redirects = http::Redirects::at_most(options.max_redirects);
  req.protocols = http::Protocols::HttpOrHttps;
  const std::uint64_t limit = options.max_bytes;
  req.on_head = http::success_body(limit);

  auto res = client.send(req);
  if (!res) return lk::fail(std::string(kDownloadFailedPrefix) + res.error());
  if (!res->success()) return lk::fail(std::string(kDownloadFailedPrefix) + "HTTP " + http::status_text(res->status));
  if (const auto& e = res->body_error) {
    if (e->kind == http::ErrorKind::TooLarge) {
      return lk::fail(std::string(kReadFailedPrefix) + "response body exceeds " + std::to_string(limit) + " bytes");
    }
    return lk::fail(std::string(kReadFailedPrefix) + e->text);
  }
  // A captive portal's page or an empty answer is no image: storing it as
  // one would report a failure as a success.
  if (!downloaded_kind(res->body)) return lk::fail(std::string(kNotAnImage));
  return lk::Result<std::string>::success(std::move(res->body));
}

}  // namespace lk::external
