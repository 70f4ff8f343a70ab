import { describe, expect, it } from 'vitest'
import { folderRecord, gifRecord, settle, uuidOf } from '@/testing/fakeBackend'
import { fileWrites, libraryRecord, useStoreHarness } from '@/testing/libraryStore'

const h = useStoreHarness()

describe('edits', () => {
  it('keeps the item’s download tags and drops those of the new list before normalising', async () => {
    const store = await h.loadedStore()
    await store.updateGifTags(uuidOf(2), ['funny', 'downloaded'])
    expect(h.be.callsOf('normalize_tags')[0].args.tags).toEqual(['funny', 'giphy'])
    expect(store.gifs.find((g) => g.id === uuidOf(2))?.tags).toEqual(['funny', 'giphy'])
  })

  it('uses the tags unnormalised when normalising fails', async () => {
    const store = await h.loadedStore()
    h.be.on('normalize_tags', () => Promise.reject('tag agent gone'))
    await store.updateGifTags(uuidOf(1), ['Dog '])
    expect(store.gifs[0].tags).toEqual(['Dog '])
    expect(h.services.report).toHaveBeenCalledWith('store_normalize_tags', 'tag agent gone')
  })

  it('removeTag never removes a special tag and removes every spelling of a user tag', async () => {
    const store = await h.loadedStore(() =>
      libraryRecord({ gifs: [gifRecord(1, { tags: ['funny', 'FUNNY', ' Funny ', 'favorite'] }), gifRecord(2, { tags: ['funnybone'] })], tag_colors: { Funny: 'x', other: 'y' } }),
    )
    await store.removeTag(' Favorite ')
    expect(h.be.calls).toEqual([])
    await store.removeTag('Funny')
    expect(store.gifs.map((g) => g.tags)).toEqual([['favorite'], ['funnybone']])
    expect(store.tagColors).toEqual({ other: 'y' })
    expect(h.services.track).toHaveBeenCalledWith('settings_updated', { source: 'tag_management', changed_keys: 'removed_tag', changed_count: 1 })
  })

  it('removeFolder takes the items inside the folder only, by whole path components', async () => {
    const store = await h.loadedStore(() =>
      libraryRecord({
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
    const store = await h.loadedStore()
    store.selectGif(store.gifs[0])
    expect(store.selectedGif?.id).toBe(uuidOf(1))
    store.search('clip2')
    await settle()
    expect(store.selectedGifId).toBeNull()
  })

  describe('a batch of sticker marks is one write of the library', () => {
    const many = () =>
      libraryRecord({ gifs: Array.from({ length: 20 }, (_, i) => gifRecord(i + 1, { has_transparency: i % 2 === 0, is_sticker: i === 4 })) })

    it.each([true, false])('marking %s: one save, and the stored library is the one before with the marks', async (isSticker) => {
      const store = await h.loadedStore(many)
      const before = h.be.stored()
      const chosen = store.gifs.filter((g) => g.hasTransparency === true)
      const done = await store.setStickerFlagOfMany(chosen, isSticker)
      expect(done.map((g) => g.id)).toEqual(chosen.map((g) => g.id))
      expect(fileWrites(h.be)).toEqual(['save_snapshot'])
      const marked = new Set(chosen.map((g) => g.id))
      expect(h.be.stored().gifs).toEqual(before.gifs.map((g) => (marked.has(g.id) ? { ...g, is_sticker: isSticker } : g)))
    })

    it('a save that fails keeps the marks in memory, and the next save writes them', async () => {
      const store = await h.loadedStore(many)
      h.be.on('save_snapshot', () => Promise.reject('disk full'))
      await expect(store.setStickerFlagOfMany(store.gifs.slice(0, 3), true)).rejects.toBe('disk full')
      expect(store.gifs.slice(0, 4).map((g) => g.isSticker)).toEqual([true, true, true, false])
      h.be.on('save_snapshot', () => null)
      await store.setSortOption('NameAscending')
      expect(h.lastSaved().gifs.slice(0, 4).map((g) => g.is_sticker)).toEqual([true, true, true, false])
    })
  })
})
