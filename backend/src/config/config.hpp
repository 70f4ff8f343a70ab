#pragma once
// Configuration values of the program. Each has a build-time value (a CMake
// cache variable, empty by default and never committed) that the environment
// variable LOOPKEEP_<NAME> overrides. An empty value switches off whatever
// needs it.
#include <string>
#include <string_view>

namespace lk::config {

enum class Key {
  DefaultGiphyApiKey,  // LOOPKEEP_DEFAULT_GIPHY_API_KEY
  FeedbackEndpoint,    // LOOPKEEP_FEEDBACK_ENDPOINT
  FeedbackToken,       // LOOPKEEP_FEEDBACK_TOKEN
  DeviceIdSalt,        // LOOPKEEP_DEVICE_ID_SALT
  UpdateEndpoint,      // LOOPKEEP_UPDATE_ENDPOINT
  UpdatePublicKey,     // LOOPKEEP_UPDATE_PUBLIC_KEY
  GiphyApiBase,        // LOOPKEEP_GIPHY_API_BASE: scheme, host and port; https, or http to this machine
  GiphyWebBase,        // LOOPKEEP_GIPHY_WEB_BASE: the site of the GIPHY pages items link to
  GiphyTimeoutMs,      // LOOPKEEP_GIPHY_TIMEOUT_MS: the whole of one GIPHY request
  ExternalDownloadStallMs,  // LOOPKEEP_EXTERNAL_DOWNLOAD_STALL_MS: a GIF download with no byte for this long fails
  ExtraCaFile,         // LOOPKEEP_EXTRA_CA_FILE: PEM certificates HTTPS clients trust besides the system's
};

std::string value(Key key);
std::string_view env_name(Key key);

}  // namespace lk::config
