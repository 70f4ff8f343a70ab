// The library itself: the whole library in memory, the screen state several
// components share, loading it, and every write of it.
//
// Design notes (the reasons behind the shape):
// - `gifs` is a shallow ref of immutable items: a change makes a new item
//   and a new list. With 100,000 items, deep reactivity would wrap every item
//   in a proxy; identity also lets the query keep its per-item keys.
// - Every write of the stored library goes through one queue
//   (`LibraryWriteQueue`): whole saves coalesce (one in flight, at most one
//   waiting, sending the latest state) and the commands that write the
//   stored library on the back end run between them, never beside them.
// - Until a first load has succeeded, and after any load that failed until
//   one succeeds, nothing is written (nor exported): before the first there
//   is nothing to save, and after a failed one the file on disk is the
//   user's library that we could not read, which no save may replace. The
//   back end refuses the same, with the same text. The one write let
//   through is an import that replaces the whole library
//   (`runLibraryReplacement`), which keeps the unreadable file beside.
// - When the back end refuses a write because another program changed the
//   library file since it was loaded or saved, every write is held back
//   (`libraryFileChanged`): the page keeps its edits until the user chooses
//   to load the file (the edits are dropped) or to keep this library (saved
//   in the file's place, the other file kept beside). A window closing
//   meanwhile keeps this library beside the file.
// The other stores of the library (indexing, edits, deletion, clipboard,
// updates) reach this one through `useLibraryStore()`.
import { defineStore } from 'pinia'
import { computed, ref, shallowRef, watch } from 'vue'
import { type AppSettings, type SearchSortOption, type TagSortOption, call, errorText, listen } from '@/api'
import { keepLoadedTextsAhead } from '@/library/ahead'
import { mergeById } from '@/library/merge'
import { type PreparedLibrary, prepareLibrary, queryLibrary } from '@/library/query'
import { type UiGifItem, type UiIndexedFolder, defaultAppSettings } from '@/library/records'
import { clearMarks, mark } from '@/lib/marks'
import { allUserTags } from '@/library/tally'
import {
  type LoadedLibrary,
  type UiSnapshot,
  type UiViewPreferences,
  defaultViewPreferences,
  emptySnapshot,
  loadArguments,
  mergeSettings,
  saveArguments,
} from '@/library/snapshot'
import { reportFailure } from './services'
import { loadFailureNotice, readyLoad } from './libraryLoad'
import { libraryWrites } from './libraryWrites'
import { currentViewPreferences, rememberedMediaTypeFilter } from './viewSettings'

/** Where the library stands: never loaded, loading, loaded, or a first load that failed. */
export type LibraryStatus = 'idle' | 'loading' | 'ready' | 'failed'

export { WRITE_REFUSED } from './services'

export { MEDIA_TYPE_FILTER_KEY } from './viewSettings'

/** Logs a failed action, reports it (a refused write is no fault to report) and passes it on. */
export function fail(prefix: string, source: string, error: unknown): never {
  reportFailure(source, error, prefix)
  throw error
}

