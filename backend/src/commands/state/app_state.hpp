#pragma once
// The one state shared by every command: ten handles, each guarding one part
// of the back end. Locks may only be nested in the order given by the levels
// below (clipboard, then library, then store/search/tag/duplicate fields,
// then providers); the indexer and deletion agents are always taken alone.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "agents/clipboard/clipboard_agent.hpp"
#include "agents/duplicate/duplicates.hpp"
#include "agents/external_api/downloads.hpp"
#include "agents/external_api/provider.hpp"
#include "agents/external_api/registry.hpp"
#include "agents/indexer/agent/indexer_agent.hpp"
#include "agents/store/records/snapshot.hpp"
#include "agents/store/store_agent.hpp"
#include "sync/shared.hpp"

namespace lk::commands {

inline constexpr sync::LockLevel kIndexerLevel{0, "indexer_agent"};
inline constexpr sync::LockLevel kDeletionLevel{0, "deletion_agent"};
inline constexpr sync::LockLevel kClipboardLevel{3, "clipboard_agent"};
inline constexpr sync::LockLevel kLibraryLevel{4, "library"};
inline constexpr sync::LockLevel kStoreLevel{5, "store_agent"};
inline constexpr sync::LockLevel kSearchLevel{5, "search_agent"};
inline constexpr sync::LockLevel kTagLevel{5, "tag_agent"};
inline constexpr sync::LockLevel kDuplicateFieldsLevel{5, "duplicate_fields"};
inline constexpr sync::LockLevel kProvidersLevel{6, "providers"};

// Agents without data: their locks serialise the commands that take them.
struct SearchAgent {};
struct TagAgent {};
struct DeletionAgent {};

using ProviderList = external::ProviderList;

struct AppState {
  sync::Shared<indexer::IndexerAgent> indexer_agent{kIndexerLevel};
  sync::Shared<store::StoreAgent> store_agent;
  sync::Shared<SearchAgent> search_agent{kSearchLevel};
  sync::Shared<TagAgent> tag_agent{kTagLevel};
  sync::Shared<clipboard::ClipboardAgent> clipboard_agent{kClipboardLevel};
  sync::Shared<store::GifLibrarySnapshot> library;
  sync::Shared<ProviderList> providers;
  sync::Shared<DeletionAgent> deletion_agent{kDeletionLevel};
  // What find_duplicates compares of the library, kept between its calls;
  // taken only inside the library's lock.
  sync::Shared<duplicate::KeptFields> duplicate_fields{kDuplicateFieldsLevel};
  std::shared_ptr<std::atomic<bool>> duplicate_management_enabled;
  // The GIPHY key of the latest settings save, until the provider list is free.
  std::shared_ptr<external::PendingGiphyKey> pending_giphy_key = std::make_shared<external::PendingGiphyKey>();
  // The GIPHY downloads and imports under way, each item's one at a time;
  // a lock of its own, taken alone and briefly.
  std::shared_ptr<external::Downloads> downloads = std::make_shared<external::Downloads>();

  AppState(store::StoreAgent store, store::GifLibrarySnapshot snapshot, ProviderList list);
};

// The library lock, then the store lock, as every saver takes them: while
// both are held no save is under way and none can start. Taken (waiting for
// a save that runs) before the process ends on purpose, so that a restart or
// an installed update never cuts a save off; kept until the process is gone.
struct SavesHeld {
  sync::Shared<store::GifLibrarySnapshot>::Guard library;
  sync::Shared<store::StoreAgent>::Guard store;
};
SavesHeld hold_saves(AppState& state);

// The store's refusal of a save, while the latest load has failed or the
// library file was changed outside the program (the store lock alone,
// briefly). Every save refuses then anyway; commands that would first act
// outside the library file (the Trash, previews, a download, the
// clipboard) ask before they do, so a refused command has done nothing.
Status refuse_library_write(AppState& state);

// A new state with the initial values: the store on the default snapshot
// location, the default snapshot, one GIPHY provider with the key resolved
// without settings.
std::shared_ptr<AppState> create_app_state();

}  // namespace lk::commands
