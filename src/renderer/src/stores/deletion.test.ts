import { describe, expect, it } from 'vitest'
import { deferred, settle, uuidOf } from '@/testing/fakeBackend'
import { useStoreHarness } from '@/testing/libraryStore'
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
})
