#pragma once
// The hand-over of the settings' GIPHY key to the provider list. The
// library commands post it (a load, a settings save), the provider
// commands take it with the list.
#include "agents/store/records/app_settings.hpp"
#include "commands/state/app_state.hpp"
#include "sync/shared.hpp"

namespace lk::commands {

// A settings save hands its GIPHY key over in two steps, so that it never
// waits for a provider request (which may take up to its whole time-out):
// post_giphy_api_key resolves the key from the settings and the
// environment; call it under the store lock, which orders the saves.
// apply_giphy_api_key then gives it to the first provider named "giphy" if
// the provider list is free, else the next command that takes the list
// does, before it uses a provider.
void post_giphy_api_key(AppState& state, const store::AppSettings& settings);
void apply_giphy_api_key(AppState& state);

// The provider list, locked, with any posted key handed over first. Every
// user of the list takes it this way.
sync::Shared<ProviderList>::Guard lock_providers(AppState& state);

}  // namespace lk::commands
