#include "agents/external_api/download.hpp"

#include "agents/external_api/giphy/giphy_mapping.hpp"
#include "config/config.hpp"
#include "text/text.hpp"

namespace lk::external {
namespace {

// The client's text and what its cause adds to it.
std::string client_text(std::string text, http::Cause cause) {
  if (cause == http::Cause::TimedOut) text += kTimedOutSuffix;
  if (cause == http::Cause::Unreachable) text += kUnreachableSuffix;
  return text;
}

}  // namespace

DownloadOptions DownloadOptions::from_config() {
  DownloadOptions o;
  o.extra_ca_file = std::string(text::trim(config::value(config::Key::ExtraCaFile)));
  if (auto ms = parse_u32_decimal(text::trim(config::value(config::Key::ExternalDownloadStallMs))); ms && *ms > 0) {
    o.timeout = http::Millis(*ms);
  }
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
  req.cancel = options.cancel;
  req.on_progress = options.on_progress;
  const std::uint64_t limit = options.max_bytes;
  req.on_head = http::success_body(limit);

  if (options.cancel && options.cancel->load()) return lk::fail(std::string(kDownloadCancelled));
  http::Cause cause = http::Cause::Other;
  auto res = client.send(req, &cause);
  if (!res) {
    if (cause == http::Cause::Cancelled) return lk::fail(std::string(kDownloadCancelled));
    return lk::fail(std::string(kDownloadFailedPrefix) + client_text(std::move(res).error(), cause));
  }
  if (!res->success()) return lk::fail(std::string(kDownloadFailedPrefix) + "HTTP " + http::status_text(res->status));
  if (const auto& e = res->body_error) {
    if (e->kind == http::ErrorKind::TooLarge) {
      return lk::fail(std::string(kReadFailedPrefix) + "response body exceeds " + std::to_string(limit) + " bytes");
    }
    if (e->cause == http::Cause::Cancelled) return lk::fail(std::string(kDownloadCancelled));
    return lk::fail(std::string(kReadFailedPrefix) + client_text(e->text, e->cause));
  }
  // A captive portal's page or an empty answer is no image: storing it as
  // one would report a failure as a success.
  if (!downloaded_kind(res->body)) return lk::fail(std::string(kNotAnImage));
  return lk::Result<std::string>::success(std::move(res->body));
}

}  // namespace lk::external
