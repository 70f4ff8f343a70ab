/*
 * Looks up, queries and configures the providers of a ProviderList, and holds a GIPHY key until
 * someone takes it. The list functions take no lock themselves, while PendingGiphyKey guards its
 * state with its own mutex, so a key can be posted without touching the list. What take returns
 * has the form that set_giphy_key accepts.
 */
#include "agents/external_api/registry.hpp"

namespace lk::external {

std::vector<std::string> collect_provider_names(const ProviderList& providers) {
  std::vector<std::string> names;
  names.reserve(providers.size());
  for (const auto& p : providers) names.push_back(p->name());
  return names;
}

// The first match wins if a name occurs twice. The list keeps ownership, so the pointer is good
// only while the provider stays in it.
ExternalProvider* find_provider(const ProviderList& providers, std::string_view name) {
  for (const auto& p : providers)
    if (p->name() == name) return p.get();
  return nullptr;
}

std::optional<ExternalProviderStatus> find_provider_status(const ProviderList& providers, std::string_view name) {
  const ExternalProvider* p = find_provider(providers, name);
  if (!p) return std::nullopt;
  return ExternalProviderStatus{std::string(name), p->is_configured(), p->requires_auth()};
}

// Follows the order of `names`. Unknown names are skipped, so the result may be shorter, and a
// repeated name is reported again.
std::vector<ExternalProviderStatus> collect_provider_statuses(const std::vector<std::string>& names,
                                                              const ProviderList& providers) {
  std::vector<ExternalProviderStatus> out;
  for (const auto& name : names)
    if (auto s = find_provider_status(providers, name)) out.push_back(std::move(*s));
  return out;
}

// Asks the providers one after another, so the waiting times add up. Only first pages of GIFs are
// requested.
std::vector<ExternalSearchResult> search_all(const ProviderList& providers, std::string_view query,
                                             std::optional<std::uint32_t> limit) {
  std::vector<ExternalSearchResult> out;
  for (const auto& p : providers) {
    // A failed provider leaves no trace: its text may be a key-guard
    // message for a provider the user never set up.
    auto page = p->search(query, limit, std::nullopt, ExternalContentType::Gifs);
    if (page) out.push_back(std::move(page).value());
  }
  return out;
}

void set_giphy_key(ProviderList& providers, const std::optional<std::string>& key) {
  for (auto& p : providers) {
    if (p->name() == "giphy") {
      // No key becomes an empty string, which GiphyProvider takes as the order to clear its key.
      p->set_api_key(key.value_or(std::string()));
      return;
    }
  }
}

// A later post replaces one not yet taken. `waiting_` is separate from `key_` because "no key" is
// itself a value that can be posted.
void PendingGiphyKey::post(std::optional<std::string> key) {
  std::lock_guard l(m_);
  waiting_ = true;
  key_ = std::move(key);
}

// The outer optional tells whether something was posted, the inner one is the posted key. After
// post("a") and post(none), the first take gives a present but empty key and the second gives
// nothing.
std::optional<std::optional<std::string>> PendingGiphyKey::take() {
  std::lock_guard l(m_);
  if (!waiting_) return std::nullopt;
  waiting_ = false;
  return std::move(key_);
}

// Only a snapshot: another thread may post or take right after the lock is released, so take
// checks again for itself.
bool PendingGiphyKey::waiting() {
  std::lock_guard l(m_);
  return waiting_;
}

}  // namespace lk::external
