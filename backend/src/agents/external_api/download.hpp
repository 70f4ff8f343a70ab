#pragma once
// Fetching the file behind an external item's address: one GET with a
// client of its own, redirects followed, the whole body in memory, and only
// bytes that begin as a GIF or a WebP file accepted.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "platform/http/http_client.hpp"

namespace lk::external {

// 128 MiB: far above any GIF a provider serves, and a bound on the memory
// one answer can take.
inline constexpr std::uint64_t kMaxExternalGifBytes = 128ull * 1024 * 1024;

inline constexpr std::string_view kDownloadFailedPrefix = "Failed to download external GIF: ";
inline constexpr std::string_view kReadFailedPrefix = "Failed to read external GIF bytes: ";
inline constexpr std::string_view kNotAnImage = "Failed to download external GIF: not a GIF or WebP image";
inline constexpr std::string_view kDownloadCancelled = "Failed to download external GIF: cancelled";
// Said after the client's text when the cause is one of these.
inline constexpr std::string_view kTimedOutSuffix = ": timed out";
inline constexpr std::string_view kUnreachableSuffix = ": the server could not be reached";

struct DownloadOptions {
  // No byte in or out for this long ends the download; a large GIF on a slow
  // link that keeps arriving is not cut off, up to `total_timeout`.
  http::Millis timeout{15000};
  http::Millis total_timeout{10 * 60 * 1000};
  int max_redirects = 10;
  std::uint64_t max_bytes = kMaxExternalGifBytes;
  std::string extra_ca_file;    // PEM certificates trusted besides the system's

  // Set from another thread to stop the download ("cancelled").
  const std::atomic<bool>* cancel = nullptr;
  // As the body comes in: bytes so far, and the length the answer states.
  std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)> on_progress;

  // The defaults, with the process's extra CA file (LOOPKEEP_EXTRA_CA_FILE)
  // and stall time (LOOPKEEP_EXTERNAL_DOWNLOAD_STALL_MS).
  static DownloadOptions from_config();
};

// Which kind of animated file `bytes` begins as: "GIF87a"/"GIF89a", or a
// RIFF container of type "WEBP".
enum class DownloadedKind { Gif, Webp };
std::optional<DownloadedKind> downloaded_kind(std::string_view bytes);

// The body at `url` (http or https only, after redirects too). Fails with
// "Failed to download external GIF: " and the client's text (no head), or
// "HTTP " and the status text (a status outside 200-299; the body is not
// read), or "not a GIF or WebP image", or "cancelled"; or with "Failed to
// read external GIF bytes: " and the client's text when the body breaks
// off, or "response body exceeds N bytes". A time-out adds ": timed out"
// to the client's text, an address nothing answers at ": the server could
// not be reached". No text shows the address's query or userinfo.
// Blocking: call it on a worker thread, holding no lock.
lk::Result<std::string> download_external_gif(std::string_view url,
                                              const DownloadOptions& options = DownloadOptions::from_config());

}  // namespace lk::external
