#pragma once
// The external-provider commands (search, trending, search of all
// providers, provider names and statuses, GIPHY key validation, the copy
// and the import of a provider's GIF) and the hand-over of the settings'
// GIPHY key to the provider list.
#include "agents/store/records/app_settings.hpp"
#include "commands/state/app_state.hpp"
#include "sync/shared.hpp"

namespace lk::commands {

class Dispatcher;

void register_external_commands(Dispatcher& d);
// copy_external_to_clipboard and import_external_gif (a part of the above).
void register_external_gif_commands(Dispatcher& d);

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
