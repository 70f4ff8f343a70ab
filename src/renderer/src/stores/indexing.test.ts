import { describe, expect, it } from 'vitest'
import type { GifItem } from '@/api'
import { deferred, folderRecord, gifRecord, settle, uuidOf } from '@/testing/fakeBackend'
import { libraryRecord, useStoreHarness } from '@/testing/libraryStore'

const h = useStoreHarness()

describe('indexing replies are merged by id into the library as it is', () => {
  it('keeps edits and deletions made during a long pass, takes the new details and the new items', async () => {
    const store = await h.loadedStore(() =>
      libraryRecord({ gifs: [gifRecord(1, { indexed: false }), gifRecord(2, { indexed: false }), gifRecord(3)] }),
    )
    const pass = deferred<unknown>()
    h.be.on('index_unindexed_files', (a) =>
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
    const saved = h.lastSaved()
    expect(saved.gifs.map((g) => g.id).sort()).toEqual([uuidOf(1), uuidOf(3), uuidOf(5)])
  })

})

describe('indexing guards and edge cases', () => {
  it('a second indexing action while one runs returns at once and invokes nothing', async () => {
    const store = await h.loadedStore(() => libraryRecord({ gifs: [gifRecord(1, { indexed: false })] }))
    const hold = deferred<unknown>()
    h.be.on('index_unindexed_files', () => hold.promise)
    const first = store.indexUnindexedFiles()
    await settle()
    await expect(store.syncIndexIfNewGifs()).resolves.toBe(0)
    expect(h.be.names()).toEqual(['index_unindexed_files'])
    hold.resolve([gifRecord(1)])
    await first
  })

  it('follows progress events while a pass runs', async () => {
    const store = await h.loadedStore(() => libraryRecord({ gifs: [gifRecord(1, { indexed: false })] }))
    const hold = deferred<unknown>()
    h.be.on('index_unindexed_files', () => hold.promise)
    const run = store.indexUnindexedFiles()
    await settle()
    h.be.emit('indexing_progress', { current_count: 1, total_count: 4, current_folder: '', current_file: '/lib/a.gif' })
    expect(store.indexingProgress).toEqual({ currentCount: 1, totalCount: 4, currentFolder: '', currentFile: '/lib/a.gif' })
    hold.resolve([gifRecord(1)])
    await run
    expect(h.be.listenerCount('indexing_progress')).toBe(0)
  })

  it('marks the derived-data pass, which cannot be cancelled, while it runs', async () => {
    const store = await h.loadedStore()
    const hold = deferred<unknown>()
    h.be.on('reindex_gif_derived_data', () => hold.promise)
    const run = store.reindexDerivedData({ previewImages: true, stickerSuggestions: false })
    await settle()
    expect([store.isIndexing, store.derivedPassRunning]).toEqual([true, true])
    hold.resolve(libraryRecord().gifs)
    await run
    expect([store.isIndexing, store.derivedPassRunning]).toEqual([false, false])
    h.be.on('reindex_gif_derived_data', () => Promise.reject('Failed to save snapshot: disk full'))
    await expect(store.reindexDerivedData({ previewImages: true, stickerSuggestions: false })).rejects.toBe('Failed to save snapshot: disk full')
    expect(store.derivedPassRunning).toBe(false)
  })

  it("a scan tells its steps as one story: what it found, the indexing, and last how that ended", async () => {
    const store = await h.loadedStore()
    h.be.on('scan_new_folders', (a) => {
      const added = [1, 2].map((n) => gifRecord(20 + n, { file_path: `/new/${n}.gif`, indexed: false }))
      return { items: [...(a.existingItems as unknown[]), ...added], changes: { added, removed: [], moved: [], updated: [] } }
    })
    h.be.on('index_unindexed_files', (a) => (a.items as { indexed: boolean }[]).map((g) => ({ ...g, indexed: true })))
    await store.scanNewFolders([{ id: uuidOf(500), path: '/new', dateAdded: '2024-01-01T00:00:00Z', lastScan: null, error: null }], 'add-folder')
    expect(h.services.notify.mock.calls.map(([n]) => [`${n.title}: ${n.message}`, n.story])).toEqual([
      ['New GIFs indexed: Found 2 new GIFs', 'add-folder'],
      ['Indexing new GIFs: Generating previews and metadata...', 'add-folder'],
      ['Indexing complete: Indexed 2 GIFs', 'add-folder'],
    ])
  })

  it('a scan whose indexing was cancelled says how many it indexed, not that it is complete', async () => {
    const store = await h.loadedStore()
    h.be.on('scan_new_folders', (a) => {
      const added = [1, 2, 3].map((n) => gifRecord(20 + n, { file_path: `/new/${n}.gif`, indexed: false }))
      return { items: [...(a.existingItems as unknown[]), ...added], changes: { added, removed: [], moved: [], updated: [] } }
    })
    // The pass stopped after the first new item.
    h.be.on('index_unindexed_files', (a) =>
      (a.items as { id: string; indexed: boolean }[]).map((g) => (g.id === uuidOf(21) ? { ...g, indexed: true } : g)),
    )
    await store.scanNewFolders([{ id: uuidOf(500), path: '/new', dateAdded: '2024-01-01T00:00:00Z', lastScan: null, error: null }])
    const titles = h.services.notify.mock.calls.map(([n]) => `${n.title}: ${n.message}`)
    expect(titles.at(-1)).toBe('Indexing stopped: Indexed 1 of 3 GIFs; the rest are indexed at the next start')
    expect(titles.some((t) => t.startsWith('Indexing complete'))).toBe(false)
  })

  it('reindexAllFolders indexes what the rescan left unindexed before it ends, in the same pass', async () => {
    const store = await h.loadedStore()
    const indexingDuring: boolean[] = []
    h.be.on('reindex_all_folders', () => [gifRecord(1, { tags: ['cat'] }), gifRecord(3, { file_path: '/lib/late.gif', indexed: false })])
    h.be.on('index_unindexed_files', (a) => {
      indexingDuring.push(store.isIndexing)
      return (a.items as { indexed: boolean }[]).map((g) => ({ ...g, indexed: true, width: 10 }))
    })
    await store.reindexAllFolders()
    expect(h.be.names()).toEqual(['reindex_all_folders', 'get_indexed_folders', 'save_snapshot', 'index_unindexed_files', 'save_snapshot'])
    expect(indexingDuring).toEqual([true])
    expect(store.isIndexing).toBe(false)
    expect(store.gifs.every((g) => g.indexed)).toBe(true)
    expect(h.lastSaved().gifs.find((g) => g.file_path === '/lib/late.gif')?.indexed).toBe(true)
    expect(store.gifs.find((g) => g.id === uuidOf(1))?.tags).toEqual(['cat'])
  })

  it('reindexAllFolders keeps the items the back end kept and takes the folder error it set, over saves made meanwhile', async () => {
    // The back end could not read the folder (its drive is not connected):
    // it keeps the items in its reply and says why in the folder's error.
    const error = 'No GIF files found in this folder: is its drive connected?'
    const store = await h.loadedStore()
    const pass = deferred<unknown>()
    h.be.on('reindex_all_folders', () => pass.promise.then(() => libraryRecord().gifs))
    h.be.on('get_indexed_folders', () => [{ ...libraryRecord().indexed_folders[0], error, last_scan: '2024-06-01T08:00:00Z' }])
    const reindex = store.reindexAllFolders()
    await settle()
    // An edit while the pass runs: its save waits behind the pass.
    const edit = store.updateGifTags(uuidOf(2), ['giphy', 'party'])
    pass.resolve(null)
    await Promise.all([reindex, edit])
    expect(store.indexedFolders[0]).toMatchObject({ error, lastScan: '2024-06-01T08:00:00Z' })
    const tagsOf = (gifs: readonly { tags: readonly string[] }[]) => gifs.map((g) => [...g.tags].sort())
    expect(store.gifs.map((g) => g.id)).toEqual([uuidOf(1), uuidOf(2)])
    expect(tagsOf(store.gifs)).toEqual([['cat'], ['giphy', 'party']])
    const saved = h.lastSaved()
    expect(saved.indexed_folders[0].error).toBe(error)
    expect(tagsOf(saved.gifs)).toEqual([['cat'], ['giphy', 'party']])
    expect(store.gifs.find((g) => g.id === uuidOf(2))?.isSticker).toBe(libraryRecord().gifs[1].is_sticker)
  })

  it('syncIndexIfNewGifs takes the folder errors the walk cleared, and asks only while a folder has one', async () => {
    const error = 'No GIF files found in this folder: is its drive connected?'
    const folders = [folderRecord(1, { error }), folderRecord(2, { error: 'Permission denied (os error 13)' })]
    const store = await h.loadedStore(() => libraryRecord({ indexed_folders: folders }))
    // The walk read the first folder whole (its drive is back) and cleared its error there.
    h.be.on('get_indexed_folders', () => [{ ...folders[0], error: null }, folders[1]])
    await expect(store.syncIndexIfNewGifs()).resolves.toBe(1)
    expect(h.be.names()).toEqual(['index_new_gifs_only', 'get_indexed_folders', 'update_folder_scan_timestamps', 'save_snapshot'])
    expect(store.indexedFolders.map((f) => f.error)).toEqual([null, 'Permission denied (os error 13)'])
    expect(h.lastSaved().indexed_folders.map((f) => f.error)).toEqual([null, 'Permission denied (os error 13)'])

    const clean = await h.loadedStore()
    await clean.syncIndexIfNewGifs()
    expect(h.be.names()).not.toContain('get_indexed_folders')
  })

  it('reindexAllFolders without folders rejects before anything else', async () => {
    const store = await h.loadedStore(() => libraryRecord({ indexed_folders: [] }))
    await expect(store.reindexAllFolders()).rejects.toThrow('No folders to reindex')
    expect(h.be.calls).toEqual([])
  })

})

describe('a pass that could not read a folder says which and why', () => {
  const NOT_FOUND =
    'This folder was not found: is its drive connected? Its GIFs are kept until it can be read; remove the folder to drop them'
  const notices = () => h.services.notify.mock.calls.map(([n]) => n)
  const twoFolders = () =>
    libraryRecord({
      indexed_folders: [folderRecord(1, { display_name: 'Camera', error: 'old trouble' }), folderRecord(2), folderRecord(3, { error: 'stale' })],
    })

  it('a refresh names each unread folder in one warning, keeps the errors and clears those of folders read whole', async () => {
    const store = await h.loadedStore(twoFolders)
    h.be.on('index_new_gifs_only', (a) => ({
      items: a.existingItems,
      changes: { added: [], removed: [], moved: [], updated: [] },
      unread_folders: [
        { id: uuidOf(1001), path: '/lib', error: NOT_FOUND },
        { id: uuidOf(1002), path: '/lib2', error: 'Failed to read folder /lib2/sub: Input/output error (os error 5)' },
      ],
    }))
    await expect(store.syncIndexIfNewGifs('refresh')).resolves.toBe(0)
    expect(store.indexedFolders.map((f) => f.error)).toEqual([NOT_FOUND, 'Failed to read folder /lib2/sub: Input/output error (os error 5)', null])
    // Nothing new, yet what the folders now say is saved.
    expect(h.lastSaved().indexed_folders.map((f) => f.error)).toEqual(store.indexedFolders.map((f) => f.error))
    const warning = notices().at(-1)!
    // With nothing new to tell, it ends the refresh's own toast.
    expect(warning).toMatchObject({ type: 'warning', title: '2 folders could not be read', duration: 0, story: 'refresh' })
    expect(warning.message!.split('\n')).toEqual([
      'Camera: This folder was not found: is its drive connected? Its GIFs are kept until it can be read; remove the folder to drop them.',
      'lib2: The folder /lib2/sub could not be read: Input/output error (os error 5). Its GIFs are kept until it can be read whole.',
    ])
  })

  it('a refresh that found new files leaves its toast to say so, and warns in a toast of its own', async () => {
    const store = await h.loadedStore(twoFolders)
    h.be.on('index_new_gifs_only', (a) => ({
      items: [...(a.existingItems as GifItem[]), gifRecord(9)],
      changes: { added: [gifRecord(9)], removed: [], moved: [], updated: [] },
      unread_folders: [{ id: uuidOf(1001), path: '/lib', error: NOT_FOUND }],
    }))
    await expect(store.syncIndexIfNewGifs('refresh')).resolves.toBe(1)
    expect(notices().at(-1)).toMatchObject({ type: 'warning', title: 'A folder could not be read', story: 'folders-not-read' })
  })

  it('a refresh that read every folder tells nothing of folders and leaves an unchanged library unsaved', async () => {
    const store = await h.loadedStore(() => libraryRecord())
    h.be.on('index_new_gifs_only', (a) => ({ items: a.existingItems, changes: { added: [], removed: [], moved: [], updated: [] }, unread_folders: [] }))
    await store.syncIndexIfNewGifs()
    expect(notices()).toEqual([])
    expect(h.be.callsOf('save_snapshot')).toHaveLength(0)
  })

  it('Reindex ends with the warning beside "Reindex Complete", and says how many were not read', async () => {
    const store = await h.loadedStore(twoFolders)
    h.be.on('reindex_all_folders', () => libraryRecord().gifs)
    h.be.on('get_indexed_folders', () => [folderRecord(1, { display_name: 'Camera', error: NOT_FOUND }), folderRecord(2), folderRecord(3)])
    await expect(store.reindexAllFolders()).resolves.toBe(1)
    expect(notices().map((n) => `${n.type} ${n.title}`)).toEqual(['success Reindex Complete', 'warning A folder could not be read'])
    expect(notices().at(-1)!.message).toBe(
      'Camera: This folder was not found: is its drive connected? Its GIFs are kept until it can be read; remove the folder to drop them.',
    )
  })

  it('an added folder that holds no animated file says so as its story’s last step; one that cannot be read says why', async () => {
    const store = await h.loadedStore(() => libraryRecord({ indexed_folders: [] }))
    const empty = { id: uuidOf(500), path: '/media/Empty', dateAdded: '2024-01-01T00:00:00Z', lastScan: null, error: null }
    const gone = { id: uuidOf(501), path: '/media/Gone', dateAdded: '2024-01-01T00:00:00Z', lastScan: null, error: null }
    store.indexedFolders = [empty, gone]
    h.be.on('scan_new_folders', (a) => ({
      items: a.existingItems,
      changes: { added: [], removed: [], moved: [], updated: [] },
      unread_folders: [{ id: uuidOf(501), path: '/media/Gone', error: NOT_FOUND }],
    }))
    await store.scanNewFolders([empty, gone], 'add-folder')
    expect(notices().map((n) => [n.type, n.title, n.message, n.story])).toEqual([
      ['info', 'No GIFs in this folder', '“Empty” holds no GIF or animated WebP file. Put some in it, then refresh with Ctrl+R.', 'add-folder'],
      ['warning', 'A folder could not be read', `Gone: ${NOT_FOUND}.`, 'add-folder'],
    ])
    expect(store.indexedFolders.map((f) => f.error)).toEqual([null, NOT_FOUND])
  })
})
