import { describe, expect, it } from 'vitest'
import { deferred, settle, uuidOf } from '@/testing/fakeBackend'
import { type GifStore, fileWrites, useStoreHarness } from '@/testing/libraryStore'

const h = useStoreHarness()

const copies: Array<[string, (s: GifStore) => Promise<unknown>]> = [
  ['one item', (s) => s.copyToClipboard(s.gifs[0])],
  ['several items', (s) => s.copyMultipleToClipboard([...s.gifs])],
]

describe('a clipboard copy writes the library once', () => {
  it.each(copies)('%s: the command’s save is the only write, after a load and after a save', async (_, copy) => {
    const store = await h.loadedStore()
    // The search text alone is no change the back end lacks.
    store.search('clip')
    await copy(store)
    expect(fileWrites(h.be)).toEqual([h.be.names()[0]])
    expect(store.gifs[0].usageCount).toBe(1)

    await store.setSortOption('NameAscending')
    h.be.calls.length = 0
    await copy(store)
    expect(fileWrites(h.be)).toHaveLength(1)
    // What the skipped save would have written is what the back end holds.
    const held = h.be.stored()
    await store.saveSnapshot()
    expect(h.lastSaved()).toEqual({ ...held, query: 'clip' })
  })

  it.each(copies)('%s: after a save that failed, the copy saves too, with the change that failed', async (_, copy) => {
    const store = await h.loadedStore()
    h.be.on('save_snapshot', () => Promise.reject('disk full'))
    await expect(store.updateGifTags(uuidOf(1), ['dog'])).rejects.toBe('disk full')
    h.be.on('save_snapshot', () => null)
    h.be.calls.length = 0
    await copy(store)
    expect(fileWrites(h.be)).toEqual([h.be.names()[0], 'save_snapshot'])
    expect(h.lastSaved().gifs[0]).toMatchObject({ tags: ['dog'], usage_count: 1 })
  })

  it('a change made while the copy runs is saved after it', async () => {
    const store = await h.loadedStore()
    const held = deferred<void>()
    h.be.on('copy_to_clipboard', async (a) => {
      await held.promise
      return { ...(a.item as object), usage_count: 1 }
    })
    const copying = store.copyToClipboard(store.gifs[0])
    await settle()
    store.removeFolder(uuidOf(1001))
    held.resolve()
    await copying
    expect(fileWrites(h.be)).toEqual(['copy_to_clipboard', 'save_snapshot'])
    expect(h.lastSaved().indexed_folders).toEqual([])
  })

  it('a copy that fails writes nothing more, and the next copy saves the whole library', async () => {
    const store = await h.loadedStore()
    h.be.on('copy_to_clipboard', () => Promise.reject('File missing: /lib/clip1.gif'))
    await expect(store.copyToClipboard(store.gifs[0])).rejects.toBe('File missing: /lib/clip1.gif')
    expect(fileWrites(h.be)).toEqual(['copy_to_clipboard'])
    h.be.on('copy_to_clipboard', (a) => ({ ...(a.item as object), usage_count: 1 }))
    h.be.calls.length = 0
    await store.copyToClipboard(store.gifs[0])
    expect(fileWrites(h.be)).toEqual(['copy_to_clipboard', 'save_snapshot'])
  })
})
