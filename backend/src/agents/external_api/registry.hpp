#pragma once
// Queries over the registered providers. The caller holds the provider
// list's lock; none of these lock anything.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/external_api/provider.hpp"

namespace lk::external {

std::vector<std::string> collect_provider_names(const ProviderList& providers);
// The first provider whose name is `name` byte for byte.
ExternalProvider* find_provider(const ProviderList& providers, std::string_view name);
std::optional<ExternalProviderStatus> find_provider_status(const ProviderList& providers, std::string_view name);
// One status per name that finds a provider, in the order of the names.
std::vector<ExternalProviderStatus> collect_provider_statuses(const std::vector<std::string>& names,
                                                              const ProviderList& providers);

// The first page of GIFs for `query` from every provider in turn; a
// provider that fails is left out.
std::vector<ExternalSearchResult> search_all(const ProviderList& providers, std::string_view query,
                                             std::optional<std::uint32_t> limit);

// Gives `key` (the empty text clears it) to the first provider named "giphy".
void set_giphy_key(ProviderList& providers, const std::optional<std::string>& key);

// A GIPHY key resolved by a settings save, waiting to be handed to the
// provider list: the saves post it in their order, and whoever next holds
// the list hands over the latest, so a save never waits for a running
// provider request.
class PendingGiphyKey {
 public:
  void post(std::optional<std::string> key);
  // The latest posted key, once; none when nothing is waiting.
  std::optional<std::optional<std::string>> take();
  bool waiting();

 private:
  std::mutex m_;
  bool waiting_ = false;
  std::optional<std::string> key_;
};

}  // namespace lk::external
