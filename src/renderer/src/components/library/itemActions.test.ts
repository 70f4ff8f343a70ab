import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { defineComponent, h } from 'vue'
import { mount } from '@vue/test-utils'
import type { GifLibrarySnapshot } from '@/api'
import type { NotificationInput } from '@/notifications/service'
import { configureGifStoreServices, useGifStore } from '@/stores/gif'
import { type FakeBackend, deferred, fakeBackend, gifRecord, uuidOf } from '@/testing/fakeBackend'
import { translateCount } from '@/i18n'
import { type ItemActionServices, bulkTagLists, commonUserTags, useItemActions } from './itemActions'

let be: FakeBackend
let notes: NotificationInput[]
let tracked: [string, Record<string, unknown>][]

beforeEach(async () => {
  setActivePinia(createPinia())
  configureGifStoreServices({ report: () => {}, track: () => {}, notify: () => undefined, sleep: async () => {} })
  const library = { version: 'V2', indexed_folders: [], gifs: [gifRecord(1, { tags: ['cats', 'favorite'], title: '' })], tag_colors: {} }
  be = fakeBackend({
    load_snapshot: () => library,
    save_snapshot: () => null,
    normalize_tags: (a) => a.tags,
    get_app_settings: () => ({}),
    get_external_provider_status: () => [],
    download_external_gif: () => null,
    cancel_external_download: () => true,
  })
  await useGifStore().loadSnapshot()
  notes = []
  tracked = []
})
afterEach(() => {
  be.restore()
  configureGifStoreServices()
  vi.restoreAllMocks()
})

type Acts = ReturnType<typeof useItemActions>

/** The actions inside a component, as the main view holds them. */
function useActions(extra: Partial<ItemActionServices> = {}): Acts {
  let out!: Acts
  mount(
    defineComponent({
      setup() {
        out = useItemActions({ notify: (n) => notes.push(n), track: (e, p) => tracked.push([e, p]), ...extra })
        return () => h('div')
      },
    }),
  )
  return out
}
const actions = () => useActions()

const first = () => useGifStore().gifs[0]
const savedItem = () => (be.callsOf('save_snapshot').at(-1)!.args.snapshot as GifLibrarySnapshot).gifs[0]

describe('item actions of the inspector', () => {
  it('a tag change is saved, recorded and confirmed', async () => {
    await actions().updateTags(first(), ['cats', 'favorite', 'hidden'])
    expect(savedItem().tags).toEqual(['cats', 'favorite', 'hidden'])
    expect(tracked).toEqual([
      ['gif_organized', { action: 'tags_updated', item_count: 1, source: 'inspector', previous_tag_count_bucket: '2_5', tag_count_bucket: '2_5', tag_delta: 1 }],
    ])
    expect(notes).toEqual([{ type: 'success', title: 'Tags updated', message: 'Your changes have been saved.', duration: 2000 }])
  })

  it('a sticker mark is kept in the library and saved; a failed save says "Failed to update sticker status"', async () => {
    const a = actions()
    await a.saveStickerState(first(), true)
    expect(first().isSticker).toBe(true)
    expect(savedItem().is_sticker).toBe(true)
    expect(notes.at(-1)).toMatchObject({ type: 'success', title: 'Marked as sticker' })
    vi.spyOn(console, 'error').mockImplementation(() => {})
    be.on('save_snapshot', () => {
      throw 'disk full'
    })
    await a.saveStickerState(first(), false)
    expect(notes.at(-1)).toEqual({ type: 'error', title: 'Failed to update sticker status', message: 'disk full', duration: 5000 })
  })

  it('delete asks first; a failure keeps the question open, a success closes it and says where the file went', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const a = actions()
    a.requestDelete(first())
    expect(a.deleteConfirmation).toEqual({ show: true, item: first() })
    be.on('delete_gif', () => {
      throw 'Failed to move to trash: permission denied'
    })
    await a.confirmDelete()
    expect(a.deleteConfirmation.show).toBe(true)
    expect(notes.at(-1)).toEqual({ type: 'error', title: 'Delete failed', message: 'Failed to move to trash: permission denied', duration: 5000 })
    be.on('delete_gif', () => null)
    await a.confirmDelete()
    expect(a.deleteConfirmation).toEqual({ show: false, item: null })
    expect(notes.at(-1)).toEqual({ type: 'success', title: 'Moved to Trash', message: 'clip1.gif has been moved to the Trash', duration: 3000 })
  })

  it('copy says what it copied (the title, else the file name), or why it could not', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    be.on('copy_to_clipboard', (a) => ({ ...(a.item as object), usage_count: 1 }))
    const a = actions()
    await a.copyItem(first())
    expect(notes.at(-1)).toEqual({ type: 'success', title: 'Copied to clipboard', message: 'clip1.gif', duration: 2000 })
    be.on('copy_to_clipboard', () => {
      throw 'File missing: /lib/clip1.gif'
    })
    await a.copyItem(first())
    expect(notes.at(-1)).toEqual({ type: 'error', title: 'Copy failed', message: 'File missing: /lib/clip1.gif', duration: 5000 })
  })
})

