/*
 * Builds the state shared by the commands and takes its locks for them. Each handle gets its level
 * from the header, so both helpers below must follow that order.
 */
#include "commands/state/app_state.hpp"

#include "agents/external_api/giphy/giphy_provider.hpp"

namespace lk::commands {

AppState::AppState(store::StoreAgent store, store::GifLibrarySnapshot snapshot, ProviderList list)
    : store_agent(kStoreLevel, std::move(store)),
      library(kLibraryLevel, std::move(snapshot)),
      providers(kProvidersLevel, std::move(list)),
      duplicate_management_enabled(std::make_shared<std::atomic<bool>>(true)) {}

SavesHeld hold_saves(AppState& state) {
  auto library = state.library.lock();
  auto store = state.store_agent.lock();
  // Moving the guards into the result keeps both locks held after the return. Members are
  // destroyed in reverse order, so the store is released before the library.
  return SavesHeld{std::move(library), std::move(store)};
}

Status refuse_library_write(AppState& state) {
  auto store = state.store_agent.lock();
  return store::refuse_library_write(*store);
}

std::shared_ptr<AppState> create_app_state() {
  ProviderList providers;
  providers.push_back(std::make_unique<external::GiphyProvider>(external::resolve_giphy_api_key(std::nullopt)));
  return std::make_shared<AppState>(store::StoreAgent{store::snapshot_path()}, store::default_library_snapshot(),
                                    std::move(providers));
}

}  // namespace lk::commands
