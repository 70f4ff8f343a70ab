// The library store: the whole library in memory, the screen state several
// components share, and every action that touches the library's data.
//
// Design notes (the reasons behind the shape):
// - `gifs` is a shallow ref of immutable items: a change makes a new item
//   and a new list. With 100,000 items, deep reactivity would wrap every item
//   in a proxy; identity also lets the query keep its per-item keys.
// - Every write of the stored library goes through one queue
//   (`LibraryWriteQueue`): whole saves coalesce (one in flight, at most one
//   waiting, sending the latest state) and the commands that write the
//   stored library on the back end run between them, never beside them.
// - Indexing passes work on a copy sent when they start; their replies are
//   merged by id into the list as it is then (`mergeById`), so edits made
//   during a long pass survive it.
// - Until a first load has succeeded nothing is written: before it there is
//   nothing to save, and after a failed first load the file on disk is the
//   user's library that we could not read, which no save may replace.
import { defineStore } from 'pinia'
import { computed, ref, shallowRef, watch } from 'vue'
import {
  type AppSettings,
  type DeleteDuplicatesResult,
  type ExternalProviderStatus,
  type IndexingComplete,
  type IndexingProgress,
  type SearchSortOption as SortOptionValue,
  type TagSortOption,
  type Unlisten,
  call,
  errorText,
  listen,
} from '@/api'
import { captureRendererError, trackEvent } from '@/analytics'
import { translate } from '@/i18n'
import { mergeById, updateItem } from '@/library/merge'
import {
  type MediaTypeFilter,
  type PreparedLibrary,
  allUserTags,
  isDownloadTag,
  isSpecialTag,
  prepareLibrary,
  queryLibrary,
} from '@/library/query'
import {
  type UiGifItem,
  type UiIndexedFolder,
  defaultAppSettings,
  toGifItem,
  toIndexedFolder,
  toUiGifItem,
} from '@/library/records'
import {
  FOLDER_DEFAULT_KEY,
  LIBRARY_DEFAULT_KEY,
  TAG_DEFAULT_KEY,
  type UiSnapshot,
  type UiViewPreferences,
  type ViewMode,
  defaultViewPreferences,
  emptySnapshot,
  fromLoadedSnapshot,
  keepItemTextsAhead,
  mergeSettings,
  saveArguments,
} from '@/library/snapshot'
import { LibraryWriteQueue } from '@/library/writeQueue'
import { type NotificationInput, useNotificationStore } from '@/notifications/service'
import { useExternalBrowsing } from './externalBrowsing'

export type { UiGifItem, UiIndexedFolder } from '@/library/records'
export type { UiSnapshot, UiViewPreferences, ViewMode } from '@/library/snapshot'
export { hasDownloadTag, isDownloadTag, isSpecialTag } from '@/library/query'
export { isGiphyRateLimitError } from './externalBrowsing'
export type { ExternalContentType, ExternalMode } from './externalBrowsing'

/** The library's three sort orders. */
export const SearchSortOption = {
  DateAddedDescending: 'DateAddedDescending',
  NameAscending: 'NameAscending',
  UsageCountDescending: 'UsageCountDescending',
} as const
export type SearchSortOption = SortOptionValue

/** Where the library stands: never loaded, loading, loaded, or a first load that failed. */
export type LibraryStatus = 'idle' | 'loading' | 'ready' | 'failed'

/** The text writes are refused with while the library could not be loaded. */
export const WRITE_REFUSED =
  'Changes are not saved: the library could not be loaded, and the file on disk is left as it is'

export const MEDIA_TYPE_FILTER_KEY = 'loop-keep-media-type-filter'
const DELETE_SETTLE_MS = 300

export interface IndexingProgressState {
  currentCount: number
  totalCount: number
  currentFolder: string
  currentFile: string | null
}

/** What the store needs from the rest of the page; tests replace parts of it. */
export interface GifStoreServices {
  report(source: string, error: unknown, extra?: Record<string, unknown>): void
  track(event: string, properties?: Record<string, unknown>): void
  notify(notification: NotificationInput): number | undefined
  dismiss(id: number): void
  sleep(ms: number): Promise<void>
  now(): Date
  storage(): Pick<Storage, 'getItem' | 'setItem'> | null
  /** A number in [0, 1): where the first trending page starts. */
  random(): number
}

const defaultServices: GifStoreServices = {
  report: captureRendererError,
  track: trackEvent,
  notify: (n) => useNotificationStore().add(n),
  dismiss: (id) => useNotificationStore().remove(id),
  sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
  now: () => new Date(),
  storage: () => (typeof localStorage === 'undefined' ? null : localStorage),
  random: () => Math.random(),
}

let services: GifStoreServices = defaultServices

/** Replaces some of the store's services (tests); without an argument, the defaults again. */
export function configureGifStoreServices(overrides?: Partial<GifStoreServices>): void {
  services = { ...defaultServices, ...overrides }
}

const plural = (n: number) => (n === 1 ? '' : 's')