describe('bulk tag lists', () => {
  it.each([
    {
      name: 'two items share cat: removing it and adding fox keeps each one its other tags and special tags',
      items: [
        { id: 'a', tags: ['cat', 'dog', 'favorite'] },
        { id: 'b', tags: ['hidden', 'cat', 'bird'] },
      ],
      common: ['cat'],
      next: ['fox'],
      want: [
        ['dog', 'fox', 'favorite'],
        ['bird', 'fox', 'hidden'],
      ],
    },
    {
      name: 'an added tag one item has already is not repeated',
      items: [
        { id: 'a', tags: ['cat', 'fox'] },
        { id: 'b', tags: ['cat'] },
      ],
      common: ['cat'],
      next: ['cat', 'fox'],
      want: [['cat', 'fox'], ['cat', 'fox']],
    },
    {
      name: 'a tag outside the common ones is never removed',
      items: [
        { id: 'a', tags: ['cat', 'dog'] },
        { id: 'b', tags: ['cat'] },
      ],
      common: ['cat'],
      next: [],
      want: [['dog'], []],
    },
  ])('$name', ({ items, common, next, want }) => {
    expect(commonUserTags(items)).toEqual(common)
    expect(bulkTagLists(items, common, next).changes.map((c) => c.tags)).toEqual(want)
  })

  it.each([
    { items: [], want: [] },
    { items: [{ tags: ['b', 'a', 'b', 'favorite'] }], want: ['b', 'a'] },
    { items: [{ tags: ['cat', 'favorite', 'dog'] }, { tags: ['dog', 'favorite', 'cat'] }], want: ['cat', 'dog'] },
    { items: [{ tags: ['cat'] }, { tags: ['dog'] }], want: [] },
  ])('common tags of $items.length items: $want', ({ items, want }) => {
    expect(commonUserTags(items)).toEqual(want)
  })

  it.each([
    ['notifications.favorites.addedMany', 1, 'Added 1 GIF to favorites'],
    ['notifications.favorites.addedMany', 3, 'Added 3 GIFs to favorites'],
    ['notifications.hidden.hidMany', 0, 'Hid 0 GIFs'],
    ['notifications.tags.updatedMany', 2, 'Updated tags for 2 GIFs'],
    ['notifications.foundNew', 40000, 'Found 40,000 new GIFs'],
  ])('count text %s of %d', (key, n, want) => {
    expect(translateCount(key as string, n as number)).toBe(want)
  })
})

