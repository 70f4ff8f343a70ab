import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { enableAutoUnmount, flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { i18n } from '@/i18n'
import { toUiGifItem, type UiGifItem } from '@/library/records'
import { NOTIFICATIONS_KEY, createNotificationService, type NotificationService } from '@/notifications/service'
import { resetEmojiSprite } from '@/emoji/sprite'
import { configureGifStoreServices, useGifStore } from '@/stores/gif'
import { type FakeBackend, fakeBackend, gifRecord, settle } from '@/testing/fakeBackend'
import GifInspector from './GifInspector.vue'

enableAutoUnmount(afterEach)

let be: FakeBackend
let notes: NotificationService

const record = (over: Parameters<typeof gifRecord>[1] = {}) =>
  gifRecord(1, { width: 480, height: 270, frame_count: 30, duration_ms: 1500, file_size: 1536, usage_count: 4, ...over })

beforeEach(async () => {
  resetEmojiSprite()
  vi.stubGlobal('fetch', vi.fn(() => new Promise(() => {})))
  setActivePinia(createPinia())
  configureGifStoreServices({ report: () => {}, track: () => {}, notify: () => undefined })
  be = fakeBackend({
    load_snapshot: () => ({ version: 'V2', indexed_folders: [], gifs: [record()], tag_colors: {} }),
    save_snapshot: () => null,
    get_app_settings: () => ({}),
    get_external_provider_status: () => [],
  })
  // Sticker marks write the stored library: only a loaded library may.
  await useGifStore().loadSnapshot()
  notes = createNotificationService()
})
afterEach(() => {
  be.restore()
  configureGifStoreServices()
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
})

function mountInspector(item: UiGifItem | null, allTags: string[] = []) {
  return mount(GifInspector, {
    props: { item, allTags },
    global: { plugins: [i18n], provide: { [NOTIFICATIONS_KEY as symbol]: notes } },
    attachTo: document.body,
  })
}

const uiItem = (over: Parameters<typeof gifRecord>[1] = {}) => toUiGifItem(record(over))
const button = (w: ReturnType<typeof mountInspector>, action: string) => w.get(`[data-action="${action}"]`)

describe('GifInspector', () => {
  it('draws nothing without an item', () => {
    expect(mountInspector(null).html()).toBe('<!--v-if-->')
  })

  it('shows the title (else the file name), the rows with their catalog labels and the path with its tooltip', () => {
    const w = mountInspector(uiItem({ title: '', file_path: '/home/me/Dropbox/GIFs/clip1.gif', date_added: 'not a date' }))
    expect(w.get('.lk-inspector-title span').text()).toBe('clip1.gif')
    expect(w.get('.lk-inspector-title span').classes()).toContain('ph-mask')
    const rows = w.findAll('dt').map((dt, i) => [dt.text(), w.findAll('dd')[i].text()])
    expect(rows).toEqual([
      ['Dimensions', '480 × 270'],
      ['Size', '1.5 kB'],
      ['Frames', '30'],
      ['Length', '1.5 s'],
      ['FPS', '20'],
      ['Usage', '4'],
      ['Added', 'Unknown'],
      ['Path', '/Dropbox/GIFs/clip1.gif'],
    ])
    const path = w.get('[data-row="path"]')
    expect(path.attributes('title')).toBe('/home/me/Dropbox/GIFs/clip1.gif')
    expect(path.classes()).toContain('ph-mask')
  })

  it('without a frame count there are neither frames nor FPS', () => {
    const w = mountInspector(uiItem({ frame_count: undefined }))
    expect(w.findAll('dt').map((d) => d.text())).toEqual(['Dimensions', 'Size', 'Length', 'Usage', 'Added', 'Path'])
  })

  it('texts from the file and its tags are shown as text, never as markup', () => {
    const evil = '<img src=x onerror="window.__pwned=1">'
    const w = mountInspector(uiItem({ title: evil, tags: [evil] }))
    expect(w.find('img[src="x"]').exists()).toBe(false)
    expect(w.get('.lk-inspector-title span').text()).toBe(evil)
    expect(w.get('.lk-tag-text').text()).toBe(evil)
  })

  it.each([
    // Hiding keeps every tag and appends "hidden"; showing removes only "hidden".
    [['cats', 'favorite'], 'Hide GIF', ['cats', 'favorite', 'hidden']],
    [['cats', 'favorite', 'hidden'], 'Show GIF', ['cats', 'favorite']],
  ])('hide/show on %j reads "%s" and asks for %j', async (tags, label, next) => {
    const item = uiItem({ tags })
    const w = mountInspector(item)
    expect(button(w, 'hide').attributes('title')).toBe(label)
    await button(w, 'hide').trigger('click')
    expect(w.emitted('update-tags')).toEqual([[item, next]])
  })

  it('a tag edit becomes the item’s complete list: the edited user tags, then its special tags', async () => {
    const item = uiItem({ tags: ['cats', 'favorite', 'giphy'] })
    const w = mountInspector(item, ['cats', 'dogs'])
    expect(w.findAll('.lk-tag-text').map((t) => t.text())).toEqual(['cats'])
    await w.get('.lk-quick-tag').trigger('click')
    await w.get('.lk-tag-remove').trigger('click')
    expect(w.emitted('update-tags')).toEqual([
      [item, ['cats', 'dogs', 'favorite', 'giphy']],
      [item, ['favorite', 'giphy']],
    ])
  })

  it('copy and delete hand the item to the caller', async () => {
    const item = uiItem()
    const w = mountInspector(item)
    await button(w, 'copy').trigger('click')
    await button(w, 'delete').trigger('click')
    expect(w.emitted('copy')).toEqual([[item]])
    expect(w.emitted('delete')).toEqual([[item]])
  })

  it('a sticker candidate is marked through the back end and then offers "Remove Sticker"', async () => {
    be.on('mark_as_sticker', () => record({ is_sticker: true, has_transparency: true }))
    const item = uiItem({ has_transparency: true })
    const w = mountInspector(item)
    expect(button(w, 'sticker').attributes('title')).toBe('Add as Sticker')
    await button(w, 'sticker').trigger('click')
    await settle()
    expect(be.callsOf('mark_as_sticker')).toEqual([{ name: 'mark_as_sticker', args: { itemId: item.id } }])
    expect(w.emitted('update-sticker')).toEqual([[item, true]])
    expect(button(w, 'sticker').attributes('title')).toBe('Remove Sticker')
    // A sticker is unmarked.
    be.on('unmark_as_sticker', () => record({ is_sticker: false }))
    await w.setProps({ item: { ...item, isSticker: true } })
    await button(w, 'sticker').trigger('click')
    await settle()
    expect(be.names()).toContain('unmark_as_sticker')
    expect(button(w, 'sticker').attributes('title')).toBe('Add as Sticker')
  })

  it('an item without transparency that is no sticker offers no sticker button', () => {
    expect(mountInspector(uiItem({ has_transparency: false })).find('[data-action="sticker"]').exists()).toBe(false)
    expect(mountInspector(uiItem({ is_sticker: true })).find('[data-action="sticker"]').exists()).toBe(true)
  })

  it('a failed sticker mark writes the console line and shows "Failed to update sticker status"', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {})
    be.on('mark_as_sticker', () => {
      throw 'Failed to mark as sticker: item not found'
    })
    const w = mountInspector(uiItem({ has_transparency: true }))
    await button(w, 'sticker').trigger('click')
    await settle()
    expect(logged).toHaveBeenCalledWith('Failed to mark as sticker:', 'Failed to mark as sticker: item not found')
    expect(notes.notifications.map(({ type, title, message, duration }) => ({ type, title, message, duration }))).toEqual([
      { type: 'error', title: 'Failed to update sticker status', message: 'Failed to mark as sticker: item not found', duration: 5000 },
    ])
    expect(w.emitted('update-sticker')).toBeUndefined()
    expect(button(w, 'sticker').attributes('title')).toBe('Add as Sticker')
  })

  it('reveals the file; a failure shows "Could not show file in folder" with the error for 5 s', async () => {
    be.on('reveal_in_folder', () => null)
    const w = mountInspector(uiItem({ file_path: '/lib/a b.gif' }))
    await button(w, 'reveal').trigger('click')
    await flushPromises()
    expect(be.callsOf('reveal_in_folder').map((c) => c.args)).toEqual([{ filePath: '/lib/a b.gif' }])
    expect(notes.notifications).toHaveLength(0)
    be.on('reveal_in_folder', () => {
      throw 'File missing: /lib/a b.gif'
    })
    await button(w, 'reveal').trigger('click')
    await settle()
    expect(notes.notifications.map(({ type, title, message, duration }) => ({ type, title, message, duration }))).toEqual([
      { type: 'error', title: 'Could not show file in folder', message: 'File missing: /lib/a b.gif', duration: 5000 },
    ])
  })

  it('the preview plays while the pointer is over it', async () => {
    const w = mountInspector(uiItem({ preview_path: '/data/previews/p.png' }))
    const preview = w.get('.lk-inspector-preview')
    await w.get('.lk-thumbnail-still').trigger('load')
    expect(w.find('.lk-thumbnail-animated').exists()).toBe(false)
    await preview.trigger('mouseenter')
    expect(w.get('.lk-thumbnail-animated').attributes('src')).toBe('asset://localhost/%2Flib%2Fclip1.gif')
    expect(w.get('.lk-thumbnail-animated').isVisible()).toBe(true)
    await preview.trigger('mouseleave')
    expect(w.get('.lk-thumbnail-animated').isVisible()).toBe(false)
    expect(w.get('.lk-thumbnail-still').attributes('src')).toBe('asset://localhost/%2Fdata%2Fpreviews%2Fp.png')
  })
})