function readMediaTypeFilter(): MediaTypeFilter {
  try {
    const v = services.storage()?.getItem(MEDIA_TYPE_FILTER_KEY)
    return v === 'gif' || v === 'webp' ? v : 'all'
  } catch {
    return 'all'
  }
}

export const useGifStore = defineStore('gif', () => {
  // ---- state ---------------------------------------------------------------------
  const snapshot = shallowRef<UiSnapshot | null>(null)
  const gifs = shallowRef<UiGifItem[]>([])
  const indexedFolders = ref<UiIndexedFolder[]>([])
  const tagColors = ref<Record<string, string>>({})
  const appSettings = ref<AppSettings>(defaultAppSettings())
  const searchQuery = ref('')
  const mediaTypeFilter = ref<MediaTypeFilter>(readMediaTypeFilter())
  const sortOption = ref<SearchSortOption>('DateAddedDescending')
  const tagSortPreference = ref<TagSortOption>('name')
  const selectedGifId = ref<string | null>(null)
  const isIndexing = ref(false)
  const indexingMode = ref<'index' | 'sync'>('index')
  /** The derived-data pass runs; it never reads the cancel flag, so nothing can cancel it. */
  const derivedPassRunning = ref(false)
  const autoplayEnabled = ref(true)
  const indexingProgress = ref<IndexingProgressState>({ currentCount: 0, totalCount: 0, currentFolder: '', currentFile: null })
  const deletingGifIds = ref(new Set<string>())
  const updateAvailable = ref<string | null>(null)
  const externalProviderStatus = ref<ExternalProviderStatus[]>([])
  const viewPreferences = ref<Record<string, UiViewPreferences>>(defaultViewPreferences())
  /** Where the library stands (see `LibraryStatus`). */
  const libraryStatus = ref<LibraryStatus>('idle')
  /** The first load has taken longer than start-up waits for; it goes on. */
  const libraryStillLoading = ref(false)
  /** The text of the failed first load, while that state holds. */
  const libraryLoadError = ref<string | null>(null)

  let hasLoadedOnce = false
  let updateCheckRunning = false
  let progressUnlisteners: Unlisten[] = []
  let progressGeneration = 0
  let snapshotUpdatedSubscribed = false
  let loadFailedNotice: number | undefined
  /** Bumped on every change of `gifs`; a reload that saw it move merges instead of replacing. */
  let libraryVersion = 0
  /** Counts loads applied; keeping texts ahead stops when another load replaced the library. */
  let loadsApplied = 0
  /** Items the back end has already removed, left out of saves until they leave the list. */
  const removedIds = new Set<string>()
  const tagEdits = new Map<string, number>()

  function setGifs(next: UiGifItem[]): void {
    if (next === gifs.value) return
    libraryVersion++
    gifs.value = next
    if (snapshot.value) snapshot.value.gifs = next
  }

  // ---- getters -------------------------------------------------------------------
  const currentViewKey = computed(() => snapshot.value?.filter_mode ?? 'All')

  function viewPreferencesFor(key: string): UiViewPreferences {
    const existing = viewPreferences.value[key]
    if (existing) return existing
    const base = key.startsWith('Tag:') ? TAG_DEFAULT_KEY : key.startsWith('Folder:') ? FOLDER_DEFAULT_KEY : LIBRARY_DEFAULT_KEY
    const from = viewPreferences.value[base] ?? { viewMode: 'grid', listColumns: [] }
    const created: UiViewPreferences = { viewMode: from.viewMode, listColumns: [...from.listColumns] }
    viewPreferences.value[key] = created
    return viewPreferences.value[key]
  }

  function saveQuietly(): void {
    if (snapshot.value) saveSnapshot().catch(() => {})
  }

  const viewMode = computed<ViewMode>({
    get: () => viewPreferences.value[currentViewKey.value]?.viewMode ?? 'grid',
    set: (mode) => {
      viewPreferencesFor(currentViewKey.value).viewMode = mode
      saveQuietly()
    },
  })

  const listViewVisibleColumnKeys = computed<string[]>({
    get: () => viewPreferences.value[currentViewKey.value]?.listColumns ?? [],
    set: (columns) => {
      viewPreferencesFor(currentViewKey.value).listColumns = [...columns]
      saveQuietly()
    },
  })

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

  watch([filteredGifs, selectedGifId], ([list, id]) => {
    if (id !== null && !list.some((g) => g.id === id)) selectedGifId.value = null
  })

  watch(mediaTypeFilter, (value) => {
    try {
      services.storage()?.setItem(MEDIA_TYPE_FILTER_KEY, value)
    } catch {
      // A full or blocked storage only forgets the choice.
    }
  })

  // ---- writes --------------------------------------------------------------------
  // Nothing is written before a load has succeeded: the stored file is then
  // either not read yet or one that could not be read.
  function refuseWritesUntilLoaded(): void {
    if (!hasLoadedOnce) throw WRITE_REFUSED
  }

  async function saveOnce(): Promise<void> {
    const snap = snapshot.value
    if (!snap) return
    refuseWritesUntilLoaded()
    snap.sort_preference = sortOption.value
    snap.autoplay_enabled = autoplayEnabled.value
    snap.query = searchQuery.value
    snap.gifs = gifs.value
    snap.indexed_folders = indexedFolders.value
    snap.tag_colors = tagColors.value
    snap.tag_sort_preference = tagSortPreference.value
    const items = removedIds.size ? gifs.value.filter((g) => !removedIds.has(g.id)) : gifs.value
    const args = saveArguments({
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
    try {
      await call('save_snapshot', args)
    } catch (error) {
      console.error('Failed to save snapshot:', error)
      services.report('store_save_snapshot', error)
      throw error
    }
  }

  const writes = new LibraryWriteQueue(saveOnce)

  /** Saves the whole library (after every write asked for before). */
  function saveSnapshot(): Promise<void> {
    return writes.save()
  }

  /**
   * Runs a command that writes the stored library on the back end (import,
   * sticker marks, …) in the write queue: after the writes asked for before
   * it, with nothing else beside it. Refused while the library could not be
   * loaded. Screens use this for such commands outside the store's actions.
   */
  function runLibraryCommand<T>(command: () => Promise<T>): Promise<T> {
    return writes.run(async () => {
      refuseWritesUntilLoaded()
      return command()
    })
  }

  /** The close request's save: only a loaded library is written, and a running pass is cancelled first. */
  async function saveForClose(): Promise<void> {
    if (!hasLoadedOnce || !snapshot.value) {
      console.warn(`Library not saved on close (${libraryStatus.value === 'failed' ? 'it could not be loaded' : 'not loaded yet'})`)
      return
    }
    if (isIndexing.value) await cancelIndexing()
    await saveSnapshot()
  }

  function fail(prefix: string, source: string, error: unknown): never {
    console.error(prefix, error)
    if (error !== WRITE_REFUSED) services.report(source, error)
    throw error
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

  function showLoadFailure(text: string): void {
    if (loadFailedNotice !== undefined) services.dismiss(loadFailedNotice)
    loadFailedNotice = services.notify({
      type: 'error',
      title: 'Your library could not be loaded',
      message: `${text}. Changes will not be saved until it loads, so the library file stays as it is.`,
      duration: 0,
      dismissible: false,
    })
  }

  function applyLoaded(reply: unknown, startVersion: number, sent: readonly UiGifItem[]): Partial<AppSettings> | undefined {
    const loaded = fromLoadedSnapshot(reply as Parameters<typeof fromLoadedSnapshot>[0])
    const edited = libraryVersion !== startVersion
    snapshot.value = loaded.snapshot
    // Edits made while the reload was under way win over the stored copy.
    const items = edited ? mergeById(gifs.value, sent, loaded.snapshot.gifs) : loaded.snapshot.gifs
    setGifs(items)
    loaded.snapshot.gifs = items
    const load = ++loadsApplied
    void keepItemTextsAhead(items, () => load === loadsApplied)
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
    return loaded.settings
  }

  /** Loads (or reloads) the whole library. Never rejects: a failure leaves an empty library. */
  async function loadSnapshot(): Promise<void> {
    const rememberedQuery = searchQuery.value
    subscribeToSnapshotUpdates()
    if (libraryStatus.value !== 'ready') libraryStatus.value = 'loading'
    await writes.run(async () => {
      const startVersion = libraryVersion
      const sent = gifs.value
      let reply: unknown
      try {
        reply = await call('load_snapshot')
      } catch (error) {
        console.error('Failed to load snapshot:', error)
        services.report('store_load_snapshot', error)
        snapshot.value = emptySnapshot()
        if (!hasLoadedOnce) {
          libraryStatus.value = 'failed'
          libraryLoadError.value = errorText(error)
          showLoadFailure(errorText(error))
        }
        libraryStillLoading.value = false
        return
      }
      let settings = applyLoaded(reply, startVersion, sent)
      searchQuery.value = hasLoadedOnce ? rememberedQuery : ''
      hasLoadedOnce = true
      // The library reply leaves the GIPHY key out; the settings carry it.
      try {
        settings = await call('get_app_settings')
      } catch {
        // What the library reply held, or the defaults, stay.
      }
      if (settings) appSettings.value = mergeSettings(appSettings.value, settings)
      libraryStatus.value = 'ready'
      libraryStillLoading.value = false
      libraryLoadError.value = null
      if (loadFailedNotice !== undefined) {
        services.dismiss(loadFailedNotice)
        loadFailedNotice = undefined
      }
    })
    await refreshExternalProviderStatus()
  }

  // ---- settings ------------------------------------------------------------------
  async function updateAppSettings(partial: Partial<AppSettings>): Promise<void> {
    appSettings.value = { ...appSettings.value, ...partial }
    const settings = { ...appSettings.value, duplicate_rules: { ...appSettings.value.duplicate_rules } }
    try {
      await runLibraryCommand(() => call('update_app_settings', { settings }))
    } catch (error) {
      console.error('Failed to update app settings:', error)
      if (error !== WRITE_REFUSED) services.report('store_update_app_settings', error)
    }
  }

  /**
   * Makes the desktop's launch-at-login entry follow the stored setting
   * (once after start, and whenever the setting changes). Rejects with the
   * back end's text.
   */
  async function applyLaunchAtStartup(enabled: boolean = appSettings.value.autostart_enabled): Promise<boolean> {
    if (!hasLoadedOnce) return false
    return call('set_autostart_enabled', { enabled })
  }

  // ---- indexing ------------------------------------------------------------------
  function dropProgressSubscriptions(): void {
    progressGeneration++
    const old = progressUnlisteners
    progressUnlisteners = []
    for (const u of old) u()
  }

  function takeProgress(p: Partial<IndexingProgress>, counts: 'all' | 'counts'): void {
    const cur = indexingProgress.value
    indexingProgress.value =
      counts === 'all'
        ? {
            currentCount: p.current_count ?? 0,
            totalCount: p.total_count ?? 0,
            currentFolder: p.current_folder ?? '',
            currentFile: p.current_file ?? null,
          }
        : { ...cur, currentCount: p.current_count ?? cur.currentCount, totalCount: p.total_count ?? cur.totalCount }
  }

  function subscribeToProgress(): void {
    dropProgressSubscriptions()
    const generation = progressGeneration
    const keep = (u: Unlisten) => {
      if (generation === progressGeneration) progressUnlisteners.push(u)
      else u()
    }
    listen('indexing_progress', (p) => {
      if (!isIndexing.value) isIndexing.value = true
      takeProgress(p, 'all')
    })
      .then(keep)
      .catch(() => {})
    listen('indexing_complete', (p: IndexingComplete) => {
      takeProgress(p, 'counts')
      isIndexing.value = false
      dropProgressSubscriptions()
    })
      .then(keep)
      .catch(() => {})
  }

  function resetProgress(): void {
    indexingProgress.value = { currentCount: 0, totalCount: 0, currentFolder: '', currentFile: null }
  }

  /** One indexing action: guarded by `isIndexing`, with progress followed while it runs. */
  async function indexing<T>(mode: 'index' | 'sync', reindex: boolean, idle: T, body: () => Promise<T>): Promise<T> {
    if (isIndexing.value) return idle
    indexingMode.value = mode
    isIndexing.value = true
    subscribeToProgress()
    try {
      return await body()
    } finally {
      isIndexing.value = false
      if (reindex) resetProgress()
      else dropProgressSubscriptions()
    }
  }

  async function setScanTime(ids: string[]): Promise<void> {
    try {
      await runLibraryCommand(() => call('update_folder_scan_timestamps', { folderIds: ids }))
      const now = services.now().toISOString()
      const set = new Set(ids)
      indexedFolders.value = indexedFolders.value.map((f) => (set.has(f.id) ? { ...f, lastScan: now } : f))
      if (snapshot.value) snapshot.value.indexed_folders = indexedFolders.value
    } catch (error) {
      console.error('Failed to update folder scan timestamps:', error)
    }
  }

  function trackIndexCompleted(properties: Record<string, unknown>): void {
    services.track('library_index_completed', {
      folder_count: indexedFolders.value.length,
      gif_count: gifs.value.length,
      added_count: 0,
      updated_count: 0,
      ...properties,
    })
  }

  async function scanNewFolders(folders: UiIndexedFolder[]): Promise<void> {
    if (!snapshot.value) return
    return indexing('index', false, undefined, async () => {
      try {
        const sent = gifs.value
        const reply = await call('scan_new_folders', {
          newFolders: folders.map(toIndexedFolder),
          existingItems: sent.map(toGifItem),
        })
        if (reply.items) setGifs(mergeById(gifs.value, sent, reply.items.map(toUiGifItem)))
        await setScanTime(folders.map((f) => f.id))
        await saveSnapshot()
        const unindexed = gifs.value.filter((g) => !g.indexed).length
        if (unindexed > 0) {
          services.notify({ type: 'info', title: 'Indexing new GIFs', message: 'Generating previews and metadata...', duration: 2500 })
          const before = gifs.value
          const indexed = await call('index_unindexed_files', { items: before.map(toGifItem) })
          setGifs(mergeById(gifs.value, before, indexed.map(toUiGifItem)))
          await saveSnapshot()
          // A cancelled pass leaves the rest unindexed: say how many were done.
          const done = Math.max(0, unindexed - gifs.value.filter((g) => !g.indexed).length)
          if (done < unindexed) {
            services.notify({ type: 'info', title: 'Indexing stopped', message: `Indexed ${done} of ${unindexed} GIFs; the rest are indexed at the next start`, duration: 4000 })
          } else {
            services.notify({ type: 'success', title: 'Indexing complete', message: `Indexed ${unindexed} GIF${plural(unindexed)}`, duration: 3000 })
          }
        }
        const added = reply.changes?.added?.length ?? 0
        if (added > 0) {
          services.notify({ type: 'success', title: 'New GIFs indexed', message: `Found ${added} new GIF${added > 1 ? 's' : ''}`, duration: 3000 })
        }
        trackIndexCompleted({ operation: 'scan_new_folders', folder_count: folders.length, added_count: added, unindexed_count: unindexed })
      } catch (error) {
        fail('Failed to scan new folders:', 'store_scan_new_folders', error)
      }
    })
  }

  /** Looks for files not yet in the library; resolves with how many were added. */
  async function syncIndexIfNewGifs(): Promise<number> {
    if (!snapshot.value) return 0
    return indexing('sync', false, 0, async () => {
      try {
        const sent = gifs.value
        const all = sent.map(toGifItem)
        const reply = await call('index_new_gifs_only', {
          folders: indexedFolders.value.map(toIndexedFolder),
          existing_items: all,
          existingItems: all,
        })
        const added = reply.changes?.added?.length ?? 0
        if (added === 0) return 0
        if (reply.items) setGifs(mergeById(gifs.value, sent, reply.items.map(toUiGifItem)))
        await setScanTime(indexedFolders.value.map((f) => f.id))
        await saveSnapshot()
        trackIndexCompleted({ operation: 'index_new_gifs_only', added_count: added })
        return added
      } catch (error) {
        fail('Failed to sync index:', 'store_sync_index_if_new_gifs', error)
      }
    })
  }

  async function indexUnindexedFiles(): Promise<void> {
    if (!snapshot.value || isIndexing.value) return
    const count = gifs.value.filter((g) => !g.indexed).length
    if (count === 0) return
    return indexing('index', false, undefined, async () => {
      try {
        const sent = gifs.value
        const indexed = await call('index_unindexed_files', { items: sent.map(toGifItem) })
        setGifs(mergeById(gifs.value, sent, indexed.map(toUiGifItem)))
        await saveSnapshot()
        trackIndexCompleted({ operation: 'index_unindexed_files', updated_count: count })
      } catch (error) {
        fail('Failed to index unindexed files:', 'store_index_unindexed_files', error)
      }
    })
  }

  /** Asks the running pass to stop; not queued, so it never waits behind what it cancels. */
  async function cancelIndexing(): Promise<void> {
    try {
      await call('cancel_indexing')
    } catch (error) {
      console.error('Failed to cancel indexing:', error)
      services.report('store_cancel_indexing', error)
    }
  }

  async function reindexAllFolders(): Promise<void> {
    if (indexedFolders.value.length === 0) throw new Error('No folders to reindex')
    if (!snapshot.value) return
    return indexing('index', true, undefined, async () => {
      try {
        const sent = gifs.value
        const items = await runLibraryCommand(() => call('reindex_all_folders'))
        setGifs(mergeById(gifs.value, sent, items.map(toUiGifItem)))
        await saveSnapshot()
        // The rescan leaves new and moved items without metadata and
        // previews; they are indexed now, under the same pass, so a finished
        // reindex leaves the whole library indexed.
        const before = gifs.value
        if (before.some((g) => !g.indexed)) {
          const indexed = await call('index_unindexed_files', { items: before.map(toGifItem) })
          setGifs(mergeById(gifs.value, before, indexed.map(toUiGifItem)))
          await saveSnapshot()
        }
        const n = gifs.value.length
        services.notify({ type: 'success', title: 'Reindex Complete', message: `Found ${n} GIF${plural(n)}`, duration: 4000 })
        trackIndexCompleted({ operation: 'reindex_all_folders' })
      } catch (error) {
        fail('Failed to reindex all folders:', 'store_reindex_all_folders', error)
      }
    })
  }

  async function reindexDerivedData(options: { previewImages: boolean; stickerSuggestions: boolean }): Promise<void> {
    const { previewImages, stickerSuggestions } = options
    if (!previewImages && !stickerSuggestions) return
    return indexing('index', true, undefined, async () => {
      subscribeToSnapshotUpdates()
      derivedPassRunning.value = true
      try {
        const sent = gifs.value
        const items = await runLibraryCommand(() =>
          call('reindex_gif_derived_data', { options: { preview_images: previewImages, sticker_suggestions: stickerSuggestions } }),
        )
        if (sent.length > 0) {
          setGifs(mergeById(gifs.value, sent, items.map(toUiGifItem)))
          await saveSnapshot()
        }
        const parts = [previewImages && 'preview images', stickerSuggestions && 'sticker suggestions'].filter(Boolean)
        services.notify({ type: 'success', title: 'Reindex Complete', message: `Updated ${parts.join(' and ')}`, duration: 3500 })
        trackIndexCompleted({
          operation: 'reindex_derived_data',
          preview_images: previewImages,
          sticker_suggestions: stickerSuggestions,
        })
      } catch (error) {
        fail('Failed to reindex derived data:', 'store_reindex_derived_data', error)
      } finally {
        derivedPassRunning.value = false
      }
    })
  }

  /** Marks every indexed item with transparency a sticker; resolves with how many were marked. */
  async function addAllIndexedStickers(): Promise<number> {
    try {
      const count = await runLibraryCommand(() => call('add_all_indexed_stickers'))
      if (count > 0) {
        setGifs(gifs.value.map((g) => (!g.isSticker && g.hasTransparency === true ? { ...g, isSticker: true } : g)))
        await saveSnapshot()
      }
      services.track('library_index_completed', {
        operation: 'add_all_indexed_stickers',
        gif_count: gifs.value.length,
        added_count: count,
      })
      return count
    } catch (error) {
      fail('Failed to add all indexed stickers:', 'store_add_all_indexed_stickers', error)
    }
  }

  // ---- clipboard -----------------------------------------------------------------
  function takeUsageCount(updated: UiGifItem): UiGifItem | undefined {
    setGifs(
      updateItem(gifs.value, updated.id, (cur) =>
        cur.usageCount === updated.usageCount ? cur : { ...cur, usageCount: updated.usageCount },
      ) as UiGifItem[],
    )
    return gifs.value.find((g) => g.id === updated.id)
  }

  async function copyToClipboard(item: UiGifItem): Promise<UiGifItem> {
    try {
      const reply = await runLibraryCommand(() => call('copy_to_clipboard', { item: toGifItem(item) }))
      const updated = toUiGifItem(reply)
      const current = takeUsageCount(updated) ?? updated
      await saveSnapshot()
      services.track('gif_copied', {
        source: 'library',
        batch_size: 1,
        usage_count: updated.usageCount,
        has_tags: updated.tags.length > 0,
        is_sticker: updated.isSticker,
      })
      return current
    } catch (error) {
      fail('Failed to copy to clipboard:', 'store_copy_to_clipboard', error)
    }
  }

  async function copyMultipleToClipboard(items: UiGifItem[]): Promise<UiGifItem[]> {
    try {
      const reply = await runLibraryCommand(() => call('copy_multiple_to_clipboard', { items: items.map(toGifItem) }))
      const copied = reply.map(toUiGifItem).map((u) => takeUsageCount(u) ?? u)
      await saveSnapshot()
      services.track('gif_copied', { source: 'library', batch_size: copied.length, is_batch: true })
      return copied
    } catch (error) {
      fail('Failed to copy multiple items to clipboard:', 'store_copy_multiple_to_clipboard', error)
    }
  }

  // ---- deletion ------------------------------------------------------------------
  function forgetSelection(ids: ReadonlySet<string>): void {
    if (selectedGifId.value !== null && ids.has(selectedGifId.value)) selectedGifId.value = null
  }

  async function deleteGif(item: UiGifItem): Promise<true> {
    const id = item.id
    deletingGifIds.value.add(id)
    try {
      await runLibraryCommand(async () => {
        await call('delete_gif', { item: toGifItem(item) })
        // Gone from the stored library: no later save may bring it back.
        removedIds.add(id)
      })
    } catch (error) {
      deletingGifIds.value.delete(id)
      fail('Failed to delete GIF:', 'store_delete_gif', error)
    }
    await services.sleep(DELETE_SETTLE_MS)
    setGifs(gifs.value.filter((g) => g.id !== id))
    removedIds.delete(id)
    deletingGifIds.value.delete(id)
    forgetSelection(new Set([id]))
    await loadSnapshot()
    return true
  }

  /**
   * Moves several items to the trash, one `delete_gif` each, in turn; the
   * first failure stops the loop. The library is reloaded once at the end,
   * also after a failure, so what was deleted leaves the screen. Resolves
   * with the number deleted; a failure rejects after the reload.
   */
  async function deleteGifs(items: readonly UiGifItem[]): Promise<number> {
    const gone = new Set<string>()
    let failure: { error: unknown } | null = null
    for (const item of items) {
      deletingGifIds.value.add(item.id)
      try {
        await runLibraryCommand(async () => {
          await call('delete_gif', { item: toGifItem(item) })
          removedIds.add(item.id)
        })
        gone.add(item.id)
      } catch (error) {
        deletingGifIds.value.delete(item.id)
        console.error('Failed to delete GIF:', error)
        if (error !== WRITE_REFUSED) services.report('store_delete_gif', error)
        failure = { error }
        break
      }
    }
    if (gone.size > 0) {
      await services.sleep(DELETE_SETTLE_MS)
      setGifs(gifs.value.filter((g) => !gone.has(g.id)))
      for (const id of gone) {
        removedIds.delete(id)
        deletingGifIds.value.delete(id)
      }
      forgetSelection(gone)
      await loadSnapshot()
    }
    if (failure) throw failure.error
    return gone.size
  }

  async function deleteDuplicateGifs(ids: string[]): Promise<DeleteDuplicatesResult> {
    return runLibraryCommand(async () => {
      const reply = await call('delete_duplicate_gifs', { ids })
      if (reply.deleted_ids.length > 0) {
        const gone = new Set(reply.deleted_ids)
        setGifs(gifs.value.filter((g) => !gone.has(g.id)))
        forgetSelection(gone)
      }
      return reply
    })
  }

  // ---- edits ---------------------------------------------------------------------
  /**
   * The tag list an edit of one item leaves once the back end has normalised
   * it (the item's download tags always kept), or null when the item is gone
   * or a later edit of it has started meanwhile.
   */
  async function normalizedTagEdit(id: string, tags: readonly string[]): Promise<string[] | null> {
    const item = gifs.value.find((g) => g.id === id)
    if (!item) return null
    const kept = item.tags.filter(isDownloadTag)
    const wanted = [...tags.filter((t) => !isDownloadTag(t)), ...kept]
    const edit = (tagEdits.get(id) ?? 0) + 1
    tagEdits.set(id, edit)
    let normalized: string[]
    try {
      normalized = await call('normalize_tags', { tags: wanted })
    } catch (error) {
      console.error('Failed to normalize tags:', error)
      services.report('store_normalize_tags', error)
      normalized = wanted
    }
    // A later edit of the same item, answered first, must not be undone.
    if (tagEdits.get(id) !== edit) return null
    tagEdits.delete(id)
    return normalized
  }

  async function updateGifTags(id: string, tags: readonly string[]): Promise<void> {
    const normalized = await normalizedTagEdit(id, tags)
    if (normalized === null) return
    setGifs(updateItem(gifs.value, id, (cur) => ({ ...cur, tags: normalized })) as UiGifItem[])
    await saveSnapshot()
  }

  /**
   * New tag lists for several items: each normalised in turn, then all put in
   * the library together and saved once. Resolves with how many items changed.
   */
  async function updateTagsOfMany(changes: ReadonlyArray<{ id: string; tags: readonly string[] }>): Promise<number> {
    const next = new Map<string, string[]>()
    for (const change of changes) {
      const normalized = await normalizedTagEdit(change.id, change.tags)
      if (normalized !== null) next.set(change.id, normalized)
    }
    if (next.size === 0) return 0
    setGifs(gifs.value.map((g) => (next.has(g.id) ? { ...g, tags: next.get(g.id)! } : g)))
    await saveSnapshot()
    return next.size
  }

  /**
   * Marks or unmarks several items as stickers on the back end, one command
   * each in turn (the first failure stops the loop), then keeps the marks made
   * in the library and saves once, also after a failure. Resolves with the
   * items marked.
   */
  async function setStickerFlagOfMany(items: readonly UiGifItem[], isSticker: boolean): Promise<UiGifItem[]> {
    const done: UiGifItem[] = []
    let failure: { error: unknown } | null = null
    for (const item of items) {
      try {
        await runLibraryCommand(() => call(isSticker ? 'mark_as_sticker' : 'unmark_as_sticker', { itemId: item.id }))
        done.push(item)
      } catch (error) {
        failure = { error }
        break
      }
    }
    if (done.length > 0) {
      const ids = new Set(done.map((g) => g.id))
      setGifs(gifs.value.map((g) => (ids.has(g.id) && g.isSticker !== isSticker ? { ...g, isSticker } : g)))
      await saveSnapshot()
    }
    if (failure) throw failure.error
    return done
  }

  /**
   * Keeps a sticker mark the back end has made (`mark_as_sticker`,
   * `unmark_as_sticker`) in the library and saves it. Resolves false when
   * the item is no longer in the library.
   */
  async function setStickerFlag(id: string, isSticker: boolean): Promise<boolean> {
    if (!gifs.value.some((g) => g.id === id)) return false
    setGifs(updateItem(gifs.value, id, (cur) => (cur.isSticker === isSticker ? cur : { ...cur, isSticker })) as UiGifItem[])
    await saveSnapshot()
    return true
  }

  async function removeTag(tag: string): Promise<void> {
    const t = tag.trim().toLowerCase()
    if (isSpecialTag(t)) return
    const same = (x: string) => x.trim().toLowerCase() === t
    setGifs(gifs.value.map((g) => (g.tags.some(same) ? { ...g, tags: g.tags.filter((x) => !same(x)) } : g)))
    const colors: Record<string, string> = {}
    for (const [k, v] of Object.entries(tagColors.value)) if (!same(k)) colors[k] = v
    tagColors.value = colors
    if (snapshot.value) snapshot.value.tag_colors = colors
    await saveSnapshot()
    services.track('settings_updated', { source: 'tag_management', changed_keys: 'removed_tag', changed_count: 1 })
  }

  async function setTagColor(tag: string, decoration: string): Promise<void> {
    tagColors.value = { ...tagColors.value, [tag]: decoration }
    if (snapshot.value) snapshot.value.tag_colors = tagColors.value
    await saveSnapshot()
  }

  async function setSortOption(option: SearchSortOption): Promise<void> {
    sortOption.value = option
    if (snapshot.value) await saveSnapshot()
  }

  async function setTagSortPreference(value: TagSortOption): Promise<void> {
    tagSortPreference.value = value
    if (snapshot.value) snapshot.value.tag_sort_preference = value
    await saveSnapshot()
  }

  async function renameFolderDisplayName(id: string, name: string): Promise<void> {
    try {
      await runLibraryCommand(() => call('rename_folder_display_name', { folderId: id, newName: name }))
      if (indexedFolders.value.some((f) => f.id === id)) {
        // The back end stores the trimmed name; keep the same.
        const displayName = name.trim()
        indexedFolders.value = indexedFolders.value.map((f) => (f.id === id ? { ...f, displayName } : f))
        if (snapshot.value) snapshot.value.indexed_folders = indexedFolders.value
        await saveSnapshot()
      }
    } catch (error) {
      fail('Failed to rename folder:', 'store_rename_folder_display_name', error)
    }
  }

  /** Takes the folder and every item inside it out of the library; the caller saves. */
  function removeFolder(id: string): void {
    const folder = indexedFolders.value.find((f) => f.id === id)
    if (!folder) return
    indexedFolders.value = indexedFolders.value.filter((f) => f.id !== id)
    if (snapshot.value) snapshot.value.indexed_folders = indexedFolders.value
    const p = folder.path
    const prefixes = p.endsWith('/') || p.endsWith('\\') ? [p] : [p + '/', p + '\\']
    setGifs(gifs.value.filter((g) => !prefixes.some((x) => g.filePath.startsWith(x))))
  }

  // ---- GIPHY browsing --------------------------------------------------------------
  const external = useExternalBrowsing({
    appSettings,
    runLibraryCommand,
    takeImported(item) {
      const exists = gifs.value.some((g) => g.id === item.id)
      setGifs(exists ? gifs.value.map((g) => (g.id === item.id ? item : g)) : [item, ...gifs.value])
    },
    saveSnapshot,
    services: () => services,
  })

  function selectGif(item: UiGifItem | null): void {
    selectedGifId.value = item ? item.id : null
  }

  function search(text: string): void {
    searchQuery.value = text
  }

  // ---- updates and providers ---------------------------------------------------------
  async function refreshUpdateAvailability(): Promise<void> {
    if (updateCheckRunning) return
    updateCheckRunning = true
    try {
      updateAvailable.value = (await call('check_for_updates'))?.version ?? null
    } catch (error) {
      console.error('Failed to check for updates:', error)
      updateAvailable.value = null
    } finally {
      updateCheckRunning = false
    }
  }

  async function runStartupUpdateCheck(): Promise<void> {
    if (updateCheckRunning) return
    updateCheckRunning = true
    let version: string | null
    try {
      version = (await call('check_for_updates'))?.version ?? null
      updateAvailable.value = version
    } catch (error) {
      console.error('Failed to check for updates on startup:', error)
      updateAvailable.value = null
      return
    } finally {
      updateCheckRunning = false
    }
    if (!version || appSettings.value.update_mode !== 'Automatic') return
    services.notify({
      type: 'success',
      title: translate('settings.notifications.updateFoundTitle'),
      message: translate('settings.notifications.updateFoundMessage', { version }),
      duration: 5000,
    })
    try {
      await call('install_update')
      services.notify({
        type: 'success',
        title: translate('settings.notifications.updateInstalledTitle'),
        message: translate('settings.notifications.updateInstalledMessage'),
        duration: 5000,
      })
    } catch (error) {
      console.error('Failed to install update automatically on startup:', error)
      services.notify({
        type: 'error',
        title: translate('settings.notifications.automaticUpdateFailedTitle'),
        message: error instanceof Error ? error.message : 'Failed to install update automatically',
        duration: 5000,
      })
    }
  }

  async function refreshExternalProviderStatus(): Promise<void> {
    try {
      externalProviderStatus.value = await call('get_external_provider_status')
    } catch (error) {
      console.error('Failed to load external provider status:', error)
      externalProviderStatus.value = []
    }
  }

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
    // GIPHY browsing: state and actions
    ...external,
    // getters
    viewMode,
    listViewVisibleColumnKeys,
    filteredGifs,
    selectedGif,
    allTags,
    // actions
    loadSnapshot,
    saveSnapshot,
    updateAppSettings,
    applyLaunchAtStartup,
    scanNewFolders,
    syncIndexIfNewGifs,
    indexUnindexedFiles,
    cancelIndexing,
    reindexAllFolders,
    reindexDerivedData,
    addAllIndexedStickers,
    copyToClipboard,
    copyMultipleToClipboard,
    deleteGif,
    deleteGifs,
    deleteDuplicateGifs,
    updateGifTags,
    updateTagsOfMany,
    setStickerFlag,
    setStickerFlagOfMany,
    removeTag,
    setTagColor,
    setSortOption,
    setTagSortPreference,
    renameFolderDisplayName,
    removeFolder,
    selectGif,
    search,
    refreshUpdateAvailability,
    runStartupUpdateCheck,
    refreshExternalProviderStatus,
    // the write road for screens, and the close request's save
    runLibraryCommand,
    saveForClose,
  }
})

/** The same store under its older name. */
export const useGifLibraryStore = useGifStore
