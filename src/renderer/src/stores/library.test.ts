import { describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { type GifLibrarySnapshot, setCommandTransport } from '@/api'
import { deferred, folderRecord, gifRecord, settle, uuidOf } from '@/testing/fakeBackend'
import { libraryRecord, useStoreHarness } from '@/testing/libraryStore'
import { WRITE_REFUSED, useGifStore } from './gif'
import { LIBRARY_FILE_CHANGED, LibraryFileChangedRefusal } from './services'

const h = useStoreHarness()

describe('loading', () => {
  it('converts the stored records and fills what the file leaves out', async () => {
    const { file_type: _t, indexed: _i, ...bare } = gifRecord(3)
    const store = await h.loadedStore(() =>
      libraryRecord({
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
    expect(h.lastSaved().gifs.map((g) => [g.file_type, g.indexed])).toEqual([
      ['gif', true],
      ['gif', true],
      ['webp', true],
    ])
    expect(h.lastSaved().gifs[0]).not.toHaveProperty('width')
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
    const store = await h.loadedStore(() => libraryRecord(over as Partial<GifLibrarySnapshot>))
    expect(store.viewMode).toBe(mode)
    for (const k of keys) expect(store.viewPreferences).toHaveProperty([k])
    expect(store.viewPreferences.__library_default.viewMode).toBe(libraryDefault)
    expect(store.viewPreferences.__tag_default.viewMode).toBe(libraryDefault)
    if ('Tag:x' in store.viewPreferences) expect(store.viewPreferences['Tag:x'].viewMode).toBe('grid')
  })

  it('a reload after "snapshot_updated" keeps the query the user typed', async () => {
    const store = await h.loadedStore()
    store.search('cat')
    h.be.emit('snapshot_updated', { reason: 'stickers_bulk_added' })
    await settle()
    expect(h.be.names()).toContain('load_snapshot')
    expect(store.searchQuery).toBe('cat')
  })

  it('merges settings over the current ones, keeping the skin tone when the reply has none', async () => {
    const store = useGifStore()
    store.appSettings = { ...store.appSettings, emoji_skin_tone: 'Dark' }
    h.backend(() => libraryRecord({ settings: { ...libraryRecord().settings, emoji_skin_tone: null as never } }))
    await store.loadSnapshot()
    expect(store.appSettings.emoji_skin_tone).toBe('Dark')
    expect(store.appSettings.update_mode).toBe('Automatic')
  })

  it('reads and keeps the media-type filter in local storage', async () => {
    h.storage.set('loop-keep-media-type-filter', 'webp')
    const store = await h.loadedStore()
    expect(store.mediaTypeFilter).toBe('webp')
    store.mediaTypeFilter = 'gif'
    await settle()
    expect(h.storage.get('loop-keep-media-type-filter')).toBe('gif')
    setActivePinia(createPinia())
    h.storage.set('loop-keep-media-type-filter', 'png')
    expect(useGifStore().mediaTypeFilter).toBe('all')
  })
})

describe('the save body', () => {
  it('holds the library in the snapshot document order (golden)', async () => {
    const store = await h.loadedStore(() =>
      libraryRecord({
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
      settings: libraryRecord().settings,
      tag_sort_preference: 'name',
    }
    expect(JSON.stringify(h.lastSaved(), null, 2)).toBe(JSON.stringify(golden, null, 2))
  })
})

describe('the write queue through the store', () => {
  it('a slow save and two edits give exactly two saves, the second with both edits', async () => {
    const store = await h.loadedStore()
    const first = deferred()
    let saves = 0
    h.be.on('save_snapshot', () => (++saves === 1 ? first.promise.then(() => null) : null))
    const a = store.setSortOption('NameAscending')
    await settle()
    const b = store.updateGifTags(uuidOf(1), ['dog'])
    const c = store.setTagColor('dog', 'emoji:🐶')
    await settle()
    expect(h.be.callsOf('save_snapshot')).toHaveLength(1)
    first.resolve(null)
    await Promise.all([a, b, c])
    const saved = h.be.callsOf('save_snapshot')
    expect(saved).toHaveLength(2)
    const body = saved[1].args.snapshot as GifLibrarySnapshot
    expect(body.gifs.find((g) => g.id === uuidOf(1))?.tags).toEqual(['dog'])
    expect(body.tag_colors.dog).toBe('emoji:🐶')
    expect(body.sort_preference).toBe('NameAscending')
  })

  it('library-changing commands wait for the save in flight, and saves after them wait for them', async () => {
    const store = await h.loadedStore()
    const slowSave = deferred()
    h.be.on('save_snapshot', () => slowSave.promise.then(() => null))
    const save = store.setSortOption('NameAscending')
    const rename = store.renameFolderDisplayName(uuidOf(1001), 'Clips')
    await settle()
    expect(h.be.names()).toEqual(['save_snapshot'])
    h.be.on('save_snapshot', () => null)
    slowSave.resolve(null)
    await Promise.all([save, rename])
    expect(h.be.names()).toEqual(['save_snapshot', 'rename_folder_display_name', 'save_snapshot'])
  })

  it('a large save, made as text in slices, is one whole save; an edit made meanwhile is saved after it', async () => {
    const store = await h.loadedStore(() => libraryRecord({ gifs: Array.from({ length: 3000 }, (_, i) => gifRecord(i + 1)) }))
    // The shell's way: the library travels as the text the page makes of it, a slice at a time.
    setCommandTransport()
    const texts: string[] = []
    let armed = false
    let second: Promise<void> | undefined
    let clock = 0
    vi.spyOn(performance, 'now').mockImplementation(() => {
      // The first look at the clock after the first edit's tags came back is its save's first slice.
      if (armed && !second) second = store.updateGifTags(uuidOf(2500), ['second'])
      return (clock += 50)
    })
    window.__LOOP_KEEP__ = {
      label: 'main',
      testFlags: {},
      invoke: async (cmd, args) => {
        armed = true
        return JSON.stringify(cmd === 'normalize_tags' ? (args as { tags: string[] }).tags : null)
      },
      invokeText: async (_cmd, text) => {
        texts.push(text)
        return 'null'
      },
      on: () => {},
      off: () => {},
    }
    try {
      await store.updateGifTags(uuidOf(10), ['first'])
      expect(second).toBeDefined()
      await second
      const saved = texts.map((t) => (JSON.parse(t) as { snapshot: GifLibrarySnapshot }).snapshot)
      const tagsOf = (body: GifLibrarySnapshot, k: number) => body.gifs.find((g) => g.id === uuidOf(k))?.tags
      expect(saved).toHaveLength(2)
      // Each save is the whole library as it stood when that save began.
      expect(saved.map((body) => body.gifs.length)).toEqual([3000, 3000])
      expect([tagsOf(saved[0], 10), tagsOf(saved[0], 2500)]).toEqual([['first'], []])
      expect([tagsOf(saved[1], 10), tagsOf(saved[1], 2500)]).toEqual([['first'], ['second']])
    } finally {
      delete window.__LOOP_KEEP__
    }
  })

  it('a bulk change applied in memory saves once', async () => {
    const store = await h.loadedStore(() => libraryRecord({ gifs: [gifRecord(1, { tags: ['Funny'] }), gifRecord(2, { tags: [' funny ', 'x'] })] }))
    await store.removeTag('funny')
    expect(h.be.callsOf('save_snapshot')).toHaveLength(1)
  })
})

describe('a first load that fails keeps the file on disk as it is', () => {
  async function failedStore() {
    h.backend()
    h.be.on('load_snapshot', () => Promise.reject('expected value at line 3 column 5'))
    const store = useGifStore()
    await store.loadSnapshot()
    h.be.calls.length = 0
    return store
  }

  it('shows a persistent error notice with the text', async () => {
    const store = await failedStore()
    expect(store.libraryStatus).toBe('failed')
    expect(store.libraryLoadError).toBe('expected value at line 3 column 5')
    expect(h.services.notify).toHaveBeenCalledWith(
      expect.objectContaining({ type: 'error', duration: 0, dismissible: true, message: expect.stringContaining('expected value at line 3 column 5') }),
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
    expect(h.be.calls).toEqual([])
    expect(h.services.report).toHaveBeenCalledTimes(1) // the load itself, not the refusals
  })

  it('a later load that succeeds lifts the state and the notice', async () => {
    const store = await failedStore()
    h.be.on('load_snapshot', () => libraryRecord())
    await store.loadSnapshot()
    expect(store.libraryStatus).toBe('ready')
    expect(h.services.dismiss).toHaveBeenCalledWith(7)
    await store.setSortOption('NameAscending')
    expect(h.be.callsOf('save_snapshot')).toHaveLength(1)
  })
})

describe('a reload that fails after a good load', () => {
  it('refuses every write, with the notice, until a load succeeds again', async () => {
    const store = await h.loadedStore(() => libraryRecord({ gifs: [gifRecord(1)] }))
    h.be.on('load_snapshot', () => Promise.reject('No such file or directory (os error 2)'))
    await store.loadSnapshot()
    // The library shown stays; the file behind it is not written.
    expect(store.gifs).toHaveLength(1)
    expect(h.services.notify).toHaveBeenCalledWith(
      expect.objectContaining({ type: 'error', duration: 0, message: expect.stringContaining('No such file or directory') }),
    )
    h.be.calls.length = 0
    await expect(store.setSortOption('NameAscending')).rejects.toBe(WRITE_REFUSED)
    await expect(store.runLibraryCommand(async () => 'ran')).rejects.toBe(WRITE_REFUSED)
    await store.saveForClose()
    expect(h.be.calls).toEqual([])
    // The import that replaces the library is the one write let through.
    await expect(store.runLibraryReplacement(async () => 'ran')).resolves.toBe('ran')

    h.be.on('load_snapshot', () => libraryRecord())
    await store.loadSnapshot()
    await store.setSortOption('NameAscending')
    expect(h.be.callsOf('save_snapshot')).toHaveLength(1)
  })
})

describe('a load still under way', () => {
  it('saves nothing until it has completed, then saves normally', async () => {
    h.backend()
    const slow = deferred<GifLibrarySnapshot>()
    h.be.on('load_snapshot', () => slow.promise)
    const store = useGifStore()
    const load = store.loadSnapshot()
    await settle()
    expect(store.libraryStatus).toBe('loading')
    await store.saveForClose()
    const early = store.setSortOption('UsageCountDescending')
    await settle()
    expect(h.be.callsOf('save_snapshot')).toHaveLength(0)
    slow.resolve(libraryRecord())
    await load
    await early
    expect(store.libraryStatus).toBe('ready')
    // The sort asked for during the load was set before the library arrived and is replaced by it.
    await store.setSortOption('NameAscending')
    expect(h.be.callsOf('save_snapshot').length).toBeGreaterThan(0)
    expect(h.lastSaved().sort_preference).toBe('NameAscending')
  })
})

describe('a library file changed outside Loop Keep', () => {
  const writeCommands = ['save_snapshot', 'save_snapshot_over_changed_file', 'keep_snapshot_beside', 'set_sticker_flag'] as const

  /** A loaded store whose next save is refused: the file changed since it was loaded. */
  async function heldStore() {
    const store = await h.loadedStore(() => libraryRecord({ gifs: [gifRecord(1)], sort_preference: 'DateAddedDescending' }))
    h.be.on('save_snapshot', () => Promise.reject(LIBRARY_FILE_CHANGED))
    await expect(store.setSortOption('NameAscending')).rejects.toBeInstanceOf(LibraryFileChangedRefusal)
    expect(store.libraryFileChanged).toBe(true)
    h.be.on('save_snapshot', () => null)
    h.be.calls.length = 0
    return store
  }
  const writes = () => h.be.calls.filter((c) => (writeCommands as readonly string[]).includes(c.name))

  it('holds every write back, keeps the edits in the page, and the close keeps them beside the file', async () => {
    const store = await heldStore()
    let ran = false
    const run = async () => {
      ran = true
    }
    await expect(store.setTagColor('a', 'b')).rejects.toBeInstanceOf(LibraryFileChangedRefusal)
    await expect(store.runLibraryCommand(run)).rejects.toBeInstanceOf(LibraryFileChangedRefusal)
    await expect(store.runLibraryReplacement(run)).rejects.toBeInstanceOf(LibraryFileChangedRefusal)
    expect(ran).toBe(false)
    expect(writes()).toEqual([])
    expect(store.sortOption).toBe('NameAscending')
    h.be.on('keep_snapshot_beside', () => '/data/gif-library-snapshot.json.unsaved-20240601T120000Z')
    await store.saveForClose()
    expect(writes().map((c) => [c.name, (c.args.snapshot as GifLibrarySnapshot).sort_preference])).toEqual([['keep_snapshot_beside', 'NameAscending']])
    // Neither the refusal nor a held write is a fault to report.
    expect(h.services.report).not.toHaveBeenCalled()
  })

  it.each([
    ['keeping this library', 'keep', [['save_snapshot_over_changed_file', 'NameAscending']], 'NameAscending'],
    ['loading the file', 'reload', [], 'DateAddedDescending'],
  ] as const)('%s ends the hold and writes work again', async (_, choice, written, sortAfter) => {
    const store = await heldStore()
    h.be.on('save_snapshot_over_changed_file', () => '/data/gif-library-snapshot.json.outside-20240601T120000Z')
    if (choice === 'keep') await expect(store.keepLibraryOverChangedFile()).resolves.toMatch(/\.outside-/)
    else await store.reloadChangedLibraryFile()
    expect(store.libraryFileChanged).toBe(false)
    expect(writes().map((c) => [c.name, (c.args.snapshot as GifLibrarySnapshot).sort_preference])).toEqual(written)
    expect(store.sortOption).toBe(sortAfter)
    h.be.calls.length = 0
    await store.setTagSortPreference('most-used')
    expect(h.be.callsOf('save_snapshot')).toHaveLength(1)
  })

  it('a keep that fails leaves the writes held back', async () => {
    const store = await heldStore()
    h.be.on('save_snapshot_over_changed_file', () => Promise.reject('No space left on device (os error 28)'))
    await expect(store.keepLibraryOverChangedFile()).rejects.toMatch(/No space left/)
    expect(store.libraryFileChanged).toBe(true)
    await expect(store.setTagColor('a', 'b')).rejects.toBeInstanceOf(LibraryFileChangedRefusal)
    expect(h.be.callsOf('save_snapshot')).toEqual([])
  })
})