describe('bulk actions of the main view', () => {
  beforeEach(async () => {
    const library = {
      version: 'V2',
      indexed_folders: [],
      gifs: [
        gifRecord(1, { tags: ['cat', 'dog'], has_transparency: true }),
        gifRecord(2, { tags: ['cat', 'bird', 'favorite'], has_transparency: false }),
        gifRecord(3, { tags: ['hidden'], has_transparency: true, is_sticker: true }),
      ],
      tag_colors: {},
    }
    be.on('load_snapshot', () => library)
    await useGifStore().loadSnapshot()
    be.calls.length = 0
  })
  const items = () => useGifStore().gifs
  const tagsOf = (n: number) => items().find((g) => g.id === uuidOf(n))!.tags
  const saves = () => be.callsOf('save_snapshot').length

  it.each([
    { name: 'favourite', run: (a: Acts) => a.bulkSetTag(items(), 'favorite', true), title: 'Added to favorites', message: 'Added 3 GIFs to favorites', action: 'favorite_added', changed: { 1: ['cat', 'dog', 'favorite'], 3: ['hidden', 'favorite'] } },
    { name: 'unfavourite', run: (a: Acts) => a.bulkSetTag(items(), 'favorite', false), title: 'Removed from favorites', message: 'Removed 3 GIFs from favorites', action: 'favorite_removed', changed: { 2: ['cat', 'bird'] } },
    { name: 'hide', run: (a: Acts) => a.bulkSetTag(items().slice(0, 1), 'hidden', true), title: 'Hidden', message: 'Hid 1 GIF', action: 'hidden_added', changed: { 1: ['cat', 'dog', 'hidden'] } },
    { name: 'show', run: (a: Acts) => a.bulkSetTag(items(), 'hidden', false), title: 'Visible', message: 'Showed 3 GIFs', action: 'hidden_removed', changed: { 3: [] } },
  ])('bulk $name changes the items in memory, saves once and reports the number given', async ({ run, title, message, action, changed }) => {
    const before = Object.fromEntries([1, 2, 3].map((n) => [n, tagsOf(n)]))
    await run(actions())
    for (const n of [1, 2, 3]) expect(tagsOf(n)).toEqual((changed as Record<number, string[] | undefined>)[n] ?? before[n])
    expect(saves()).toBe(1)
    expect(tracked).toEqual([['gif_organized', { action, item_count: action === 'hidden_added' ? 1 : 3, source: 'bulk' }]])
    expect(notes).toEqual([{ type: 'success', title, message, duration: 3000 }])
  })

  it('a failed bulk save is reported with its title and changes nothing else', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    be.on('save_snapshot', () => {
      throw 'disk full'
    })
    await actions().bulkSetTag(items(), 'hidden', true)
    expect(notes).toEqual([{ type: 'error', title: 'Failed to hide GIFs', message: 'disk full', duration: 5000 }])
    expect(tracked).toEqual([])
  })

  it('bulk tags: the menu opens on the common tags; applying saves once and closes it', async () => {
    const a = actions()
    a.openBulkTags(items().slice(0, 2))
    expect(a.bulkTagMenu.show).toBe(true)
    expect(a.bulkTagMenu.common).toEqual(['cat'])
    await a.applyBulkTags(['fox'])
    expect(tagsOf(1)).toEqual(['dog', 'fox'])
    expect(tagsOf(2)).toEqual(['bird', 'fox', 'favorite'])
    expect(saves()).toBe(1)
    expect(a.bulkTagMenu.show).toBe(false)
    expect(notes.at(-1)).toEqual({ type: 'success', title: 'Tags updated', message: 'Updated tags for 2 GIFs', duration: 3000 })
    expect(tracked.at(-1)).toEqual([
      'gif_organized',
      { action: 'tags_updated', item_count: 2, source: 'bulk', tags_added_count_bucket: '1', tags_removed_count_bucket: '1', resulting_tag_count_bucket: '2_5' },
    ])
  })

  it('bulk delete asks, sends every item in one command, reports the first failure and reloads once', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const asked: unknown[] = []
    const a = useActions({ confirm: async (q) => (asked.push(q), true) })
    be.on('delete_duplicate_gifs', (args) => {
      const ids = args.ids as string[]
      return { deleted_ids: ids.filter((id) => id !== uuidOf(2)), failures: [{ id: uuidOf(2), error: 'Trash unavailable' }] }
    })
    await a.deleteItems(items())
    expect(asked).toEqual([{ title: 'Delete 3 GIFs', message: 'Move 3 GIFs to Trash? This action can be undone from the Trash.', confirmLabel: 'Delete', danger: true }])
    expect(be.callsOf('delete_duplicate_gifs').map((c) => c.args.ids)).toEqual([[uuidOf(1), uuidOf(2), uuidOf(3)]])
    expect(be.callsOf('delete_gif')).toHaveLength(0)
    expect(saves()).toBe(0)
    expect(be.callsOf('load_snapshot')).toHaveLength(1)
    expect(notes).toEqual([{ type: 'error', title: 'Delete failed', message: 'Trash unavailable', duration: 5000 }])
  })

  it('bulk delete of every item succeeds with one reload; cancelled, it deletes nothing', async () => {
    be.on('delete_duplicate_gifs', (args) => ({ deleted_ids: args.ids, failures: [] }))
    await useActions({ confirm: async () => false }).deleteItems(items())
    expect(be.callsOf('delete_duplicate_gifs')).toHaveLength(0)
    await useActions({ confirm: async () => true }).deleteItems(items().slice(0, 2))
    expect(be.callsOf('delete_duplicate_gifs').map((c) => c.args.ids)).toEqual([[uuidOf(1), uuidOf(2)]])
    expect(be.callsOf('load_snapshot')).toHaveLength(1)
    expect(notes).toEqual([{ type: 'success', title: 'Moved to Trash', message: '2 GIFs have been moved to the Trash', duration: 3000 }])
  })

  it('a bulk delete of one GIF speaks of that GIF, never of "1 GIFs"', async () => {
    be.on('delete_duplicate_gifs', (args) => ({ deleted_ids: args.ids, failures: [] }))
    const asked: unknown[] = []
    const [first] = items()
    await useActions({ confirm: async (q) => (asked.push(q), true) }).deleteItems([first])
    expect(asked).toEqual([{ title: 'Delete GIF', message: 'Move this GIF to Trash? This action can be undone from the Trash.', confirmLabel: 'Delete', danger: true }])
    expect(notes).toEqual([{ type: 'success', title: 'Moved to Trash', message: first.title || first.fileName, duration: 3000 }])
  })

  it('bulk copy reports the number copied; a "No valid files" error reads as missing or invalid files', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    be.on('copy_multiple_to_clipboard', (args) => (args.items as unknown[]).slice(0, 1))
    const a = actions()
    await a.copyItems(items())
    expect(notes.at(-1)).toEqual({ type: 'success', title: 'Copied to clipboard', message: 'Copied 1 GIF', duration: 3000 })
    be.on('copy_multiple_to_clipboard', () => {
      throw 'No valid files to copy'
    })
    await a.copyItems(items())
    expect(notes.at(-1)).toEqual({ type: 'error', title: 'Failed to copy', message: 'Unable to copy: Selected files are missing or invalid', duration: 5000 })
    be.on('copy_multiple_to_clipboard', () => {
      throw 'Clipboard unavailable'
    })
    await a.copyItems(items())
    expect(notes.at(-1)).toMatchObject({ message: 'Clipboard unavailable' })
  })

  it('bulk stickers mark only transparent non-stickers, save once, and still report a count of 0', async () => {
    const a = useActions({ native: () => true })
    await a.bulkSetSticker(items(), true)
    expect(be.names()).toEqual(['save_snapshot'])
    expect(items()[0].isSticker).toBe(true)
    expect(savedItem().is_sticker).toBe(true)
    // The item's mark and the count are steps of one story, told in one toast.
    expect(notes.slice(-2)).toEqual([
      { type: 'success', title: 'Marked as sticker', message: 'Your changes have been saved.', duration: 2000, story: 'bulk-stickers' },
      { type: 'success', title: 'Added to Stickers', message: 'Added 1 GIF to Stickers', duration: 3000, story: 'bulk-stickers' },
    ])
    tracked.length = 0
    await a.bulkSetSticker(items().filter((g) => g.hasTransparency === false), true)
    expect(notes.at(-1)).toEqual({ type: 'success', title: 'Added to Stickers', message: 'Added 0 GIFs to Stickers', duration: 3000, story: 'bulk-stickers' })
    expect(tracked).toEqual([])
  })

  it('bulk stickers whose save fails say so, with no mark told as saved', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    be.on('save_snapshot', () => Promise.reject('disk full'))
    await useActions({ native: () => true }).bulkSetSticker(items(), false)
    expect(notes).toEqual([{ type: 'error', title: 'Failed to remove stickers', message: 'disk full', duration: 5000, story: 'bulk-stickers' }])
    expect(tracked).toEqual([])
  })

  it.each([
    { type: 'gifs', title: 'Cat', want: { title: 'Downloaded GIF', message: 'Cat GIF' } },
    { type: 'stickers', title: '', want: { title: 'Downloaded Sticker', message: 'giphy Sticker' } },
  ] as const)('a GIPHY import of $type says "$want.title"', async ({ type, title, want }) => {
    be.on('import_external_gif', () => gifRecord(9, { tags: ['downloaded', 'giphy'] }))
    const store = useGifStore()
    store.setExternalContentType(type)
    await actions().importExternal({ external_id: 'x', provider: 'giphy', title, gif_url: 'https://media.giphy.com/x.gif', preview_url: null, width: null, height: null, tags: [], source_url: null })
    expect(notes).toEqual([{ type: 'success', ...want, duration: 3000 }])
    expect(be.callsOf('import_external_gif')[0].args).toMatchObject({ copyAfterImport: false, contentType: type })
  })

  const giphy = (id: string) => ({ external_id: id, provider: 'giphy', title: 'Cat', gif_url: `https://media.giphy.com/${id}.gif`, preview_url: null, width: null, height: null, tags: [], source_url: null })

  it('a second Download while the first runs adds nothing: one import, one notice', async () => {
    const held = deferred<null>()
    be.on('download_external_gif', () => held.promise)
    be.on('import_external_gif', () => gifRecord(9, { tags: ['downloaded'] }))
    const a = actions()
    const first = a.importExternal(giphy('x'))
    const second = a.importExternal(giphy('x'))
    held.resolve(null)
    await Promise.all([first, second])
    expect(be.callsOf('download_external_gif')).toHaveLength(1)
    expect(be.callsOf('import_external_gif')).toHaveLength(1)
    expect(notes.map((n) => n.title)).toEqual(['Downloaded GIF'])
  })

  it.each([
    ['Failed to download external GIF: error sending request for url (https://media.giphy.com/x.gif?api_key=k): timed out', 'The download stopped: no data arrived for a while.'],
    ['Failed to download external GIF: HTTP 403 Forbidden', 'The server refused the download (403 Forbidden).'],
    ['Failed to download external GIF: error sending request for url (https://media.giphy.com/x.gif): the server could not be reached', 'No connection: the server could not be reached.'],
  ])('a download that fails with %j says it in the user\'s words', async (text, said) => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    be.on('download_external_gif', () => Promise.reject(text))
    await actions().importExternal(giphy('x'))
    expect(notes).toEqual([{ type: 'error', title: 'Failed to import GIF', message: said, duration: 5000 }])
    expect(JSON.stringify(notes)).not.toContain('giphy.com')
  })

  it('a cancelled download tells nothing', async () => {
    be.on('download_external_gif', () => Promise.reject('Failed to download external GIF: cancelled'))
    await actions().importExternal(giphy('x'))
    expect(notes).toEqual([])
    expect(be.callsOf('import_external_gif')).toEqual([])
  })
})
