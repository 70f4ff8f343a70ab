import { describe, expect, it } from 'vitest'
import { deferred, gifRecord, settle, uuidOf } from '@/testing/fakeBackend'
import { fileWrites, libraryRecord, useStoreHarness } from '@/testing/libraryStore'
import { configureGifStoreServices } from './gif'

const h = useStoreHarness()

describe('deletion', () => {
  it('a deleted item is left out of saves from the moment the back end removed it', async () => {
    const store = await h.loadedStore()
    const settleDelay = deferred<void>()
    configureGifStoreServices({ ...h.services, sleep: () => settleDelay.promise })
    const deleting = store.deleteGif(store.gifs[0])
    await settle()
    expect(store.deletingGifIds.has(uuidOf(1))).toBe(true)
    await store.setSortOption('NameAscending')
    expect(h.lastSaved().gifs.map((g) => g.id)).toEqual([uuidOf(2)])
    settleDelay.resolve()
    await deleting
    expect(store.gifs.map((g) => g.id)).toEqual([uuidOf(2)])
    expect(store.deletingGifIds.size).toBe(0)
  })

  describe('a batch of deletions is one command and one write of the library', () => {
    const many = () => libraryRecord({ gifs: Array.from({ length: 20 }, (_, i) => gifRecord(i + 1)) })

    it('the back end’s library loses exactly the deleted items; the page reloads once', async () => {
      const store = await h.loadedStore(many)
      const before = h.be.stored()
      const chosen = store.gifs.filter((_, i) => i % 3 === 0)
      expect(await store.deleteGifs(chosen)).toBe(chosen.length)
      expect(fileWrites(h.be)).toEqual(['delete_duplicate_gifs'])
      expect(h.be.callsOf('delete_duplicate_gifs')[0].args.ids).toEqual(chosen.map((g) => g.id))
      expect(h.be.callsOf('load_snapshot')).toHaveLength(1)
      const gone = new Set(chosen.map((g) => g.id))
      expect(h.be.stored().gifs).toEqual(before.gifs.filter((g) => !gone.has(g.id)))
      expect(store.gifs.map((g) => g.id)).toEqual(h.be.stored().gifs.map((g) => g.id))
      expect(store.deletingGifIds.size).toBe(0)
    })

    it('a file that could not be moved keeps its item; the others go, and the first error rejects', async () => {
      const store = await h.loadedStore(many)
      h.be.on('delete_duplicate_gifs', (a) => {
        const ids = a.ids as string[]
        return {
          deleted_ids: ids.filter((id) => id !== uuidOf(2) && id !== uuidOf(3)),
          failures: [
            { id: uuidOf(2), error: 'Failed to move file to trash: no trash on this volume' },
            { id: uuidOf(3), error: 'GIF not found' },
          ],
        }
      })
      await expect(store.deleteGifs(store.gifs.slice(0, 4))).rejects.toBe('Failed to move file to trash: no trash on this volume')
      expect(h.services.report).toHaveBeenCalledWith('store_delete_gif', 'Failed to move file to trash: no trash on this volume')
      expect(store.deletingGifIds.size).toBe(0)
      expect(h.be.callsOf('load_snapshot')).toHaveLength(1)
    })

    it('when the back end cannot save, every item stays in the library, for the next save', async () => {
      const store = await h.loadedStore(many)
      h.be.on('delete_duplicate_gifs', () => Promise.reject('No space left on device (os error 28)'))
      await expect(store.deleteGifs(store.gifs.slice(0, 5))).rejects.toBe('No space left on device (os error 28)')
      expect(store.gifs).toHaveLength(20)
      expect(store.deletingGifIds.size).toBe(0)
      await store.setSortOption('NameAscending')
      expect(h.lastSaved().gifs).toHaveLength(20)
    })
  })
})
