#include "commands/state/giphy_key.hpp"

#include "agents/external_api/giphy/giphy_provider.hpp"
#include "agents/external_api/registry.hpp"

namespace lk::commands {

namespace {

void hand_over(AppState& state, ProviderList& providers) {
  if (auto key = state.pending_giphy_key->take()) external::set_giphy_key(providers, *key);
}

}  // namespace

void post_giphy_api_key(AppState& state, const store::AppSettings& settings) {
  state.pending_giphy_key->post(external::resolve_giphy_api_key(settings.giphy_api_key));
}

void apply_giphy_api_key(AppState& state) {
  // A failed try means a command holds or awaits the list and hands the key
  // over when it takes it; or another save's hand-over holds it for a
  // moment, and that one looks for a waiting key again once it is done.
  while (state.pending_giphy_key->waiting()) {
    auto providers = state.providers.try_lock();
    if (!providers) return;
    hand_over(state, *providers);
  }
}

sync::Shared<ProviderList>::Guard lock_providers(AppState& state) {
  auto providers = state.providers.lock();
  hand_over(state, *providers);
  return providers;
}

}  // namespace lk::commands
