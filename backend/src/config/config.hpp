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
  GiphyApiHost,        // LOOPKEEP_GIPHY_API_HOST
};

std::string value(Key key);
std::string_view env_name(Key key);

}  // namespace lk::config
