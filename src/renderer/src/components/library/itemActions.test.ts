import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { defineComponent, h } from 'vue'
import { mount } from '@vue/test-utils'
import type { GifLibrarySnapshot } from '@/api'
import type { NotificationInput } from '@/notifications/service'
import { configureGifStoreServices, useGifStore } from '@/stores/gif'
import { type FakeBackend, fakeBackend, gifRecord } from '@/testing/fakeBackend'
import { useItemActions } from './itemActions'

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

/** The actions inside a component, as the main view holds them. */
function actions() {
  let out!: ReturnType<typeof useItemActions>
  mount(
    defineComponent({
      setup() {
        out = useItemActions({ notify: (n) => notes.push(n), track: (e, p) => tracked.push([e, p]) })
        return () => h('div')
      },
    }),
  )
  return out
}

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
