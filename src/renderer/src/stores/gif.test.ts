import { type Mock, afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { type CommandName, type GifLibrarySnapshot, commands } from '@/api'
import { problemsOf } from '@/api/schema'
import {
  type FakeBackend,
  deferred,
  fakeBackend,
  folderRecord,
  gifRecord,
  settle,
  uuidOf,
} from '@/testing/fakeBackend'
import { type GifStoreServices, WRITE_REFUSED, configureGifStoreServices, isGiphyRateLimitError, useGifStore } from './gif'

function snapshotRecord(over: Partial<GifLibrarySnapshot> = {}): GifLibrarySnapshot {
  return {
    version: 'V2',
    indexed_folders: [folderRecord(1)],
    gifs: [gifRecord(1, { tags: ['cat'] }), gifRecord(2, { tags: ['giphy'], has_transparency: true })],
    sort_preference: 'DateAddedDescending',
    autoplay_enabled: true,
    view_mode: 'grid',
    view_preferences: {},
    query: '',
    filter_mode: 'All',
    tag_colors: { cat: 'emoji:🐱' },
    settings: {
      autostart_enabled: false,
      disable_lazy_loading: false,
      search_shortcut: 'Ctrl+F',
      update_mode: 'Automatic',
      language: null,
      emoji_skin_tone: 'Light',
      hide_stickers_from_all: false,
      gif_hover_delay_ms: 0,
      giphy_api_key: null,
      duplicate_rules: {
        similar_file_name: false,
        same_frames: true,
        same_fps: false,
        same_dimensions: true,
        same_length: true,
        same_file_size: true,
        same_file_type: true,
      },
    },
    tag_sort_preference: 'name',
    ...over,
  }
}

// Plausible answers of every command the store uses.
// The stored library follows saves and deletions, as the real one does.
function backend(library: () => GifLibrarySnapshot = () => snapshotRecord()): FakeBackend {
  let stored: GifLibrarySnapshot | undefined
  const current = () => (stored ??= library())
  const drop = (ids: unknown[]) => {
    const s = current()
    stored = { ...s, gifs: s.gifs.filter((g) => !ids.includes(g.id)) }
  }
  return fakeBackend({
    load_snapshot: () => current(),
    save_snapshot: (a) => {
      stored = a.snapshot as GifLibrarySnapshot
      return null
    },
    get_app_settings: () => current().settings ?? snapshotRecord().settings,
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
    cancel_indexing: () => null,
    reindex_all_folders: () => current().gifs,
    reindex_gif_derived_data: () => current().gifs,
    add_all_indexed_stickers: () => 1,
    copy_to_clipboard: (a) => ({ ...(a.item as object), usage_count: 1 }),
    copy_multiple_to_clipboard: (a) => (a.items as object[]).map((g) => ({ ...g, usage_count: 1 })),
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
    import_external_gif: () => gifRecord(30, { file_path: '/data/imports/giphy_x.gif', tags: ['downloaded'] }),
  })
}

let be: FakeBackend
let services: {
  report: Mock<GifStoreServices['report']>
  track: Mock<GifStoreServices['track']>
  notify: Mock<GifStoreServices['notify']>
  dismiss: Mock<GifStoreServices['dismiss']>
}
let storage: Map<string, string>

beforeEach(() => {
  setActivePinia(createPinia())
  storage = new Map()
  services = {
    report: vi.fn<GifStoreServices['report']>(),
    track: vi.fn<GifStoreServices['track']>(),
    notify: vi.fn<GifStoreServices['notify']>(() => 7),
    dismiss: vi.fn<GifStoreServices['dismiss']>(),
  }
  configureGifStoreServices({
    ...services,
    sleep: () => Promise.resolve(),
    now: () => new Date('2024-06-01T12:00:00.000Z'),
    storage: () => ({ getItem: (k) => storage.get(k) ?? null, setItem: (k, v) => void storage.set(k, v) }),
  })
  vi.spyOn(console, 'error').mockImplementation(() => {})
  vi.spyOn(console, 'warn').mockImplementation(() => {})
})

afterEach(() => {
  be?.restore()
  configureGifStoreServices()
  vi.restoreAllMocks()
})

async function loadedStore(library?: () => GifLibrarySnapshot) {
  be = backend(library)
  const store = useGifStore()
  await store.loadSnapshot()
  be.calls.length = 0
  return store
}

const lastSaved = () => be.callsOf('save_snapshot').at(-1)!.args.snapshot as GifLibrarySnapshot

describe('actions send the back end exactly its command names and argument keys', () => {
  type Store = ReturnType<typeof useGifStore>
  const cases: Array<[string, (s: Store) => Promise<unknown> | unknown, Array<[CommandName, string[]]>, (s: Store) => void]> = [
    [
      'loadSnapshot',
      (s) => s.loadSnapshot(),
      [['load_snapshot', []], ['get_app_settings', []], ['get_external_provider_status', []]],
      () => {},
    ],
    ['saveSnapshot', (s) => s.saveSnapshot(), [['save_snapshot', ['snapshot']]], () => {}],
    ['updateAppSettings', (s) => s.updateAppSettings({ hide_stickers_from_all: true }), [['update_app_settings', ['settings']]], () => {}],
    [
      'scanNewFolders',
      (s) => s.scanNewFolders([{ id: uuidOf(1002), path: '/new', dateAdded: '2024-02-01T00:00:00Z', lastScan: null, error: null }]),
      [
        ['scan_new_folders', ['newFolders', 'existingItems']],
        ['update_folder_scan_timestamps', ['folderIds']],
        ['save_snapshot', ['snapshot']],
        ['index_unindexed_files', ['items']],
        ['save_snapshot', ['snapshot']],
      ],
      () => {},
    ],
    [
      'syncIndexIfNewGifs',
      (s) => s.syncIndexIfNewGifs(),
      [
        ['index_new_gifs_only', ['folders', 'existing_items', 'existingItems']],
        ['update_folder_scan_timestamps', ['folderIds']],
        ['save_snapshot', ['snapshot']],
      ],
      () => {},
    ],
    [
      'indexUnindexedFiles',
      (s) => s.indexUnindexedFiles(),
      [['index_unindexed_files', ['items']], ['save_snapshot', ['snapshot']]],
      () => be.on('load_snapshot', () => snapshotRecord({ gifs: [gifRecord(1, { indexed: false })] })),
    ],
    ['cancelIndexing', (s) => s.cancelIndexing(), [['cancel_indexing', []]], () => {}],
    ['reindexAllFolders', (s) => s.reindexAllFolders(), [['reindex_all_folders', []], ['save_snapshot', ['snapshot']]], () => {}],
    [
      'reindexDerivedData',
      (s) => s.reindexDerivedData({ previewImages: true, stickerSuggestions: false }),
      [['reindex_gif_derived_data', ['options']], ['save_snapshot', ['snapshot']]],
      () => {},
    ],
    ['addAllIndexedStickers', (s) => s.addAllIndexedStickers(), [['add_all_indexed_stickers', []], ['save_snapshot', ['snapshot']]], () => {}],
    ['copyToClipboard', (s) => s.copyToClipboard(s.gifs[0]), [['copy_to_clipboard', ['item']], ['save_snapshot', ['snapshot']]], () => {}],
    [
      'copyMultipleToClipboard',
      (s) => s.copyMultipleToClipboard([...s.gifs]),
      [['copy_multiple_to_clipboard', ['items']], ['save_snapshot', ['snapshot']]],
      () => {},
    ],
    [
      'deleteGif',
      (s) => s.deleteGif(s.gifs[0]),
      [['delete_gif', ['item']], ['load_snapshot', []], ['get_app_settings', []], ['get_external_provider_status', []]],
      () => {},
    ],
    ['deleteDuplicateGifs', (s) => s.deleteDuplicateGifs([uuidOf(2)]), [['delete_duplicate_gifs', ['ids']]], () => {}],
    ['updateGifTags', (s) => s.updateGifTags(uuidOf(1), ['Dog']), [['normalize_tags', ['tags']], ['save_snapshot', ['snapshot']]], () => {}],
    ['removeTag', (s) => s.removeTag('cat'), [['save_snapshot', ['snapshot']]], () => {}],
    ['setTagColor', (s) => s.setTagColor('cat', 'emoji:😺'), [['save_snapshot', ['snapshot']]], () => {}],
    ['setSortOption', (s) => s.setSortOption('NameAscending'), [['save_snapshot', ['snapshot']]], () => {}],
    ['setTagSortPreference', (s) => s.setTagSortPreference('recent'), [['save_snapshot', ['snapshot']]], () => {}],
    [
      'renameFolderDisplayName',
      (s) => s.renameFolderDisplayName(uuidOf(1001), 'Clips'),
      [['rename_folder_display_name', ['folderId', 'newName']], ['save_snapshot', ['snapshot']]],
      () => {},
    ],
    ['removeFolder', (s) => s.removeFolder(uuidOf(1001)), [], () => {}],
    ['selectGif', (s) => s.selectGif(s.gifs[0]), [], () => {}],
    ['search', (s) => s.search('cat'), [], () => {}],
    ['refreshUpdateAvailability', (s) => s.refreshUpdateAvailability(), [['check_for_updates', []]], () => {}],
    ['runStartupUpdateCheck', (s) => s.runStartupUpdateCheck(), [['check_for_updates', []], ['install_update', []]], () => {}],
    ['refreshExternalProviderStatus', (s) => s.refreshExternalProviderStatus(), [['get_external_provider_status', []]], () => {}],
    ['setExternalContentType', (s) => s.setExternalContentType('stickers'), [], () => {}],
    [
      'searchExternal',
      (s) => s.searchExternal('cat', { immediate: true }),
      [['search_external_provider', ['provider', 'query', 'limit', 'pageToken', 'contentType']]],
      () => {},
    ],
    ['loadExternalTrending', (s) => s.loadExternalTrending(), [['get_trending_gifs', ['provider', 'limit', 'pageToken', 'contentType']]], () => {}],
    [
      'loadMoreExternal',
      (s) => s.loadExternalTrending().then(() => s.loadMoreExternal()),
      [
        ['get_trending_gifs', ['provider', 'limit', 'pageToken', 'contentType']],
        ['get_trending_gifs', ['provider', 'limit', 'pageToken', 'contentType']],
      ],
      () => {},
    ],
    [
      'importExternal',
      (s) => s.importExternal({
          external_id: 'x',
          provider: 'giphy',
          title: 'X',
          gif_url: 'https://media.giphy.com/x.gif',
          preview_url: null,
          width: 480,
          height: 270,
          tags: [],
          source_url: null,
        }),
      [['import_external_gif', ['item', 'copyAfterImport', 'contentType']], ['save_snapshot', ['snapshot']]],
      () => {},
    ],
  ]

  it('covers all 31 actions', () => {
    expect(new Set(cases.map((c) => c[0])).size).toBe(31)
  })

  it.each(cases)('%s', async (_, act, expected, prepare) => {
    be = backend()
    prepare(useGifStore())
    const store = useGifStore()
    await store.loadSnapshot()
    be.calls.length = 0
    await act(store)
    await settle()
    expect(be.calls.map((c) => [c.name, Object.keys(c.args)])).toEqual(expected)
    // Keys and the records inside them as the back end reads them.
    for (const c of be.calls) {
      const spec = commands[c.name as CommandName]
      expect(problemsOf(spec.args, c.args), c.name).toEqual([])
    }
  })

  it('takes the settings, and the GIPHY key with them, from the settings command: the library reply leaves the key out', async () => {
    be = backend()
    be.on('get_app_settings', () => ({ ...snapshotRecord().settings, giphy_api_key: 'users-own-key' }))
    const store = useGifStore()
    await store.loadSnapshot()
    expect(be.names()).toEqual(['load_snapshot', 'get_app_settings', 'get_external_provider_status'])
    expect(store.appSettings.giphy_api_key).toBe('users-own-key')
  })

  it('keeps the settings of the library reply when the settings command fails', async () => {
    be = backend()
    be.on('get_app_settings', () => Promise.reject('settings unavailable'))
    const store = useGifStore()
    await store.loadSnapshot()
    expect(store.libraryStatus).toBe('ready')
    expect(store.appSettings.update_mode).toBe('Automatic')
  })
})

describe('failures: logged, reported and passed on as the table says', () => {
  type Store = ReturnType<typeof useGifStore>
  const cases: Array<[string, CommandName, (s: Store) => Promise<unknown>, string | null, string | null, 'resolves' | 'rejects']> = [
    ['loadSnapshot', 'load_snapshot', (s) => s.loadSnapshot(), 'Failed to load snapshot:', 'store_load_snapshot', 'resolves'],
    ['saveSnapshot', 'save_snapshot', (s) => s.saveSnapshot(), 'Failed to save snapshot:', 'store_save_snapshot', 'rejects'],
    ['updateAppSettings', 'update_app_settings', (s) => s.updateAppSettings({}), 'Failed to update app settings:', 'store_update_app_settings', 'resolves'],
    ['scanNewFolders', 'scan_new_folders', (s) => s.scanNewFolders([]), 'Failed to scan new folders:', 'store_scan_new_folders', 'rejects'],
    ['syncIndexIfNewGifs', 'index_new_gifs_only', (s) => s.syncIndexIfNewGifs(), 'Failed to sync index:', 'store_sync_index_if_new_gifs', 'rejects'],
    ['indexUnindexedFiles', 'index_unindexed_files', (s) => s.indexUnindexedFiles(), 'Failed to index unindexed files:', 'store_index_unindexed_files', 'rejects'],
    ['cancelIndexing', 'cancel_indexing', (s) => s.cancelIndexing(), 'Failed to cancel indexing:', 'store_cancel_indexing', 'resolves'],
    ['reindexAllFolders', 'reindex_all_folders', (s) => s.reindexAllFolders(), 'Failed to reindex all folders:', 'store_reindex_all_folders', 'rejects'],
    [
      'reindexDerivedData',
      'reindex_gif_derived_data',
      (s) => s.reindexDerivedData({ previewImages: false, stickerSuggestions: true }),
      'Failed to reindex derived data:',
      'store_reindex_derived_data',
      'rejects',
    ],
    ['addAllIndexedStickers', 'add_all_indexed_stickers', (s) => s.addAllIndexedStickers(), 'Failed to add all indexed stickers:', 'store_add_all_indexed_stickers', 'rejects'],
    ['copyToClipboard', 'copy_to_clipboard', (s) => s.copyToClipboard(s.gifs[0]), 'Failed to copy to clipboard:', 'store_copy_to_clipboard', 'rejects'],
    [
      'copyMultipleToClipboard',
      'copy_multiple_to_clipboard',
      (s) => s.copyMultipleToClipboard([...s.gifs]),
      'Failed to copy multiple items to clipboard:',
      'store_copy_multiple_to_clipboard',
      'rejects',
    ],
    ['deleteGif', 'delete_gif', (s) => s.deleteGif(s.gifs[0]), 'Failed to delete GIF:', 'store_delete_gif', 'rejects'],
    [
      'renameFolderDisplayName',
      'rename_folder_display_name',
      (s) => s.renameFolderDisplayName(uuidOf(1001), 'x'),
      'Failed to rename folder:',
      'store_rename_folder_display_name',
      'rejects',
    ],
    ['deleteDuplicateGifs', 'delete_duplicate_gifs', (s) => s.deleteDuplicateGifs([uuidOf(1)]), null, null, 'rejects'],
  ]

  it.each(cases)('%s', async (_, failing, act, prefix, source, outcome) => {
    // The first load succeeds (or, for the load itself, fails).
    const store = failing === 'load_snapshot' ? useGifStore() : await loadedStore()
    if (failing === 'load_snapshot') be = backend()
    if (failing === 'index_unindexed_files') store.gifs[0] = { ...store.gifs[0], indexed: false }
    be.on(failing, () => Promise.reject('boom'))
    vi.mocked(console.error).mockClear()
    services.report.mockClear()
    const run = act(store)
    if (outcome === 'rejects') await expect(run).rejects.toBe('boom')
    else await expect(run).resolves.toBeUndefined()
    const logged = vi.mocked(console.error).mock.calls
    if (prefix) expect(logged).toContainEqual([prefix, 'boom'])
    else expect(logged).toEqual([])
    expect(services.report.mock.calls).toEqual(source ? [[source, 'boom']] : [])
  })

  it('a save failing inside an action makes that action reject with the save error', async () => {
    const store = await loadedStore()
    be.on('save_snapshot', () => Promise.reject('disk full'))
    await expect(store.updateGifTags(uuidOf(1), ['dog'])).rejects.toBe('disk full')
    expect(services.report).toHaveBeenCalledWith('store_save_snapshot', 'disk full')
  })
})

describe('loading', () => {
  it('converts the stored records and fills what the file leaves out', async () => {
    const { file_type: _t, indexed: _i, ...bare } = gifRecord(3)
    const store = await loadedStore(() =>
      snapshotRecord({
        gifs: [gifRecord(1, { file_type: 'WEBP' }), bare as never, gifRecord(4, { file_type: 'webp', width: 5 })],
        sort_preference: 'Bogus' as never,
        tag_sort_preference: '' as never,
        query: 'stored query',
      }),
    )
    expect(store.gifs.map((g) => [g.fileType, g.indexed])).toEqual([
      ['gif', true],
      ['gif', true],
      ['webp', true],
    ])
    expect(store.gifs[2].width).toBe(5)
    expect(store.sortOption).toBe('DateAddedDescending')
    expect(store.tagSortPreference).toBe('name')
    expect(store.searchQuery).toBe('')
    expect(store.snapshot?.filter_mode).toBe('All')
    await store.saveSnapshot()
    expect(lastSaved().gifs.map((g) => [g.file_type, g.indexed])).toEqual([
      ['gif', true],
      ['gif', true],
      ['webp', true],
    ])
    expect(lastSaved().gifs[0]).not.toHaveProperty('width')
  })

  it.each([
    ['no view preferences, view_mode list', { view_mode: 'list', view_preferences: {} }, 'list', ['All', 'Recent', 'Favorites', 'Hidden', 'Stickers'], 'list'],
    ['no view preferences, grid', { view_mode: 'grid', view_preferences: {} }, 'grid', ['All', 'Recent', 'Favorites', 'Hidden', 'Stickers'], 'grid'],
    [
      'stored keys',
      { view_mode: 'list', view_preferences: { All: { view_mode: 'list', list_columns: ['name'] }, 'Tag:x': { view_mode: 'weird', list_columns: [] } } },
      'list',
      ['All', 'Tag:x'],
      'list',
    ],
  ] as const)('view preferences: %s', async (_, over, mode, keys, libraryDefault) => {
    const store = await loadedStore(() => snapshotRecord(over as Partial<GifLibrarySnapshot>))
    expect(store.viewMode).toBe(mode)
    for (const k of keys) expect(store.viewPreferences).toHaveProperty([k])
    expect(store.viewPreferences.__library_default.viewMode).toBe(libraryDefault)
    expect(store.viewPreferences.__tag_default.viewMode).toBe(libraryDefault)
    if ('Tag:x' in store.viewPreferences) expect(store.viewPreferences['Tag:x'].viewMode).toBe('grid')
  })

  it('a reload after "snapshot_updated" keeps the query the user typed', async () => {
    const store = await loadedStore()
    store.search('cat')
    be.emit('snapshot_updated', { reason: 'stickers_bulk_added' })
    await settle()
    expect(be.names()).toContain('load_snapshot')
    expect(store.searchQuery).toBe('cat')
  })

  it('merges settings over the current ones, keeping the skin tone when the reply has none', async () => {
    const store = useGifStore()
    store.appSettings = { ...store.appSettings, emoji_skin_tone: 'Dark' }
    be = backend(() => snapshotRecord({ settings: { ...snapshotRecord().settings, emoji_skin_tone: null as never } }))
    await store.loadSnapshot()
    expect(store.appSettings.emoji_skin_tone).toBe('Dark')
    expect(store.appSettings.update_mode).toBe('Automatic')
  })

  it('reads and keeps the media-type filter in local storage', async () => {
    storage.set('loop-keep-media-type-filter', 'webp')
    const store = await loadedStore()
    expect(store.mediaTypeFilter).toBe('webp')
    store.mediaTypeFilter = 'gif'
    await settle()
    expect(storage.get('loop-keep-media-type-filter')).toBe('gif')
    setActivePinia(createPinia())
    storage.set('loop-keep-media-type-filter', 'png')
    expect(useGifStore().mediaTypeFilter).toBe('all')
  })
})

describe('the save body', () => {
  it('holds the library in the snapshot document order (golden)', async () => {
    const store = await loadedStore(() =>
      snapshotRecord({
        gifs: [gifRecord(1, { tags: ['cat'], width: 320, height: 240, preview_path: '/p/1.png', has_transparency: false })],
        indexed_folders: [folderRecord(1, { display_name: 'Mine', last_scan: '2024-05-01T00:00:00Z' })],
        view_preferences: { All: { view_mode: 'list', list_columns: ['name', 'size'] } },
      }),
    )
    store.search('cat')
    await store.saveSnapshot()
    const golden = {
      version: 'V2',
      gifs: [
        {
          id: uuidOf(1),
          file_path: '/lib/clip1.gif',
          file_name: 'clip1.gif',
          file_size: 1001,
          date_added: '2024-01-01T10:00:00Z',
          title: 'clip1',
          tags: ['cat'],
          usage_count: 0,
          file_type: 'gif',
          width: 320,
          height: 240,
          preview_path: '/p/1.png',
          has_transparency: false,
          is_sticker: false,
          indexed: true,
        },
      ],
      indexed_folders: [
        { id: uuidOf(1001), path: '/lib', date_added: '2024-01-01T00:00:00Z', last_scan: '2024-05-01T00:00:00Z', error: null, display_name: 'Mine' },
      ],
      sort_preference: 'DateAddedDescending',
      autoplay_enabled: true,
      view_mode: 'list',
      view_preferences: {
        __library_default: { view_mode: 'grid', list_columns: [] },
        __tag_default: { view_mode: 'grid', list_columns: [] },
        __folder_default: { view_mode: 'grid', list_columns: [] },
        All: { view_mode: 'list', list_columns: ['name', 'size'] },
      },
      query: 'cat',
      filter_mode: 'All',
      tag_colors: { cat: 'emoji:🐱' },
      settings: snapshotRecord().settings,
      tag_sort_preference: 'name',
    }
    expect(JSON.stringify(lastSaved(), null, 2)).toBe(JSON.stringify(golden, null, 2))
  })
})

describe('the write queue through the store', () => {
  it('a slow save and two edits give exactly two saves, the second with both edits', async () => {
    const store = await loadedStore()
    const first = deferred()
    let saves = 0
    be.on('save_snapshot', () => (++saves === 1 ? first.promise.then(() => null) : null))
    const a = store.setSortOption('NameAscending')
    await settle()
    const b = store.updateGifTags(uuidOf(1), ['dog'])
    const c = store.setTagColor('dog', 'emoji:🐶')
    await settle()
    expect(be.callsOf('save_snapshot')).toHaveLength(1)
    first.resolve(null)
    await Promise.all([a, b, c])
    const saved = be.callsOf('save_snapshot')
    expect(saved).toHaveLength(2)
    const body = saved[1].args.snapshot as GifLibrarySnapshot
    expect(body.gifs.find((g) => g.id === uuidOf(1))?.tags).toEqual(['dog'])
    expect(body.tag_colors.dog).toBe('emoji:🐶')
    expect(body.sort_preference).toBe('NameAscending')
  })

  it('library-changing commands wait for the save in flight, and saves after them wait for them', async () => {
    const store = await loadedStore()
    const slowSave = deferred()
    be.on('save_snapshot', () => slowSave.promise.then(() => null))
    const save = store.setSortOption('NameAscending')
    const rename = store.renameFolderDisplayName(uuidOf(1001), 'Clips')
    await settle()
    expect(be.names()).toEqual(['save_snapshot'])
    be.on('save_snapshot', () => null)
    slowSave.resolve(null)
    await Promise.all([save, rename])
    expect(be.names()).toEqual(['save_snapshot', 'rename_folder_display_name', 'save_snapshot'])
  })

  it('a bulk change applied in memory saves once', async () => {
    const store = await loadedStore(() => snapshotRecord({ gifs: [gifRecord(1, { tags: ['Funny'] }), gifRecord(2, { tags: [' funny ', 'x'] })] }))
    await store.removeTag('funny')
    expect(be.callsOf('save_snapshot')).toHaveLength(1)
  })
})

describe('a first load that fails keeps the file on disk as it is', () => {
  async function failedStore() {
    be = backend()
    be.on('load_snapshot', () => Promise.reject('expected value at line 3 column 5'))
    const store = useGifStore()
    await store.loadSnapshot()
    be.calls.length = 0
    return store
  }

  it('shows a persistent error notice with the text', async () => {
    const store = await failedStore()
    expect(store.libraryStatus).toBe('failed')
    expect(store.libraryLoadError).toBe('expected value at line 3 column 5')
    expect(services.notify).toHaveBeenCalledWith(
      expect.objectContaining({ type: 'error', duration: 0, dismissible: false, message: expect.stringContaining('expected value at line 3 column 5') }),
    )
    expect(store.gifs).toEqual([])
  })

  it('refuses every save and library command, and the close saves nothing', async () => {
    const store = await failedStore()
    await expect(store.setSortOption('NameAscending')).rejects.toBe(WRITE_REFUSED)
    await expect(store.setTagColor('a', 'b')).rejects.toBe(WRITE_REFUSED)
    await store.updateAppSettings({ language: 'sv' })
    await expect(store.addAllIndexedStickers()).rejects.toBe(WRITE_REFUSED)
    await store.saveForClose()
    store.viewMode = 'list'
    await settle()
    expect(be.calls).toEqual([])
    expect(services.report).toHaveBeenCalledTimes(1) // the load itself, not the refusals
  })

  it('a later load that succeeds lifts the state and the notice', async () => {
    const store = await failedStore()
    be.on('load_snapshot', () => snapshotRecord())
    await store.loadSnapshot()
    expect(store.libraryStatus).toBe('ready')
    expect(services.dismiss).toHaveBeenCalledWith(7)
    await store.setSortOption('NameAscending')
    expect(be.callsOf('save_snapshot')).toHaveLength(1)
  })
})

describe('a load still under way', () => {
  it('saves nothing until it has completed, then saves normally', async () => {
    be = backend()
    const slow = deferred<GifLibrarySnapshot>()
    be.on('load_snapshot', () => slow.promise)
    const store = useGifStore()
    const load = store.loadSnapshot()
    await settle()
    expect(store.libraryStatus).toBe('loading')
    await store.saveForClose()
    const early = store.setSortOption('UsageCountDescending')
    await settle()
    expect(be.callsOf('save_snapshot')).toHaveLength(0)
    slow.resolve(snapshotRecord())
    await load
    await early
    expect(store.libraryStatus).toBe('ready')
    // The sort asked for during the load was set before the library arrived and is replaced by it.
    await store.setSortOption('NameAscending')
    expect(be.callsOf('save_snapshot').length).toBeGreaterThan(0)
    expect(lastSaved().sort_preference).toBe('NameAscending')
  })
})

describe('indexing replies are merged by id into the library as it is', () => {
  it('keeps edits and deletions made during a long pass, takes the new details and the new items', async () => {
    const store = await loadedStore(() =>
      snapshotRecord({ gifs: [gifRecord(1, { indexed: false }), gifRecord(2, { indexed: false }), gifRecord(3)] }),
    )
    const pass = deferred<unknown>()
    be.on('index_unindexed_files', (a) =>
      pass.promise.then(() => [
        ...(a.items as object[]).map((g) => ({ ...g, indexed: true, width: 64 })),
        gifRecord(5, { file_path: '/lib/found.gif' }),
      ]),
    )
    const indexing = store.indexUnindexedFiles()
    await settle()
    expect(store.isIndexing).toBe(true)
    await store.updateGifTags(uuidOf(1), ['kept'])
    await store.deleteGif(store.gifs.find((g) => g.id === uuidOf(2))!)
    await store.copyToClipboard(store.gifs.find((g) => g.id === uuidOf(3))!)
    pass.resolve(null)
    await indexing
    const byId = Object.fromEntries(store.gifs.map((g) => [g.id, g]))
    expect(Object.keys(byId).sort()).toEqual([uuidOf(1), uuidOf(3), uuidOf(5)])
    expect(byId[uuidOf(1)]).toMatchObject({ tags: ['kept'], indexed: true, width: 64 })
    expect(byId[uuidOf(3)]).toMatchObject({ usageCount: 1, width: 64 })
    const saved = lastSaved()
    expect(saved.gifs.map((g) => g.id).sort()).toEqual([uuidOf(1), uuidOf(3), uuidOf(5)])
  })

  it('a deleted item is left out of saves from the moment the back end removed it', async () => {
    const store = await loadedStore()
    const settleDelay = deferred<void>()
    configureGifStoreServices({ ...services, sleep: () => settleDelay.promise })
    const deleting = store.deleteGif(store.gifs[0])
    await settle()
    expect(store.deletingGifIds.has(uuidOf(1))).toBe(true)
    await store.setSortOption('NameAscending')
    expect(lastSaved().gifs.map((g) => g.id)).toEqual([uuidOf(2)])
    settleDelay.resolve()
    await deleting
    expect(store.gifs.map((g) => g.id)).toEqual([uuidOf(2)])
    expect(store.deletingGifIds.size).toBe(0)
  })
})

describe('edits', () => {
  it('keeps the item’s download tags and drops those of the new list before normalising', async () => {
    const store = await loadedStore()
    await store.updateGifTags(uuidOf(2), ['funny', 'downloaded'])
    expect(be.callsOf('normalize_tags')[0].args.tags).toEqual(['funny', 'giphy'])
    expect(store.gifs.find((g) => g.id === uuidOf(2))?.tags).toEqual(['funny', 'giphy'])
  })

  it('uses the tags unnormalised when normalising fails', async () => {
    const store = await loadedStore()
    be.on('normalize_tags', () => Promise.reject('tag agent gone'))
    await store.updateGifTags(uuidOf(1), ['Dog '])
    expect(store.gifs[0].tags).toEqual(['Dog '])
    expect(services.report).toHaveBeenCalledWith('store_normalize_tags', 'tag agent gone')
  })

  it('removeTag never removes a special tag and removes every spelling of a user tag', async () => {
    const store = await loadedStore(() =>
      snapshotRecord({ gifs: [gifRecord(1, { tags: ['funny', 'FUNNY', ' Funny ', 'favorite'] }), gifRecord(2, { tags: ['funnybone'] })], tag_colors: { Funny: 'x', other: 'y' } }),
    )
    await store.removeTag(' Favorite ')
    expect(be.calls).toEqual([])
    await store.removeTag('Funny')
    expect(store.gifs.map((g) => g.tags)).toEqual([['favorite'], ['funnybone']])
    expect(store.tagColors).toEqual({ other: 'y' })
    expect(services.track).toHaveBeenCalledWith('settings_updated', { source: 'tag_management', changed_keys: 'removed_tag', changed_count: 1 })
  })

  it('removeFolder takes the items inside the folder only, by whole path components', async () => {
    const store = await loadedStore(() =>
      snapshotRecord({
        indexed_folders: [folderRecord(1, { path: 'C:\\GIFs' })],
        gifs: [
          gifRecord(1, { file_path: 'C:\\GIFs\\a.gif' }),
          gifRecord(2, { file_path: 'C:\\GIFs\\sub\\b.gif' }),
          gifRecord(3, { file_path: 'C:\\GIFs2\\c.gif' }),
          gifRecord(4, { file_path: 'C:\\GIFs/d.gif' }),
        ],
      }),
    )
    store.removeFolder(uuidOf(1001))
    expect(store.gifs.map((g) => g.filePath)).toEqual(['C:\\GIFs2\\c.gif'])
    expect(store.indexedFolders).toEqual([])
  })

  it('clears the selection when the selected item leaves the filtered list', async () => {
    const store = await loadedStore()
    store.selectGif(store.gifs[0])
    expect(store.selectedGif?.id).toBe(uuidOf(1))
    store.search('clip2')
    await settle()
    expect(store.selectedGifId).toBeNull()
  })
})

describe('indexing guards and edge cases', () => {
  it('a second indexing action while one runs returns at once and invokes nothing', async () => {
    const store = await loadedStore(() => snapshotRecord({ gifs: [gifRecord(1, { indexed: false })] }))
    const hold = deferred<unknown>()
    be.on('index_unindexed_files', () => hold.promise)
    const first = store.indexUnindexedFiles()
    await settle()
    await expect(store.syncIndexIfNewGifs()).resolves.toBe(0)
    expect(be.names()).toEqual(['index_unindexed_files'])
    hold.resolve([gifRecord(1)])
    await first
  })

  it('follows progress events while a pass runs', async () => {
    const store = await loadedStore(() => snapshotRecord({ gifs: [gifRecord(1, { indexed: false })] }))
    const hold = deferred<unknown>()
    be.on('index_unindexed_files', () => hold.promise)
    const run = store.indexUnindexedFiles()
    await settle()
    be.emit('indexing_progress', { current_count: 1, total_count: 4, current_folder: '', current_file: '/lib/a.gif' })
    expect(store.indexingProgress).toEqual({ currentCount: 1, totalCount: 4, currentFolder: '', currentFile: '/lib/a.gif' })
    hold.resolve([gifRecord(1)])
    await run
    expect(be.listenerCount('indexing_progress')).toBe(0)
  })

  it('marks the derived-data pass, which cannot be cancelled, while it runs', async () => {
    const store = await loadedStore()
    const hold = deferred<unknown>()
    be.on('reindex_gif_derived_data', () => hold.promise)
    const run = store.reindexDerivedData({ previewImages: true, stickerSuggestions: false })
    await settle()
    expect([store.isIndexing, store.derivedPassRunning]).toEqual([true, true])
    hold.resolve(snapshotRecord().gifs)
    await run
    expect([store.isIndexing, store.derivedPassRunning]).toEqual([false, false])
    be.on('reindex_gif_derived_data', () => Promise.reject('Failed to save snapshot: disk full'))
    await expect(store.reindexDerivedData({ previewImages: true, stickerSuggestions: false })).rejects.toBe('Failed to save snapshot: disk full')
    expect(store.derivedPassRunning).toBe(false)
  })

  it('a scan whose indexing was cancelled says how many it indexed, not that it is complete', async () => {
    const store = await loadedStore()
    be.on('scan_new_folders', (a) => {
      const added = [1, 2, 3].map((n) => gifRecord(20 + n, { file_path: `/new/${n}.gif`, indexed: false }))
      return { items: [...(a.existingItems as unknown[]), ...added], changes: { added, removed: [], moved: [], updated: [] } }
    })
    // The pass stopped after the first new item.
    be.on('index_unindexed_files', (a) =>
      (a.items as { id: string; indexed: boolean }[]).map((g) => (g.id === uuidOf(21) ? { ...g, indexed: true } : g)),
    )
    await store.scanNewFolders([{ id: uuidOf(500), path: '/new', dateAdded: '2024-01-01T00:00:00Z', lastScan: null, error: null }])
    const titles = services.notify.mock.calls.map(([n]) => `${n.title}: ${n.message}`)
    expect(titles).toContain('Indexing stopped: Indexed 1 of 3 GIFs; the rest are indexed at the next start')
    expect(titles.some((t) => t.startsWith('Indexing complete'))).toBe(false)
  })

  it('reindexAllFolders indexes what the rescan left unindexed before it ends, in the same pass', async () => {
    const store = await loadedStore()
    const indexingDuring: boolean[] = []
    be.on('reindex_all_folders', () => [gifRecord(1, { tags: ['cat'] }), gifRecord(3, { file_path: '/lib/late.gif', indexed: false })])
    be.on('index_unindexed_files', (a) => {
      indexingDuring.push(store.isIndexing)
      return (a.items as { indexed: boolean }[]).map((g) => ({ ...g, indexed: true, width: 10 }))
    })
    await store.reindexAllFolders()
    expect(be.names()).toEqual(['reindex_all_folders', 'save_snapshot', 'index_unindexed_files', 'save_snapshot'])
    expect(indexingDuring).toEqual([true])
    expect(store.isIndexing).toBe(false)
    expect(store.gifs.every((g) => g.indexed)).toBe(true)
    expect(lastSaved().gifs.find((g) => g.file_path === '/lib/late.gif')?.indexed).toBe(true)
    expect(store.gifs.find((g) => g.id === uuidOf(1))?.tags).toEqual(['cat'])
  })

  it('reindexAllFolders without folders rejects before anything else', async () => {
    const store = await loadedStore(() => snapshotRecord({ indexed_folders: [] }))
    await expect(store.reindexAllFolders()).rejects.toThrow('No folders to reindex')
    expect(be.calls).toEqual([])
  })

  it('runStartupUpdateCheck in Manual mode only records the available version', async () => {
    const store = await loadedStore(() => snapshotRecord({ settings: { ...snapshotRecord().settings, update_mode: 'Manual' } }))
    await store.runStartupUpdateCheck()
    expect(store.updateAvailable).toBe('2.0.0')
    expect(be.names()).toEqual(['check_for_updates'])
    expect(services.notify).not.toHaveBeenCalled()
  })

  it('a missing update command fails quietly', async () => {
    const store = await loadedStore()
    be.on('check_for_updates', () => Promise.reject('Command check_for_updates not found'))
    await expect(store.runStartupUpdateCheck()).resolves.toBeUndefined()
    expect(store.updateAvailable).toBeNull()
    expect(services.notify).not.toHaveBeenCalled()
  })
})

describe('isGiphyRateLimitError', () => {
  it.each([
    ['Giphy API error (429 Too Many Requests): slow down', true],
    ['giphy api error (429): x', true],
    [new Error('Giphy API error (429)'), true],
    ['Giphy API error (403 Forbidden): no', false],
    ['Giphy API error (4290)', false],
  ])('%s → %s', (error, expected) => {
    expect(isGiphyRateLimitError(error)).toBe(expected)
  })
})
