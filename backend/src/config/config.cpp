/*
 * Resolves a setting in two steps: a key is mapped to an environment variable name and a built-in
 * text, then the environment is asked, with the built-in text as the fallback. Nothing is cached,
 * so each lookup sees the environment as it stands at that moment.
 */
#include "config/config.hpp"

#include <cstdlib>

#include "config/build_values.hpp"

namespace lk::config {
namespace {

struct Entry {
  std::string_view env;
  std::string_view built;
};

Entry entry(Key key) {
  switch (key) {
    case Key::DefaultGiphyApiKey: return {"LOOPKEEP_DEFAULT_GIPHY_API_KEY", LK_BUILD_DEFAULT_GIPHY_API_KEY};
    case Key::FeedbackEndpoint: return {"LOOPKEEP_FEEDBACK_ENDPOINT", LK_BUILD_FEEDBACK_ENDPOINT};
    case Key::FeedbackToken: return {"LOOPKEEP_FEEDBACK_TOKEN", LK_BUILD_FEEDBACK_TOKEN};
    case Key::DeviceIdSalt: return {"LOOPKEEP_DEVICE_ID_SALT", LK_BUILD_DEVICE_ID_SALT};
    case Key::UpdateEndpoint: return {"LOOPKEEP_UPDATE_ENDPOINT", LK_BUILD_UPDATE_ENDPOINT};
    case Key::UpdatePublicKey: return {"LOOPKEEP_UPDATE_PUBLIC_KEY", LK_BUILD_UPDATE_PUBLIC_KEY};
    case Key::GiphyApiBase: return {"LOOPKEEP_GIPHY_API_BASE", LK_BUILD_GIPHY_API_BASE};
    case Key::GiphyWebBase: return {"LOOPKEEP_GIPHY_WEB_BASE", LK_BUILD_GIPHY_WEB_BASE};
    case Key::GiphyTimeoutMs: return {"LOOPKEEP_GIPHY_TIMEOUT_MS", LK_BUILD_GIPHY_TIMEOUT_MS};
    case Key::ExternalDownloadStallMs:
      return {"LOOPKEEP_EXTERNAL_DOWNLOAD_STALL_MS", LK_BUILD_EXTERNAL_DOWNLOAD_STALL_MS};
    case Key::ExtraCaFile: return {"LOOPKEEP_EXTRA_CA_FILE", LK_BUILD_EXTRA_CA_FILE};
  }
  // Reached only by a number outside the enumerators, for which value() gives an empty string.
  return {"", ""};
}

}  // namespace

std::string_view env_name(Key key) { return entry(key).env; }

std::string value(Key key) {
  const Entry e = entry(key);
  // A variable that is set but empty still wins, so it can blank a built-in value. The name is
  // copied because getenv needs a terminated string.
  if (const char* v = std::getenv(std::string(e.env).c_str())) return v;
  return std::string(e.built);
}

}  // namespace lk::config
