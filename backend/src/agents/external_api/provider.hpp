#pragma once
// The interface through which the back end reaches outside sources of GIFs,
// and the list of registered providers that the commands search.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/external_api/records.hpp"
#include "agents/store/records/external_gif_item.hpp"
#include "base/result.hpp"

namespace lk::external {

// Which of a provider's catalogues a request addresses.
enum class ExternalContentType { Gifs, Stickers };

// Requests block until the provider has answered; the commands call them on
// worker threads with the provider list locked. A failure's text is the
// message for the user.
class ExternalProvider {
 public:
  virtual ~ExternalProvider() = default;
  virtual std::string name() const = 0;
  virtual lk::Result<ExternalSearchResult> search(std::string_view query, std::optional<std::uint32_t> limit,
                                                  std::optional<std::string> page_token,
                                                  ExternalContentType type) const = 0;
  virtual lk::Result<ExternalSearchResult> trending(std::optional<std::uint32_t> limit,
                                                    std::optional<std::string> page_token,
                                                    ExternalContentType type) const = 0;
  virtual lk::Result<store::ExternalGifItem> get_by_id(std::string_view id) const = 0;
  virtual bool requires_auth() const = 0;
  virtual bool is_configured() const = 0;
  virtual void set_api_key(std::string key) = 0;
};

// Owned providers in registration order.
using ProviderList = std::vector<std::unique_ptr<ExternalProvider>>;

}  // namespace lk::external
