#pragma once
// The GIPHY provider: search, trending and single items over the GIPHY API,
// with the key from the settings, the environment or the configured default.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "agents/external_api/provider.hpp"
#include "platform/http/http_client.hpp"
#include "platform/http/url.hpp"

namespace lk::external {

// Value of an environment variable, trimmed; none when unset, not valid
// UTF-8 or blank.
std::optional<std::string> read_env_non_empty(const char* name);

// The key to use: a settings key (trimmed, even when blank) wins; otherwise
// GIPHY_API_KEY, the configured default key, then GIPHY_TEST_KEY.
std::optional<std::string> resolve_giphy_api_key(const std::optional<std::string>& settings_key);

inline constexpr std::string_view kGiphyKeyRequired = "GIPHY require API Key. Open settings to create one.";
// An error answer's body goes into the error text the page shows; its
// beginning ("Giphy API error (429 …") is all the page needs.
inline constexpr std::size_t kGiphyErrorBodyLimit = 4 * 1024;
// Larger list answers are refused like unreadable ones.
inline constexpr std::size_t kGiphyBodyLimit = 16 * 1024 * 1024;

// The key when one is held and it is not blank (unchanged), else the
// key-guard error.
lk::Result<std::string> require_giphy_key(const std::optional<std::string>& key);

// Where and how the provider talks to GIPHY: process-wide configuration
// (build values, LOOPKEEP_GIPHY_* in the environment).
struct GiphyEndpoint {
  std::string api_base = "https://api.giphy.com";  // no trailing "/"
  std::string web_base = "https://giphy.com";
  http::Millis timeout{15000};
  std::string extra_ca_file;

  static GiphyEndpoint from_config();
};

// A client in the default configuration for this endpoint.
std::shared_ptr<http::Client> new_giphy_client(const GiphyEndpoint& endpoint);

// One list request (search or trending): checks the key, appends it as the
// last query pair, GETs base + `path`, and builds the page that reports
// `query`. Failure texts: the key guard, the client's transport texts,
// "Giphy API error (<status>): <body>", or the decoding text.
lk::Result<ExternalSearchResult> giphy_fetch_list(const std::optional<std::string>& key, const http::Client& client,
                                                  const GiphyEndpoint& endpoint, std::string_view path,
                                                  http::QueryPairs pairs, std::string_view query);

class GiphyProvider : public ExternalProvider {
 public:
  // From the process configuration, with a new client.
  explicit GiphyProvider(std::optional<std::string> api_key);
  GiphyProvider(std::optional<std::string> api_key, std::shared_ptr<http::Client> client, GiphyEndpoint endpoint);

  std::string name() const override { return "giphy"; }
  lk::Result<ExternalSearchResult> search(std::string_view query, std::optional<std::uint32_t> limit,
                                          std::optional<std::string> page_token,
                                          ExternalContentType type) const override;
  lk::Result<ExternalSearchResult> trending(std::optional<std::uint32_t> limit, std::optional<std::string> page_token,
                                            ExternalContentType type) const override;
  lk::Result<store::ExternalGifItem> get_by_id(std::string_view id) const override;
  bool requires_auth() const override { return true; }
  bool is_configured() const override;
  void set_api_key(std::string key) override;

  const std::optional<std::string>& api_key() const { return api_key_; }
  const GiphyEndpoint& endpoint() const { return endpoint_; }

 private:
  std::optional<std::string> api_key_;
  std::shared_ptr<http::Client> client_;
  GiphyEndpoint endpoint_;
};

}  // namespace lk::external
