import { afterEach, describe, expect, it, vi } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import type { AppSettings, GifItem, IndexedFolder } from '@/api'
import { i18n } from '@/i18n'
import { configureGifStoreServices, useGifStore } from '@/stores/gif'
import { type FakeBackend, fakeBackend, folderRecord, gifRecord, settle, snapshotRecord } from '@/testing/fakeBackend'
import { EMOJI_PART_NAMES, EMOJI_PART_URLS } from 'virtual:emoji-sprite-parts'
import { partOfSymbol, resetEmojiSprite } from '@/emoji/sprite'
import { symbolStemFor } from '@/emoji/symbols'
import { contextMenuFromKey } from '@/lib/keyboardFocus'
import Sidebar from './Sidebar.vue'

let be: FakeBackend | undefined
let wrapper: VueWrapper | undefined
afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  be?.restore()
  configureGifStoreServices()
  vi.restoreAllMocks()
  vi.unstubAllGlobals()
  document.body.innerHTML = ''
})

async function mountSidebar(gifs: GifItem[], folders: IndexedFolder[] = [folderRecord(1)], selected = 'all') {
  setActivePinia(createPinia())
  // The emoji sprite's parts never arrive: emoji stay text.
  vi.stubGlobal('fetch', vi.fn(() => new Promise(() => {})))
  be = fakeBackend({
    load_snapshot: () => snapshotRecord({ indexed_folders: folders, gifs, settings: {} as AppSettings }),
    save_snapshot: () => null,
    get_external_provider_status: () => [],
    rename_folder_display_name: () => null,
  })
  configureGifStoreServices({ track: () => {}, report: () => {} })
  vi.spyOn(console, 'error').mockImplementation(() => {})
  const store = useGifStore()
  await store.loadSnapshot()
  be.calls.length = 0
  wrapper = mount(Sidebar, {
    props: { allItems: store.gifs, folders: store.indexedFolders, selected },
    global: { plugins: [i18n], directives: { os: {} } },
    attachTo: document.body,
  })
  await settle()
  return { store, w: wrapper }
}

const entryIds = (w: VueWrapper, prefix: string) =>
  w.findAll('[data-entry-id]').map((e) => e.attributes('data-entry-id')!).filter((id) => id.startsWith(prefix))
function entry(w: VueWrapper, id: string) {
  const found = w.findAll('[data-entry-id]').find((e) => e.attributes('data-entry-id') === id)
  if (!found) throw new Error(`no entry ${id}`)
  return found
}
const count = (w: VueWrapper, id: string) => entry(w, id).find('.count').text()

