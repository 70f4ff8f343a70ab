// The store's face: every action sends the back end exactly its commands and
// keys, and fails as the failure table says.
import { describe, expect, it, vi } from 'vitest'
import { type CommandName, commands } from '@/api'
import { problemsOf } from '@/api/schema'
import { gifRecord, settle, uuidOf } from '@/testing/fakeBackend'
import { type GifStore, libraryRecord, useStoreHarness } from '@/testing/libraryStore'
import { isGiphyRateLimitError, useGifStore } from './gif'

const h = useStoreHarness()

describe('actions send the back end exactly its command names and argument keys', () => {
  const cases: Array<[string, (s: GifStore) => Promise<unknown> | unknown, Array<[CommandName, string[]]>, (s: GifStore) => void]> = [
    [
      'loadSnapshot',
      (s) => s.loadSnapshot(),
      [['load_snapshot', []], ['get_app_settings', []]],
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
        ['index_new_gifs_only', ['folders', 'existingItems']],
        ['update_folder_scan_timestamps', ['folderIds']],
        ['save_snapshot', ['snapshot']],
      ],
      () => {},
    ],
    [
      'indexUnindexedFiles',
      (s) => s.indexUnindexedFiles(),
      [['index_unindexed_files', ['items']], ['save_snapshot', ['snapshot']]],
      () => h.be.on('load_snapshot', () => libraryRecord({ gifs: [gifRecord(1, { indexed: false })] })),
    ],
    ['cancelIndexing', (s) => s.cancelIndexing(), [['cancel_indexing', []]], () => {}],
    ['reindexAllFolders', (s) => s.reindexAllFolders(), [['reindex_all_folders', []], ['get_indexed_folders', []], ['save_snapshot', ['snapshot']]], () => {}],
    [
      'reindexDerivedData',
      (s) => s.reindexDerivedData({ previewImages: true, stickerSuggestions: false }),
      [['reindex_gif_derived_data', ['options']], ['save_snapshot', ['snapshot']]],
      () => {},
    ],
    ['addAllIndexedStickers', (s) => s.addAllIndexedStickers(), [['add_all_indexed_stickers', []], ['save_snapshot', ['snapshot']]], () => {}],
    // Right after a load the back end holds the whole library: its save is the only one.
    ['copyToClipboard', (s) => s.copyToClipboard(s.gifs[0]), [['copy_to_clipboard', ['item']]], () => {}],
    ['copyMultipleToClipboard', (s) => s.copyMultipleToClipboard([...s.gifs]), [['copy_multiple_to_clipboard', ['items']]], () => {}],
    [
      'deleteGif',
      (s) => s.deleteGif(s.gifs[0]),
      [['delete_gif', ['item']], ['load_snapshot', []], ['get_app_settings', []]],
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
      [['download_external_gif', ['item']], ['import_external_gif', ['item', 'copyAfterImport', 'contentType', 'downloaded']], ['save_snapshot', ['snapshot']]],
      () => {},
    ],
  ]

  it('covers all 31 actions', () => {
    expect(new Set(cases.map((c) => c[0])).size).toBe(31)
  })

  it.each(cases)('%s', async (_, act, expected, prepare) => {
    h.backend()
    prepare(useGifStore())
    const store = useGifStore()
    await store.loadSnapshot()
    h.be.calls.length = 0
    await act(store)
    await settle()
    expect(h.be.calls.map((c) => [c.name, Object.keys(c.args)])).toEqual(expected)
    // Keys and the records inside them as the back end reads them.
    for (const c of h.be.calls) {
      const spec = commands[c.name as CommandName]
      expect(problemsOf(spec.args, c.args), c.name).toEqual([])
    }
  })

  it('takes the settings, and the GIPHY key with them, from the settings command: the library reply leaves the key out', async () => {
    h.backend()
    h.be.on('get_app_settings', () => ({ ...libraryRecord().settings, giphy_api_key: 'users-own-key' }))
    const store = useGifStore()
    await store.loadSnapshot()
    expect(h.be.names()).toEqual(['load_snapshot', 'get_app_settings'])
    expect(store.appSettings.giphy_api_key).toBe('users-own-key')
  })

  it('keeps the settings of the library reply when the settings command fails', async () => {
    h.backend()
    h.be.on('get_app_settings', () => Promise.reject('settings unavailable'))
    const store = useGifStore()
    await store.loadSnapshot()
    expect(store.libraryStatus).toBe('ready')
    expect(store.appSettings.update_mode).toBe('Automatic')
  })
})

describe('failures: logged, reported and passed on as the table says', () => {
  const cases: Array<[string, CommandName, (s: GifStore) => Promise<unknown>, string | null, string | null, 'resolves' | 'rejects']> = [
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
    const store = failing === 'load_snapshot' ? useGifStore() : await h.loadedStore()
    if (failing === 'load_snapshot') h.backend()
    if (failing === 'index_unindexed_files') store.gifs[0] = { ...store.gifs[0], indexed: false }
    h.be.on(failing, () => Promise.reject('boom'))
    vi.mocked(console.error).mockClear()
    h.services.report.mockClear()
    const run = act(store)
    if (outcome === 'rejects') await expect(run).rejects.toBe('boom')
    else await expect(run).resolves.toBeUndefined()
    const logged = vi.mocked(console.error).mock.calls
    if (prefix) expect(logged).toContainEqual([prefix, 'boom'])
    else expect(logged).toEqual([])
    expect(h.services.report.mock.calls).toEqual(source ? [[source, 'boom']] : [])
  })

  it('a save failing inside an action makes that action reject with the save error', async () => {
    const store = await h.loadedStore()
    h.be.on('save_snapshot', () => Promise.reject('disk full'))
    await expect(store.updateGifTags(uuidOf(1), ['dog'])).rejects.toBe('disk full')
    expect(h.services.report).toHaveBeenCalledWith('store_save_snapshot', 'disk full')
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
