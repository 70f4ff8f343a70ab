#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "agents/external_api/provider.hpp"

namespace lk::external {

// Value of an environment variable, trimmed; none when unset, not valid
// UTF-8 or blank.
std::optional<std::string> read_env_non_empty(const char* name);

// The key to use: a settings key (trimmed, even when blank) wins; otherwise
// GIPHY_API_KEY, the configured default key, then GIPHY_TEST_KEY.
std::optional<std::string> resolve_giphy_api_key(const std::optional<std::string>& settings_key);

class GiphyProvider : public ExternalProvider {
 public:
  explicit GiphyProvider(std::optional<std::string> api_key);

  std::string name() const override { return "giphy"; }
  bool requires_auth() const override { return true; }
  bool is_configured() const override;
  void set_api_key(std::string key) override;

  const std::optional<std::string>& api_key() const { return api_key_; }

 private:
  std::optional<std::string> api_key_;
};

}  // namespace lk::external