describe('Sidebar', () => {
  it('lists ten of eleven tags with "Show 1 more tags", then all; listing stores no decoration', async () => {
    const tags = Array.from({ length: 11 }, (_, i) => `tag${String(i).padStart(2, '0')}`)
    const { store, w } = await mountSidebar(tags.map((t, i) => gifRecord(i + 1, { tags: [t] })))
    expect(entryIds(w, 'tag:')).toEqual(tags.slice(0, 10).map((t) => `tag:${t}`))
    expect(entry(w, 'show-more-tags').text()).toBe('visibilityShow 1 more tags')
    await entry(w, 'show-more-tags').trigger('click')
    expect(entryIds(w, 'tag:')).toHaveLength(11)
    expect(w.find('[data-entry-id="show-more-tags"]').exists()).toBe(false)
    expect(store.tagColors).toEqual({})
    expect(be!.names()).toEqual([])
  })

  it('draws thousands of folders as a window: the rows in view and the ends, the focused row kept while it scrolls away', async () => {
    const folders = Array.from({ length: 5000 }, (_, i) => folderRecord(i + 1, i === 2 ? { error: 'Drive not connected' } : {}))
    const { w } = await mountSidebar([gifRecord(1)], folders)
    const drawn = () => entryIds(w, 'folder:')
    expect(drawn().length).toBeLessThan(60)
    expect(drawn().slice(0, 5)).toEqual(['folder:/lib', 'folder:/lib2', 'folder:/lib3', 'folder:/lib4', 'folder:/lib5'])
    expect(drawn().at(-1)).toBe('folder:/lib5000')
    expect(entry(w, 'folder:/lib3').get('[data-testid="folder-error"]').text()).toBe('Drive not connected')
    expect(count(w, 'folder:/lib')).toBe('1')

    const focused = entry(w, 'folder:/lib5').element as HTMLElement
    focused.focus()
    await focused.dispatchEvent(new FocusEvent('focusin', { bubbles: true }))
    // The area scrolled down to about the 3,000th row.
    const list = w.get('[data-section="folders"] .lk-sidebar-entries').element as HTMLElement
    vi.spyOn(list, 'getBoundingClientRect').mockReturnValue(new DOMRect(0, -36 * 3000, 200, 36 * 5000))
    await w.get('.lk-sidebar-scroll').trigger('scroll')
    await new Promise((resolve) => requestAnimationFrame(resolve))
    await settle()
    const ids = drawn()
    expect(ids).toContain('folder:/lib3000')
    expect(ids).not.toContain('folder:/lib100')
    expect(ids.slice(0, 2)).toEqual(['folder:/lib', 'folder:/lib5'])
    expect(document.activeElement).toBe(entry(w, 'folder:/lib5').element)
    expect((entry(w, 'folder:/lib5').element as HTMLElement).style.position).toBe('absolute')
    expect(list.style.paddingTop).not.toBe('0px')
  })

  it("shows a folder's error under its name, as text, and still lets it be removed", async () => {
    const error = 'No GIF files found in this folder: is its drive connected? <b>kept</b>'
    const { w } = await mountSidebar([gifRecord(1)], [folderRecord(1, { error }), folderRecord(2)])
    const troubled = entry(w, 'folder:/lib')
    expect(troubled.get('[data-testid="folder-error"]').text()).toBe(error)
    expect(troubled.find('b').exists()).toBe(false)
    expect(troubled.get('[title]').attributes('title')).toBe(`/lib\n${error}`)
    expect(count(w, 'folder:/lib')).toBe('1')
    expect(entry(w, 'folder:/lib2').find('[data-testid="folder-error"]').exists()).toBe(false)
    await troubled.trigger('contextmenu', { clientX: 10, clientY: 10 })
    await settle()
    document.querySelector<HTMLElement>('[data-testid="context-remove"]')!.click()
    await settle()
    expect(w.emitted('remove-folder')).toEqual([[folderRecord(1).id]])
  })

  it('a library with only special tags shows "No tags yet" and counts over visible items', async () => {
    const { w } = await mountSidebar([
      gifRecord(1, { tags: ['favorite'] }),
      gifRecord(2, { tags: ['hidden'], file_path: '/lib/h.gif' }),
      gifRecord(3, { is_sticker: true }),
    ])
    expect(w.get('[data-section="tags"]').text()).toContain('No tags yet')
    expect([count(w, 'all'), count(w, 'untagged'), count(w, 'stickers'), count(w, 'hidden')]).toEqual(['2', '2', '1', '1'])
    expect(count(w, 'folder:/lib')).toBe('2')
  })

  it('counts each folder by whole path components and labels cloud folders', async () => {
    const { w } = await mountSidebar(
      [gifRecord(1, { file_path: 'C:\\GIFs\\a.gif' }), gifRecord(2, { file_path: 'C:\\GIFs2\\b.gif' })],
      [folderRecord(1, { path: 'C:\\GIFs' }), folderRecord(2, { path: 'C:\\GIFs2' }), folderRecord(3, { path: 'C:\\Users\\me\\Dropbox\\GIFs' })],
    )
    expect([count(w, 'folder:C:\\GIFs'), count(w, 'folder:C:\\GIFs2')]).toEqual(['1', '1'])
    expect(entry(w, 'folder:C:\\Users\\me\\Dropbox\\GIFs').find('.lk-sidebar-label').text()).toBe('Dropbox')
    expect(entry(w, 'folder:C:\\Users\\me\\Dropbox\\GIFs').find('use').attributes('href')).toBe('#icon-dropbox')
  })

  it('sorts tags from its menu, which shows the active order and closes on Escape', async () => {
    const { store, w } = await mountSidebar([gifRecord(1, { tags: ['b', 'a'] }), gifRecord(2, { tags: ['b'] })])
    const button = w.get('[data-testid="tag-sort-button"]')
    expect(button.attributes('title')).toBe('Sort tags by Name')
    await button.trigger('click')
    const menu = () => document.querySelector('.lk-sidebar-sort-menu')
    expect([...menu()!.querySelectorAll('[aria-checked="true"]')].map((e) => e.textContent?.trim())).toEqual(['Namecheck'])
    document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))
    await settle()
    expect(menu()).toBeNull()
    await button.trigger('click')
    ;(menu()!.querySelector('[data-sort="most-used"]') as HTMLElement).click()
    await settle()
    expect(store.tagSortPreference).toBe('most-used')
    expect(entryIds(w, 'tag:')).toEqual(['tag:b', 'tag:a'])
    expect(be!.callsOf('save_snapshot')).toHaveLength(1)
    expect(menu()).toBeNull()
  })

  // How a rename ends → the name sent to the back end (none: no rename).
  it.each([
    ['Enter', '  Reactions  ', 'Reactions'],
    ['blur', 'Reactions', 'Reactions'],
    ['Escape', 'Reactions', null],
    ['Enter', '   ', null],
  ])('a rename ended by %s with %j renames to %j', async (how, text, sent) => {
    const { w } = await mountSidebar([gifRecord(1)], [folderRecord(1, { path: '/home/me/gifs' })])
    await entry(w, 'folder:/home/me/gifs').get('.lk-sidebar-label').trigger('dblclick')
    const field = w.get('[data-testid="folder-rename"]')
    expect((field.element as HTMLInputElement).value).toBe('gifs')
    await field.setValue(text)
    if (how === 'blur') await field.trigger('blur')
    else await field.trigger('keydown', { key: how })
    await settle()
    expect(w.find('[data-testid="folder-rename"]').exists()).toBe(false)
    const calls = be!.callsOf('rename_folder_display_name').map((c) => c.args)
    expect(calls).toEqual(sent === null ? [] : [{ folderId: folderRecord(1).id, newName: sent }])
  })

  it('a rename to the name the folder already has sends nothing', async () => {
    const { w } = await mountSidebar([], [folderRecord(1, { display_name: 'Work' })])
    await entry(w, 'folder:/lib').get('.lk-sidebar-label').trigger('dblclick')
    await w.get('[data-testid="folder-rename"]').trigger('keydown', { key: 'Enter' })
    expect(be!.callsOf('rename_folder_display_name')).toEqual([])
  })

  it('right-click menus ask the view to remove a tag or a folder, or to open the folder', async () => {
    const { store, w } = await mountSidebar([gifRecord(1, { tags: ['cat'] })])
    const choose = async (id: string, action: string) => {
      await entry(w, id).trigger('contextmenu', { clientX: 5000, clientY: 5000 })
      await settle()
      const menu = document.querySelector('.lk-sidebar-context-menu') as HTMLElement
      const placed = (menu.parentElement as HTMLElement).style
      expect([placed.left, placed.top]).toEqual([`${window.innerWidth - 200}px`, `${window.innerHeight - 50}px`])
      const item = [...menu.querySelectorAll('.lk-menu-item')].find((b) => b.textContent?.includes(action)) as HTMLElement
      item.click()
      await settle()
      expect(document.querySelector('.lk-sidebar-context-menu')).toBeNull()
    }
    await choose('tag:cat', 'Remove tag')
    await choose('folder:/lib', 'Open folder')
    await choose('folder:/lib', 'Remove folder')
    expect(w.emitted('remove-tag')).toEqual([['cat']])
    expect(w.emitted('open-folder')).toEqual([['/lib']])
    expect(w.emitted('remove-folder')).toEqual([[folderRecord(1).id]])
    // Nothing was removed by the sidebar itself.
    expect(store.gifs[0].tags).toEqual(['cat'])
  })

  it('entries select, open the duplicates view and add folders; the tour markers are in place', async () => {
    const { w } = await mountSidebar([gifRecord(1, { tags: ['cat'] })])
    await entry(w, 'tag:cat').trigger('click')
    await entry(w, 'duplicates').trigger('click')
    await w.get('[data-tour-target="add-folder"]').trigger('click')
    expect(w.emitted('select')).toEqual([['tag:cat']])
    expect(w.emitted('open-duplicates')).toHaveLength(1)
    expect(w.emitted('add-folder')).toHaveLength(1)
    expect(entry(w, 'duplicates').attributes('data-tour-target')).toBe('manage-duplicates')
    expect(entry(w, 'external:search').attributes('data-tour-target')).toBe('giphy-search')
  })

  it('a chosen emoji is stored as the tag’s decoration and saved; an undecorated tag shows its default unsaved', async () => {
    const { store, w } = await mountSidebar([gifRecord(1, { tags: ['cat', 'pizza'] })])
    // Listing tags stores nothing: the defaults are for display only.
    expect(be!.callsOf('save_snapshot')).toHaveLength(0)
    expect(entry(w, 'tag:pizza').get('.lk-emoji-icon').attributes('aria-label')).toBe('🍕')
    await entry(w, 'tag:cat').get('.lk-sidebar-emoji').trigger('click')
    await settle()
    const search = document.querySelector<HTMLInputElement>('.lk-emoji-search')!
    search.value = 'pizza'
    search.dispatchEvent(new Event('input'))
    await settle()
    document.querySelector<HTMLButtonElement>('.lk-emoji-cell')!.click()
    await settle()
    expect(store.tagColors).toEqual({ cat: 'emoji:🍕' })
    expect((be!.callsOf('save_snapshot')[0].args.snapshot as { tag_colors: unknown }).tag_colors).toEqual({ cat: 'emoji:🍕' })
    expect(entry(w, 'tag:cat').get('.lk-emoji-icon').attributes('aria-label')).toBe('🍕')
  })

  it('the keyboard’s right-click on a focused tag or folder opens its menu; the tag’s emoji item leads to the picker, and the focus comes back to the entry', async () => {
    document.addEventListener('keydown', contextMenuFromKey)
    try {
      const { store, w } = await mountSidebar([gifRecord(1, { tags: ['cat'] })])
      const press = async (el: Element, init: KeyboardEventInit) => {
        el.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init }))
        await settle()
      }
      const menuItems = () => [...document.querySelectorAll<HTMLElement>('.lk-sidebar-context-menu [role="menuitem"]')].map((b) => b.textContent!.trim())
      const tag = entry(w, 'tag:cat').element as HTMLElement
      tag.focus()
      await press(tag, { key: 'F10', shiftKey: true })
      expect(menuItems()).toEqual(['tuneEdit tag style', 'deleteRemove tag'])
      expect(document.activeElement?.getAttribute('data-testid')).toBe('context-decoration')
      ;(document.activeElement as HTMLElement).click()
      await settle()
      expect(document.activeElement?.classList.contains('lk-emoji-search')).toBe(true)
      const search = document.activeElement as HTMLInputElement
      search.value = 'pizza'
      search.dispatchEvent(new Event('input'))
      await settle()
      document.querySelector<HTMLButtonElement>('.lk-emoji-cell')!.click()
      await settle()
      expect([store.tagColors, document.activeElement === tag]).toEqual([{ cat: 'emoji:🍕' }, true])

      const folder = entry(w, 'folder:/lib').element as HTMLElement
      folder.focus()
      await press(folder, { key: 'ContextMenu' })
      expect(menuItems()).toEqual(['folder_openOpen folder', 'deleteRemove folder'])
      await press(document.activeElement!, { key: 'Escape' })
      expect([document.querySelector('.lk-sidebar-context-menu'), document.activeElement === folder]).toEqual([null, true])
      // A text field keeps the key for its own menu.
      await entry(w, 'folder:/lib').get('.lk-sidebar-label').trigger('dblclick')
      await press(w.get('[data-testid="folder-rename"]').element, { key: 'F10', shiftKey: true })
      expect(document.querySelector('.lk-sidebar-context-menu')).toBeNull()
    } finally {
      document.removeEventListener('keydown', contextMenuFromKey)
    }
  })

  it('fetches the listed tags’ emoji parts at once, in a page that reports nothing in view, and no part of an unlisted tag', async () => {
    // A hidden window's page: the in-view observer never reports.
    resetEmojiSprite()
    vi.stubGlobal('IntersectionObserver', class {
      observe() {}
      unobserve() {}
      disconnect() {}
    })
    const listed = ['a0', 'a1', 'a2', 'a3', 'a4', 'a5', 'a6', 'a7', 'dog', 'pizza']
    await mountSidebar([gifRecord(1, { tags: [...listed, 'water', 'warning'] })])
    expect(entryIds(wrapper!, 'tag:')).toEqual(listed.map((t) => `tag:${t}`))
    const partName = (emoji: string) => EMOJI_PART_NAMES[partOfSymbol(symbolStemFor(emoji)!)!]
    const fetched = vi.mocked(fetch).mock.calls.map(([url]) => EMOJI_PART_NAMES[EMOJI_PART_URLS.findIndex((u: string) => String(url).endsWith(u))])
    // 🆕 (the undecorated a-tags) is in the common part.
    expect(new Set(fetched)).toEqual(new Set(['common', partName('🐶'), partName('🍕')]))
    expect(fetched).not.toContain(partName('🌊'))
    expect(fetched).not.toContain(partName('❗'))
    resetEmojiSprite()
  })
})
