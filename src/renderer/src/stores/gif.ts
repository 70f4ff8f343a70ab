// The library store "gif": one face over the stores of the library's
// concerns, for the screens. Each concern is a store of its own (library,
// indexing, edits, deletion, clipboard, updates, settings), reaching the library
// through `useLibraryStore()`; this one gathers their state and actions
// under the names the screens use, and holds the GIPHY browsing state.
import { defineStore, storeToRefs } from 'pinia'
import type { SearchSortOption as SortOptionValue } from '@/api'
import { useClipboardStore } from './clipboard'
import { useDeletionStore } from './deletion'
import { useEditsStore } from './edits'
import { useExternalBrowsing } from './externalBrowsing'
import { useIndexingStore } from './indexing'
import { useLibraryStore } from './library'
import { useProvidersStore } from './providers'
import { storeServices } from './services'
import { useSettingsStore } from './settings'
import { useUpdatesStore } from './updates'

export type { UiGifItem, UiIndexedFolder } from '@/library/records'
export type { UiSnapshot, UiViewPreferences, ViewMode } from '@/library/snapshot'
export { hasDownloadTag, isDownloadTag, isSpecialTag } from '@/library/query'
export { isGiphyRateLimitError } from './externalBrowsing'
export type { ExternalContentType, ExternalMode } from './externalBrowsing'
export type { IndexingProgressState } from './indexing'
export { type LibraryStatus, MEDIA_TYPE_FILTER_KEY, WRITE_REFUSED } from './library'
export { type GifStoreServices, LibraryFileChangedRefusal, configureGifStoreServices } from './services'

/** The library's three sort orders. */
export const SearchSortOption = {
  DateAddedDescending: 'DateAddedDescending',
  NameAscending: 'NameAscending',
  UsageCountDescending: 'UsageCountDescending',
} as const
export type SearchSortOption = SortOptionValue

export const useGifStore = defineStore('gif', () => {
  const library = useLibraryStore()
  const indexing = useIndexingStore()
  const edits = useEditsStore()
  const deletion = useDeletionStore()
  const clipboard = useClipboardStore()
  const updates = useUpdatesStore()
  const providers = useProvidersStore()
  const settings = useSettingsStore()

  // ---- GIPHY browsing --------------------------------------------------------------
  const external = useExternalBrowsing({
    appSettings: storeToRefs(library).appSettings,
    runLibraryCommand: library.runLibraryCommand,
    takeImported(item) {
      const exists = library.gifs.some((g) => g.id === item.id)
      library.setGifs(exists ? library.gifs.map((g) => (g.id === item.id ? item : g)) : [item, ...library.gifs])
    },
    saveSnapshot: library.saveSnapshot,
    services: storeServices,
  })

  /** The close request's save: only a loaded library is written, and a running pass is cancelled first. */
  async function saveForClose(): Promise<void> {
    if (!library.hasLoaded() || !library.snapshot) {
      console.warn(`Library not saved on close (${library.libraryStatus === 'failed' ? 'it could not be loaded' : 'not loaded yet'})`)
      return
    }
    if (indexing.isIndexing) await indexing.cancelIndexing()
    // Another program's file stays as it is; this library goes beside it.
    if (library.libraryFileChanged) {
      const kept = await library.keepLibraryBeside()
      console.warn(`The library file was changed outside Loop Keep; this library was kept beside it as ${kept}`)
      return
    }
    await library.saveSnapshot()
  }

  const { snapshot, gifs, indexedFolders, tagColors, appSettings, searchQuery, mediaTypeFilter, sortOption } = storeToRefs(library)
  const { tagSortPreference, selectedGifId, autoplayEnabled, viewPreferences } = storeToRefs(library)
  const { libraryStatus, libraryStillLoading, libraryLoadError, libraryFileChanged } = storeToRefs(library)
  const { viewMode, listViewVisibleColumnKeys, filteredGifs, selectedGif, allTags } = storeToRefs(library)
  const { isIndexing, indexingMode, derivedPassRunning, indexingProgress } = storeToRefs(indexing)
  const { deletingGifIds } = storeToRefs(deletion)
  const { updateAvailable } = storeToRefs(updates)
  const { externalProviderStatus } = storeToRefs(providers)

  return {
    // state
    snapshot,
    gifs,
    indexedFolders,
    tagColors,
    appSettings,
    searchQuery,
    mediaTypeFilter,
    sortOption,
    tagSortPreference,
    selectedGifId,
    isIndexing,
    indexingMode,
    derivedPassRunning,
    autoplayEnabled,
    indexingProgress,
    deletingGifIds,
    updateAvailable,
    externalProviderStatus,
    viewPreferences,
    libraryStatus,
    libraryStillLoading,
    libraryLoadError,
    libraryFileChanged,
    // GIPHY browsing: state and actions
    ...external,
    // getters
    viewMode,
    listViewVisibleColumnKeys,
    filteredGifs,
    selectedGif,
    allTags,
    // actions
    loadSnapshot: library.loadSnapshot,
    saveSnapshot: library.saveSnapshot,
    updateAppSettings: settings.updateAppSettings,
    applyLaunchAtStartup: settings.applyLaunchAtStartup,
    scanNewFolders: indexing.scanNewFolders,
    folderRefusal: indexing.folderRefusal,
    syncIndexIfNewGifs: indexing.syncIndexIfNewGifs,
    indexUnindexedFiles: indexing.indexUnindexedFiles,
    cancelIndexing: indexing.cancelIndexing,
    reindexAllFolders: indexing.reindexAllFolders,
    reindexDerivedData: indexing.reindexDerivedData,
    addAllIndexedStickers: indexing.addAllIndexedStickers,
    copyToClipboard: clipboard.copyToClipboard,
    copyMultipleToClipboard: clipboard.copyMultipleToClipboard,
    deleteGif: deletion.deleteGif,
    deleteGifs: deletion.deleteGifs,
    deleteDuplicateGifs: deletion.deleteDuplicateGifs,
    updateGifTags: edits.updateGifTags,
    updateTagsOfMany: edits.updateTagsOfMany,
    setStickerFlag: edits.setStickerFlag,
    setStickerFlagOfMany: edits.setStickerFlagOfMany,
    removeTag: edits.removeTag,
    setTagColor: edits.setTagColor,
    setSortOption: edits.setSortOption,
    setTagSortPreference: edits.setTagSortPreference,
    renameFolderDisplayName: edits.renameFolderDisplayName,
    removeFolder: edits.removeFolder,
    selectGif: library.selectGif,
    search: library.search,
    refreshUpdateAvailability: updates.refreshUpdateAvailability,
    runStartupUpdateCheck: updates.runStartupUpdateCheck,
    refreshExternalProviderStatus: providers.refreshExternalProviderStatus,
    // the write road for screens, and the close request's save
    hasLoaded: library.hasLoaded,
    runLibraryCommand: library.runLibraryCommand,
    runLibraryReplacement: library.runLibraryReplacement,
    keepLibraryOverChangedFile: library.keepLibraryOverChangedFile,
    reloadChangedLibraryFile: library.reloadChangedLibraryFile,
    saveForClose,
  }
})

/** The same store under its older name. */
export const useGifLibraryStore = useGifStore