export const useLibraryStore = defineStore('library', () => {
  // ---- state ---------------------------------------------------------------------
  const snapshot = shallowRef<UiSnapshot | null>(null)
  const gifs = shallowRef<UiGifItem[]>([])
  // Replaced whole on every change, never changed in place: a library of
  // thousands of folders is not made reactive folder by folder.
  const indexedFolders = shallowRef<UiIndexedFolder[]>([])
  const tagColors = ref<Record<string, string>>({})
  const appSettings = ref<AppSettings>(defaultAppSettings())
  const searchQuery = ref('')
  const mediaTypeFilter = rememberedMediaTypeFilter()
  const sortOption = ref<SearchSortOption>('DateAddedDescending')
  const tagSortPreference = ref<TagSortOption>('name')
  const selectedGifId = ref<string | null>(null)
  const autoplayEnabled = ref(true)
  const viewPreferences = ref<Record<string, UiViewPreferences>>(defaultViewPreferences())
  /** Where the library stands (see `LibraryStatus`). */
  const libraryStatus = ref<LibraryStatus>('idle')
  /** The first load has taken longer than start-up waits for; it goes on. */
  const libraryStillLoading = ref(false)
  /** The text of the failed first load, while that state holds. */
  const libraryLoadError = ref<string | null>(null)

  let hasLoadedOnce = false
  /** The latest load failed: writes are refused until one succeeds. */
  let loadFailed = false
  let snapshotUpdatedSubscribed = false
  const loadFailure = loadFailureNotice()
  /** Bumped on every change of `gifs`; a reload that saw it move merges instead of replacing. */
  let libraryVersion = 0
  /** Counts loads applied; keeping texts ahead stops when another load replaced the library. */
  let loadsApplied = 0
  /** Items the back end has already removed, left out of saves until they leave the list. */
  const removedIds = new Set<string>()

  /** Puts a new list of items in the library (and in the snapshot object). */
  function setGifs(next: UiGifItem[]): void {
    if (next === gifs.value) return
    libraryVersion++
    gifs.value = next
    if (snapshot.value) snapshot.value.gifs = next
  }

  /** Puts a new folder list in the library (and in the snapshot object). */
  function setFolders(next: UiIndexedFolder[]): void {
    indexedFolders.value = next
    if (snapshot.value) snapshot.value.indexed_folders = next
  }

  /** Leaves an item the back end has removed out of saves (`gone` false: in again). */
  function markRemoved(id: string, gone: boolean): void {
    if (gone) removedIds.add(id)
    else removedIds.delete(id)
  }

  // ---- getters -------------------------------------------------------------------
  const currentViewKey = computed(() => snapshot.value?.filter_mode ?? 'All')

  function saveQuietly(): void {
    if (snapshot.value) saveSnapshot().catch(() => {})
  }

  const { viewMode, listViewVisibleColumnKeys } = currentViewPreferences(viewPreferences, currentViewKey, saveQuietly)

  let lastPrepared: PreparedLibrary | undefined
  const preparedLibrary = computed(() => (lastPrepared = prepareLibrary(gifs.value, lastPrepared)))

  const filteredGifs = computed(() =>
    queryLibrary(preparedLibrary.value, {
      query: searchQuery.value,
      mediaType: mediaTypeFilter.value,
      sort: sortOption.value,
      hideStickers: appSettings.value.hide_stickers_from_all === true,
    }),
  )

  const selectedGif = computed(() => {
    const id = selectedGifId.value
    return id === null ? null : (filteredGifs.value.find((g) => g.id === id) ?? null)
  })

  /** Every user tag of the library (special tags left out), in code-unit order. */
  const allTags = computed(() => allUserTags(gifs.value))

  const { inQueue, stored, libraryFileChanged, changedFile, saveSnapshot, runLibraryCommand, runStoredChange, runLibraryReplacement } = libraryWrites({
    hasSnapshot: () => snapshot.value !== null,
    loaded: () => hasLoadedOnce && !loadFailed,
    saveArguments: () => currentSaveArguments(),
  })
  stored.follow([gifs, indexedFolders, sortOption, autoplayEnabled, tagSortPreference], [tagColors, appSettings, viewPreferences])

  watch([selectedGif, selectedGifId], ([item, id]) => {
    if (id !== null && item === null) selectedGifId.value = null
  })

  // ---- writes --------------------------------------------------------------------
  /** The arguments of a save of the whole library as it stands now. */
  function currentSaveArguments(): ReturnType<typeof saveArguments> | null {
    const snap = snapshot.value
    if (!snap) return null
    snap.sort_preference = sortOption.value
    snap.autoplay_enabled = autoplayEnabled.value
    snap.query = searchQuery.value
    snap.gifs = gifs.value
    snap.indexed_folders = indexedFolders.value
    snap.tag_colors = tagColors.value
    snap.tag_sort_preference = tagSortPreference.value
    const items = removedIds.size ? gifs.value.filter((g) => !removedIds.has(g.id)) : gifs.value
    return saveArguments({
      gifs: items,
      folders: indexedFolders.value,
      sortOption: sortOption.value,
      autoplayEnabled: autoplayEnabled.value,
      viewPreferences: viewPreferences.value,
      query: searchQuery.value,
      filterMode: snap.filter_mode,
      tagColors: tagColors.value,
      settings: appSettings.value,
      tagSortPreference: tagSortPreference.value,
    })
  }

  /** The other choice over a changed library file: the library as the file holds it, the changes made here since the last save dropped. */
  function reloadChangedLibraryFile(): Promise<void> {
    return loadSnapshot()
  }

  // ---- load ----------------------------------------------------------------------
  function subscribeToSnapshotUpdates(): void {
    if (snapshotUpdatedSubscribed) return
    snapshotUpdatedSubscribed = true
    listen('snapshot_updated', () => {
      loadSnapshot().catch((error) => console.warn('Failed to reload snapshot after update:', error))
    }).catch(() => {
      snapshotUpdatedSubscribed = false
    })
  }

  function applyLoaded(
    loaded: LoadedLibrary,
    prepared: PreparedLibrary,
    startVersion: number,
    sent: readonly UiGifItem[],
  ): boolean {
    const edited = libraryVersion !== startVersion
    snapshot.value = loaded.snapshot
    // Edits made while the reload was under way win over the stored copy.
    const items = edited ? mergeById(gifs.value, sent, loaded.snapshot.gifs) : loaded.snapshot.gifs
    // The list the load prepared, with its first order, is the one shown.
    if (prepared.items === items) lastPrepared = prepared
    setGifs(items)
    loaded.snapshot.gifs = items
    const load = ++loadsApplied
    const current = () => load === loadsApplied
    // In steps from now, the texts of a search; after a moment, those of a save.
    keepLoadedTextsAhead(items, () => lastPrepared, current)
    if (edited) {
      loaded.snapshot.indexed_folders = indexedFolders.value
      loaded.snapshot.tag_colors = tagColors.value
    } else {
      indexedFolders.value = loaded.snapshot.indexed_folders
      tagColors.value = loaded.snapshot.tag_colors
    }
    sortOption.value = loaded.snapshot.sort_preference
    autoplayEnabled.value = loaded.snapshot.autoplay_enabled
    viewPreferences.value = loaded.viewPreferences
    tagSortPreference.value = loaded.snapshot.tag_sort_preference || 'name'
    return edited
  }

  /** Loads (or reloads) the whole library. Never rejects: a failure leaves an empty library. */
  async function loadSnapshot(): Promise<void> {
    const rememberedQuery = searchQuery.value
    subscribeToSnapshotUpdates()
    if (libraryStatus.value !== 'ready') libraryStatus.value = 'loading'
    await inQueue(async () => {
      clearMarks('load:')
      clearMarks('view:')
      mark('load:call')
      const startVersion = libraryVersion
      const sent = gifs.value
      let reply: unknown
      try {
        reply = await call('load_snapshot', loadArguments())
      } catch (error) {
        // The file is read again, whatever it holds: nothing is held back for it any more.
        libraryFileChanged.value = false
        reportFailure('store_load_snapshot', error, 'Failed to load snapshot:')
        stored.forget()
        snapshot.value = emptySnapshot()
        loadFailed = true
        if (!hasLoadedOnce) {
          libraryStatus.value = 'failed'
          libraryLoadError.value = errorText(error)
        }
        // A reload that failed too: the library shown stays, unsaved.
        loadFailure.show(errorText(error))
        libraryStillLoading.value = false
        return
      }
      libraryFileChanged.value = false
      // A large library is made ready in slices, so the page keeps its frames meanwhile.
      const { loaded, prepared, settings } = await readyLoad(reply)
      const edited = applyLoaded(loaded, prepared, startVersion, sent)
      mark('load:applied')
      searchQuery.value = hasLoadedOnce ? rememberedQuery : ''
      hasLoadedOnce = true
      loadFailed = false
      if (settings) appSettings.value = mergeSettings(appSettings.value, settings)
      // The library is now the back end's, unless edits made meanwhile were kept.
      if (edited) stored.forget()
      else stored.hold(stored.now)
      libraryStatus.value = 'ready'
      libraryStillLoading.value = false
      libraryLoadError.value = null
      loadFailure.dismiss()
    })
  }

  /** Whether a load has succeeded and none has failed since (only then is anything written). */
  function hasLoaded(): boolean {
    return hasLoadedOnce && !loadFailed
  }

  // ---- selection and query ------------------------------------------------------
  function selectGif(item: UiGifItem | null): void {
    selectedGifId.value = item ? item.id : null
  }

  function search(text: string): void {
    searchQuery.value = text
  }

  return {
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
    autoplayEnabled,
    viewPreferences,
    libraryStatus,
    libraryStillLoading,
    libraryLoadError,
    libraryFileChanged,
    viewMode,
    listViewVisibleColumnKeys,
    filteredGifs,
    selectedGif,
    allTags,
    setGifs,
    setFolders,
    markRemoved,
    hasLoaded,
    subscribeToSnapshotUpdates,
    loadSnapshot,
    saveSnapshot,
    runLibraryCommand,
    runStoredChange,
    runLibraryReplacement,
    keepLibraryOverChangedFile: changedFile.keepOver,
    reloadChangedLibraryFile,
    keepLibraryBeside: changedFile.keepBeside,
    selectGif,
    search,
  }
})
