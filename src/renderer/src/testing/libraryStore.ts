// Test support for the library's stores: a stored library, a back end that
// answers every command the stores use, and the hooks that give each test a
// fresh page (stores, services, local storage, console).
import { type Mock, afterEach, beforeEach, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import type { CommandName, GifItem, GifLibrarySnapshot } from '@/api'
import { type GifStoreServices, configureGifStoreServices, useGifStore } from '@/stores/gif'
import { type FakeBackend, fakeBackend, folderRecord, gifRecord, settingsRecord, snapshotRecord } from './fakeBackend'

/** The stored library of the store tests: one folder, a tagged item and a downloaded sticker. */
export function libraryRecord(over: Partial<GifLibrarySnapshot> = {}): GifLibrarySnapshot {
  return snapshotRecord({
    indexed_folders: [folderRecord(1)],
    gifs: [gifRecord(1, { tags: ['cat'] }), gifRecord(2, { tags: ['giphy'], has_transparency: true })],
    tag_colors: { cat: 'emoji:🐱' },
    settings: settingsRecord({ update_mode: 'Automatic' }),
    ...over,
  })
}

/** The commands that write the library file on the back end (each at most once a call). */
export const LIBRARY_FILE_WRITES: readonly CommandName[] = [
  'save_snapshot',
  'mark_as_sticker',
  'unmark_as_sticker',
  'delete_gif',
  'delete_duplicate_gifs',
  'copy_to_clipboard',
  'copy_multiple_to_clipboard',
]

/** The calls that wrote the library file, by name, in order. */
export function fileWrites(be: FakeBackend): string[] {
  return be.names().filter((n) => (LIBRARY_FILE_WRITES as readonly string[]).includes(n))
}

/** The fake back end of the store tests, with the library it holds. */
export interface LibraryBackend extends FakeBackend {
  /** The library as the back end holds it (and would write it). */
  stored(): GifLibrarySnapshot
}

// Plausible answers of every command the store uses.
// The stored library follows saves, deletions and clipboard counts, as the real one does.
export function libraryBackend(library: () => GifLibrarySnapshot = () => libraryRecord()): LibraryBackend {
  let stored: GifLibrarySnapshot | undefined
  const current = () => (stored ??= library())
  const drop = (ids: unknown[]) => {
    const s = current()
    stored = { ...s, gifs: s.gifs.filter((g) => !ids.includes(g.id)) }
  }
  // The copy commands count the use on the item sent and store that count.
  const counted = (item: GifItem) => {
    const next = { ...item, usage_count: item.usage_count + 1 }
    const s = current()
    stored = { ...s, gifs: s.gifs.map((g) => (g.id === next.id ? { ...g, usage_count: next.usage_count } : g)) }
    return next
  }
  const be = fakeBackend({
    load_snapshot: () => current(),
    save_snapshot: (a) => {
      stored = a.snapshot as GifLibrarySnapshot
      return null
    },
    get_app_settings: () => current().settings ?? libraryRecord().settings,
    get_indexed_folders: () => current().indexed_folders,
    get_external_provider_status: () => [{ name: 'giphy', configured: false, requires_auth: true }],
    update_app_settings: () => null,
    scan_new_folders: (a) => {
      const added = [gifRecord(9, { file_path: '/new/n.gif', indexed: false })]
      return { items: [...(a.existingItems as unknown[]), ...added], changes: { added, removed: [], moved: [], updated: [] } }
    },
    index_new_gifs_only: (a) => {
      const added = [gifRecord(8, { file_path: '/lib/new.gif' })]
      return { items: [...(a.existingItems as unknown[]), ...added], changes: { added, removed: [], moved: [], updated: [] } }
    },
    index_unindexed_files: (a) => (a.items as { indexed: boolean }[]).map((g) => ({ ...g, indexed: true, width: 10 })),
    update_folder_scan_timestamps: () => null,
    check_new_folder: () => null,
    cancel_indexing: () => null,
    reindex_all_folders: () => current().gifs,
    reindex_gif_derived_data: () => current().gifs,
    add_all_indexed_stickers: () => 1,
    copy_to_clipboard: (a) => counted(a.item as GifItem),
    copy_multiple_to_clipboard: (a) => (a.items as GifItem[]).map(counted),
    delete_gif: (a) => {
      drop([(a.item as { id: string }).id])
      return null
    },
    delete_duplicate_gifs: (a) => {
      drop(a.ids as string[])
      return { deleted_ids: a.ids, failures: [] }
    },
    normalize_tags: (a) => (a.tags as string[]).map((t) => t.trim().toLowerCase()),
    rename_folder_display_name: () => null,
    check_for_updates: () => ({ version: '2.0.0', releaseNotes: null }),
    install_update: () => null,
    search_external_provider: (a) => ({ items: [], query: a.query, provider: 'giphy', next_page_token: '25' }),
    get_trending_gifs: () => ({ items: [], query: 'trending', provider: 'giphy', next_page_token: '25' }),
    download_external_gif: () => null,
    cancel_external_download: () => false,
    import_external_gif: () => gifRecord(30, { file_path: '/data/imports/giphy_x.gif', tags: ['downloaded'] }),
  })
  return Object.assign(be, { stored: current })
}

export type GifStore = ReturnType<typeof useGifStore>

export interface StoreHarness {
  /** The back end of the running test (set by `backend` and `loadedStore`). */
  be: LibraryBackend
  services: {
    report: Mock<GifStoreServices['report']>
    track: Mock<GifStoreServices['track']>
    notify: Mock<GifStoreServices['notify']>
    dismiss: Mock<GifStoreServices['dismiss']>
  }
  /** The page's local storage. */
  storage: Map<string, string>
  /** A new back end for the test, serving `library`. */
  backend(library?: () => GifLibrarySnapshot): LibraryBackend
  /** The store with the library loaded, and the calls of the load forgotten. */
  loadedStore(library?: () => GifLibrarySnapshot): Promise<GifStore>
  /** The snapshot the last save sent. */
  lastSaved(): GifLibrarySnapshot
}

/** Registers the hooks of a store test file; their state is read through the returned object. */
export function useStoreHarness(): StoreHarness {
  const h = {
    backend(library) {
      h.be = libraryBackend(library)
      return h.be
    },
    async loadedStore(library) {
      h.backend(library)
      const store = useGifStore()
      await store.loadSnapshot()
      h.be.calls.length = 0
      return store
    },
    lastSaved: () => h.be.callsOf('save_snapshot').at(-1)!.args.snapshot as GifLibrarySnapshot,
  } as StoreHarness

  beforeEach(() => {
    setActivePinia(createPinia())
    h.storage = new Map()
    h.services = {
      report: vi.fn<GifStoreServices['report']>(),
      track: vi.fn<GifStoreServices['track']>(),
      notify: vi.fn<GifStoreServices['notify']>(() => 7),
      dismiss: vi.fn<GifStoreServices['dismiss']>(),
    }
    configureGifStoreServices({
      ...h.services,
      sleep: () => Promise.resolve(),
      now: () => new Date('2024-06-01T12:00:00.000Z'),
      storage: () => ({ getItem: (k) => h.storage.get(k) ?? null, setItem: (k, v) => void h.storage.set(k, v) }),
    })
    vi.spyOn(console, 'error').mockImplementation(() => {})
    vi.spyOn(console, 'warn').mockImplementation(() => {})
  })

  afterEach(() => {
    h.be?.restore()
    configureGifStoreServices()
    vi.restoreAllMocks()
  })
  return h
}
