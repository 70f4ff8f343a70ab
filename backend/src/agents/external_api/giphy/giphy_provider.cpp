#include "agents/external_api/giphy/giphy_provider.hpp"

#include <cstdlib>

#include "config/config.hpp"
#include "text/text.hpp"

namespace lk::external {

std::optional<std::string> read_env_non_empty(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  std::string_view s(v);
  if (!text::is_valid_utf8(s)) return std::nullopt;
  s = text::trim(s);
  if (s.empty()) return std::nullopt;
  return std::string(s);
}

std::optional<std::string> resolve_giphy_api_key(const std::optional<std::string>& settings_key) {
  if (settings_key) return std::string(text::trim(*settings_key));
  if (auto k = read_env_non_empty("GIPHY_API_KEY")) return k;
  const std::string def = config::value(config::Key::DefaultGiphyApiKey);
  if (const auto t = text::trim(def); !t.empty()) return std::string(t);
  return read_env_non_empty("GIPHY_TEST_KEY");
}

GiphyProvider::GiphyProvider(std::optional<std::string> api_key) {
  if (api_key) set_api_key(std::move(*api_key));
}

bool GiphyProvider::is_configured() const { return api_key_ && !text::is_blank(*api_key_); }

void GiphyProvider::set_api_key(std::string key) {
  if (text::is_blank(key)) {
    api_key_.reset();
  } else {
    api_key_ = std::move(key);
  }
}

}  // namespace lk::external
