import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { nextTick } from 'vue'
import { createPinia, setActivePinia } from 'pinia'
import type { GifItem, IndexedFolder } from '@/api'
import type { ShellGlobal } from '@/api/bridge'
import { trackEvent } from '@/analytics'
import { i18n } from '@/i18n'
import { NOTIFICATIONS_KEY, createNotificationService, type NotificationService } from '@/notifications/service'
import Sidebar from '@/components/sidebar/Sidebar.vue'
import ToolbarSearch from '@/components/toolbar/ToolbarSearch.vue'
import { configureGifStoreServices, useGifStore } from '@/stores/gif'
import { type FakeBackend, deferred, fakeBackend, folderRecord, gifRecord, settle, snapshotRecord } from '@/testing/fakeBackend'
import GifLibraryView from './GifLibraryView.vue'

vi.mock('@/analytics', async (original) => ({ ...(await original<typeof import('@/analytics')>()), trackEvent: vi.fn() }))

let be: FakeBackend
let wrapper: VueWrapper | undefined
let notes: NotificationService
let pickerAnswer: string | null = null

beforeEach(() => {
  localStorage.clear()
  vi.mocked(trackEvent).mockClear()
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  be?.restore()
  delete window.__LOOP_KEEP__
  configureGifStoreServices()
  vi.restoreAllMocks()
  vi.useRealTimers()
  document.body.innerHTML = ''
})

// The shell's own operations the view uses: the folder picker.
function fakeShell(): void {
  const shell: ShellGlobal = {
    label: 'main',
    testFlags: {},
    invoke: async (cmd) => (cmd === 'plugin:dialog|open' ? JSON.stringify(pickerAnswer) : 'null'),
    on: () => {},
    off: () => {},
  }
  window.__LOOP_KEEP__ = shell
}

function library(gifs: GifItem[], folders: IndexedFolder[]) {
  return snapshotRecord({ indexed_folders: folders, gifs, sort_preference: 'NameAscending', settings: undefined })
}

async function mountView(gifs: GifItem[] = [gifRecord(1, { tags: ['cat'] }), gifRecord(2)], folders: IndexedFolder[] = [folderRecord(1)]) {
  setActivePinia(createPinia())
  fakeShell()
  be = fakeBackend({
    load_snapshot: () => library(gifs, folders),
    save_snapshot: () => null,
    get_app_settings: () => ({}),
    get_external_provider_status: () => [],
    set_duplicate_management_enabled: () => null,
    cancel_indexing: () => null,
    check_for_updates: () => null,
    get_current_version: () => '1.0.0',
    get_current_architecture: () => 'x86_64',
    index_new_gifs_only: (a) => ({ items: a.existingItems, changes: { added: [], removed: [], moved: [], updated: [] } }),
    add_all_indexed_stickers: () => 0,
    scan_new_folders: (a) => ({ items: a.existingItems, changes: { added: [], removed: [], moved: [], updated: [] } }),
    update_folder_scan_timestamps: () => null,
    index_unindexed_files: (a) => a.items,
    open_folder: () => null,
    check_new_folder: () => null,
  })
  configureGifStoreServices({ track: () => {}, report: () => {}, notify: () => undefined })
  vi.spyOn(console, 'error').mockImplementation(() => {})
  vi.spyOn(console, 'warn').mockImplementation(() => {})
  const store = useGifStore()
  await store.loadSnapshot()
  notes = createNotificationService()
  wrapper = mount(GifLibraryView, {
    global: { plugins: [i18n], directives: { os: {} }, provide: { [NOTIFICATIONS_KEY as symbol]: notes } },
    attachTo: document.body,
  })
  await settle()
  const mountCalls = be.calls.splice(0)
  return { store, w: wrapper, mountCalls }
}

const root = (w: VueWrapper) => w.get('.gif-library-view')
const sidebar = (w: VueWrapper) => w.findComponent(Sidebar)
const confirmText = () => document.querySelector('[data-testid="confirm-dialog"]')?.textContent ?? null
const notice = () => notes.notifications.map((n) => `${n.type}: ${n.title}${n.message ? ` / ${n.message}` : ''}`)
async function answer(ok: boolean): Promise<void> {
  document.querySelector<HTMLElement>(`[data-testid="${ok ? 'confirm-accept' : 'confirm-cancel'}"]`)!.click()
  await settle()
}
function key(init: KeyboardEventInit, target: EventTarget = document.body): KeyboardEvent {
  const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init })
  target.dispatchEvent(event)
  return event
}

describe('GifLibraryView', () => {
  it.each([
    ['1000', '240px'], // above the maximum: ignored, the default applies
    ['300', '300px'],
    ['120', '240px'],
    ['abc', '240px'],
  ])('a stored sidebar width of %s gives %s', async (stored, width) => {
    localStorage.setItem('loop-keep-left-sidebar-width', stored)
    const { w } = await mountView()
    expect((root(w).element as HTMLElement).style.getPropertyValue('--sidebar-width')).toBe(width)
  })

  it('the "menu-*" events and the page shortcuts run the same reactions, never from a text field but the settings’ chord', async () => {
    const { w } = await mountView()
    const collapsed = () => root(w).classes().includes('sidebar-collapsed')
    be.emit('menu-toggle-sidebar', null)
    await settle()
    expect(collapsed()).toBe(true)
    expect(key({ key: '1', code: 'Digit1', ctrlKey: true, altKey: true }).defaultPrevented).toBe(true)
    await settle()
    expect(collapsed()).toBe(false)
    const search = w.get('[data-testid="search-input"]').element as HTMLInputElement
    key({ key: '1', code: 'Digit1', ctrlKey: true, altKey: true }, search)
    await settle()
    expect(collapsed()).toBe(false)

    key({ key: 'f', code: 'KeyF', ctrlKey: true })
    expect(document.activeElement).toBe(search)
    search.blur()
    be.emit('menu-find', null)
    expect(document.activeElement).toBe(search)

    key({ key: 'r', code: 'KeyR', ctrlKey: true })
    await settle()
    expect(be.names()).toContain('index_new_gifs_only')
    expect(notice()).toContain('info: Scanning... / Checking for new GIFs in your folders...')

    be.emit('menu-open-settings', true)
    await settle()
    expect(document.querySelector('[aria-label="Settings"]')).not.toBeNull()
    // The overlay is modal: the page's shortcuts do not reach the page behind it.
    expect(key({ key: '1', code: 'Digit1', ctrlKey: true, altKey: true }).defaultPrevented).toBe(false)
    await settle()
    expect(collapsed()).toBe(false)
    key({ key: 'Escape' })
    await settle()
    expect(document.querySelector('[aria-label="Settings"]')).toBeNull()
    // Ctrl+, is no field's own key: it opens the settings from the search field too.
    expect(key({ key: ',', code: 'Comma', ctrlKey: true }, search).defaultPrevented).toBe(true)
    await settle()
    expect(document.querySelector('[aria-label="Settings"]')).not.toBeNull()
  })

  it('the settings open where they were asked to, once: after "Add API key" or an update notice, the next opening starts as before', async () => {
    const { store } = await mountView()
    const section = () => document.querySelector('.lk-settings-scroll')?.getAttribute('data-section') ?? null
    const close = async () => {
      document.querySelector<HTMLElement>('[data-testid="settings-close"]')!.click()
      await settle()
      expect(section()).toBeNull()
    }
    const open = async (focusUpdates: boolean) => {
      be.emit('menu-open-settings', focusUpdates)
      await settle()
      return section()
    }
    store.giphyDefaultKeyRateLimited = true
    await settle()
    await answer(true)
    expect(section()).toBe('giphy')
    await close()
    expect(await open(false)).toBe('general')
    await close()
    expect(await open(true)).toBe('updates')
    await close()
    expect(await open(false)).toBe('general')
  })

  it('the guided tour waits while the settings are open, beneath which it would lie with its place for notices', async () => {
    // The test page lays nothing out: every control counts as shown, so the tour has its steps.
    vi.spyOn(Element.prototype, 'getClientRects').mockReturnValue([{}] as unknown as DOMRectList)
    await mountView([], [])
    await new Promise((done) => requestAnimationFrame(() => done(null)))
    await settle()
    const tourShown = () => document.querySelector('[data-testid="guided-tour"]') !== null
    expect(tourShown()).toBe(true)
    be.emit('menu-open-settings', false)
    await settle()
    expect(document.querySelector('[data-testid="settings"]')).not.toBeNull()
    expect(tourShown()).toBe(false)
    document.querySelector<HTMLElement>('[data-testid="settings-close"]')!.click()
    await settle()
    expect(tourShown()).toBe(true)
  })

  it('removing a folder asks first, naming it and its GIFs; only a yes removes and saves', async () => {
    const folder = folderRecord(1, { path: '/home/me/Dropbox/GIFs' })
    const gifs = [1, 2, 3].map((n) => gifRecord(n, { file_path: `/home/me/Dropbox/GIFs/${n}.gif` }))
    const { store, w } = await mountView([...gifs, gifRecord(4, { file_path: '/other/4.gif' })], [folder])
    sidebar(w).vm.$emit('remove-folder', folder.id)
    await settle()
    expect(confirmText()).toContain('Remove folder?')
    expect(confirmText()).toContain('“Dropbox” and its 3 GIFs will leave your library')
    await answer(false)
    expect([store.indexedFolders.length, store.gifs.length, be.names()]).toEqual([1, 4, []])
    sidebar(w).vm.$emit('remove-folder', folder.id)
    await settle()
    await answer(true)
    expect([store.indexedFolders.length, store.gifs.length]).toEqual([0, 1])
    expect(be.names()).toEqual(['save_snapshot'])
    expect(notice()).toContain('success: Folder Removed / The folder has been removed from your library.')
  })

  it('removing a tag asks first, naming it and how many GIFs carry it', async () => {
    const { store, w } = await mountView([gifRecord(1, { tags: ['Cat'] }), gifRecord(2, { tags: ['cat ', 'dog'] }), gifRecord(3)])
    sidebar(w).vm.$emit('remove-tag', 'cat')
    await settle()
    expect(confirmText()).toContain('The tag “cat” will be removed from 2 GIFs')
    await answer(false)
    expect(store.gifs.map((g) => g.tags)).toEqual([['Cat'], ['cat ', 'dog'], []])
    sidebar(w).vm.$emit('remove-tag', 'cat')
    await settle()
    await answer(true)
    expect(store.gifs.map((g) => g.tags)).toEqual([[], ['dog'], []])
  })

  it('a folder added while a pass runs is saved at once and scanned when the pass has ended', async () => {
    const { store, w } = await mountView([gifRecord(1, { indexed: false })])
    const hold = deferred<unknown>()
    be.on('index_unindexed_files', () => hold.promise)
    const pass = store.indexUnindexedFiles()
    await settle()
    pickerAnswer = '/new/folder'
    sidebar(w).vm.$emit('add-folder')
    await settle()
    expect(store.indexedFolders.map((f) => f.path)).toEqual(['/lib', '/new/folder'])
    expect(be.names()).toEqual(['index_unindexed_files', 'check_new_folder', 'save_snapshot'])
    expect(be.callsOf('check_new_folder')[0].args).toEqual({ folderPath: '/new/folder' })
    expect(notice()).toContain('success: Folder Added / Indexing will run in the background.')
    hold.resolve([gifRecord(1)])
    await pass
    await settle()
    const scans = be.callsOf('scan_new_folders').map((c) => (c.args.newFolders as IndexedFolder[]).map((f) => f.path))
    expect(scans).toEqual([['/new/folder']])

    // The same folder again is only reported.
    be.calls.length = 0
    sidebar(w).vm.$emit('add-folder')
    await settle()
    expect(be.names()).toEqual([])
    expect(notice()).toContain('info: Folder already added / /new/folder')
  })

  it.each([
    ['/', 'the folder is the file-system root', '/ is the root of the whole disk. Choose the folder that holds your GIFs.'],
    ['/proc/1', 'the folder is on the proc file system', "/proc/1 is on the system's proc file system, which holds no files of yours."],
    ['/home/u/.local/share/Loop Keep', "the folder is in Loop Keep's own data folder", "/home/u/.local/share/Loop Keep is inside Loop Keep's own data folder."],
  ])('a picked folder that can be no library folder (%s) is refused with the reason, before any save or scan', async (path, reason, message) => {
    const { store, w } = await mountView()
    be.on('check_new_folder', () => reason)
    pickerAnswer = path
    sidebar(w).vm.$emit('add-folder')
    await settle()
    expect(be.names()).toEqual(['check_new_folder'])
    expect(store.indexedFolders.map((f) => f.path)).toEqual(['/lib'])
    expect(notice()).toEqual([`error: Folder not added / ${message}`])
  })

  it('the status bar’s Cancel cancels the pass, and is disabled during the derived-data pass', async () => {
    const { store, w } = await mountView()
    store.isIndexing = true
    await settle()
    await w.get('[data-testid="status-cancel"]').trigger('click')
    expect(be.names()).toEqual(['cancel_indexing'])
    store.derivedPassRunning = true
    await settle()
    expect(w.get('[data-testid="status-cancel"]').attributes('disabled')).toBeDefined()
  })

  it('navigation sets the view’s query and title; an empty stickers view offers "Add all Stickers"', async () => {
    const { store, w } = await mountView([gifRecord(1, { tags: ['cat'] })])
    sidebar(w).vm.$emit('select', 'tag:cat')
    await settle()
    expect([store.searchQuery, w.get('[data-testid="view-title"]').text()]).toEqual(['tag:cat', 'cat'])
    sidebar(w).vm.$emit('select', 'recent-added')
    await settle()
    expect([store.searchQuery, store.sortOption]).toEqual(['', 'DateAddedDescending'])
    sidebar(w).vm.$emit('select', 'stickers')
    await settle()
    expect(w.get('[data-testid="stickers-placeholder"]').text()).toContain('No Stickers')
    await w.get('.lk-stickers-add').trigger('click')
    await settle()
    expect(be.names()).toContain('add_all_indexed_stickers')
    expect(notice()).toContain('success: Stickers Added / Added 0 stickers')
    expect(vi.mocked(trackEvent).mock.calls.filter(([name]) => name === 'library_navigation_selected').map(([, p]) => p!.destination_type)).toEqual([
      'tag',
      'recent_added',
      'stickers',
    ])
  })

  it('the title and the sidebar follow the query: a folder view while its own query stands, else the view the query is', async () => {
    const gifs = [gifRecord(1, { tags: ['cat'] }), gifRecord(2, { file_path: '/elsewhere/clip2.gif' })]
    const { store, w } = await mountView(gifs, [folderRecord(1, { display_name: 'My GIFs' })])
    const shown = () => ({
      query: store.searchQuery,
      title: w.get('[data-testid="view-title"]').text(),
      active: w.findAll('.lk-sidebar-entry.active').map((e) => e.attributes('data-entry-id')),
      items: store.filteredGifs.length,
    })
    const type = async (text: string) => {
      await w.get('[data-testid="search-input"]').setValue(text)
      await settle()
    }
    sidebar(w).vm.$emit('select', 'folder:/lib')
    await settle()
    expect(shown()).toEqual({ query: 'folder:/lib', title: 'My GIFs', active: ['folder:/lib'], items: 1 })
    await type('folder:/lib/')
    expect(shown()).toEqual({ query: 'folder:/lib/', title: 'My GIFs', active: ['folder:/lib'], items: 1 })
    await type('')
    expect(shown()).toEqual({ query: '', title: 'All GIFs', active: ['all'], items: 2 })
    sidebar(w).vm.$emit('select', 'folder:/lib')
    await settle()
    await type('clip')
    expect(shown()).toEqual({ query: 'clip', title: 'All GIFs', active: ['all'], items: 2 })
    // Typed out in full, a view's query opens that view.
    await type('tag:cat')
    expect(shown()).toEqual({ query: 'tag:cat', title: 'cat', active: ['tag:cat'], items: 1 })
    await type('folder:/lib')
    expect(shown()).toEqual({ query: 'folder:/lib', title: 'My GIFs', active: ['folder:/lib'], items: 1 })
  })

  it('reports only the last text of a burst of typing, 500 ms after it', async () => {
    const { w } = await mountView()
    vi.useFakeTimers()
    const input = w.get('[data-testid="search-input"]')
    for (const text of ['c', 'ca', 'cat']) {
      await input.setValue(text)
      vi.advanceTimersByTime(200)
    }
    const reports = () => vi.mocked(trackEvent).mock.calls.filter(([name]) => name === 'library_search_performed')
    expect(reports()).toHaveLength(0)
    vi.advanceTimersByTime(300)
    expect(reports().map(([, p]) => [p!.mode, p!.query_length, p!.result_count])).toEqual([['library', 3, 1]])
  })

  it('the GIPHY area: results as cards, the tabs only with a query, a tab change and a refresh load again', async () => {
    const { store, w } = await mountView()
    const page = (query: string, type: string) => ({
      items: (query.trim() ? [1, 2] : []).map((n) => ({
        external_id: `${type}${n}`,
        provider: 'giphy',
        title: `${query} ${n}`,
        gif_url: `https://media.giphy.com/${n}.gif`,
        preview_url: null,
        width: 100,
        height: 80,
        tags: [],
        source_url: null,
      })),
      query,
      provider: 'giphy',
      total_count: 2,
      next_page_token: null,
    })
    be.on('search_external_provider', (a) => page(String(a.query), String(a.contentType)))
    const searches = () => be.callsOf('search_external_provider').map((c) => `${c.args.query}/${c.args.contentType}`)
    sidebar(w).vm.$emit('select', 'external:search')
    await settle()
    expect(w.find('[data-testid="external-tabs"]').exists()).toBe(false)
    expect(w.find('[data-testid="external-empty-search"]').exists()).toBe(true)
    store.externalQuery = 'cats'
    await store.searchExternal('cats', { immediate: true })
    await settle()
    expect(w.findAll('[data-testid="external-card"]').map((c) => c.attributes('data-key'))).toEqual(['giphy:gifs1', 'giphy:gifs2'])
    await w.get('[data-testid="external-tab-gifs"]').trigger('click')
    await w.get('[data-testid="external-tab-stickers"]').trigger('click')
    await settle()
    expect(w.get('[data-testid="external-grid"]').attributes('data-content-type')).toBe('stickers')
    be.emit('menu-refresh', null)
    await settle()
    expect(searches()).toEqual(['/gifs', 'cats/gifs', 'cats/stickers', 'cats/stickers'])
    expect(notice()).not.toContain('info: Scanning... / Checking for new GIFs in your folders...')
    expect(w.get('[aria-label="GIPHY attribution"] img').attributes('alt')).toBe('Powered by GIPHY')
  })

  it('a quick selection step renders the grid alone, not the whole view', async () => {
    const { store, w } = await mountView()
    // The page has no size here, so the grid scrolls to every selected card.
    Object.defineProperty(HTMLElement.prototype, 'scrollTo', { value: () => {}, configurable: true })
    onTestFinished(() => {
      delete (HTMLElement.prototype as Partial<HTMLElement>).scrollTo
    })
    const [a, b] = store.filteredGifs
    store.selectGif(a)
    await nextTick()
    // The step after comes before the inspector follows (a held key), so nothing of the view's own changes.
    const viewTree = w.vm.$.subTree
    store.selectGif(b)
    await nextTick()
    expect(w.get('.lk-card.is-selected').attributes('data-id')).toBe(b.id)
    expect(w.vm.$.subTree).toBe(viewTree)
  })

  it('a new search starts its results at the top, in the grid and in the list', async () => {
    const { store, w } = await mountView([gifRecord(1, { tags: ['cat'] }), gifRecord(2, { tags: ['cat'] }), gifRecord(3)])
    const scrolled = (testid: string) => {
      const el = w.get(`[data-testid="${testid}"]`).element as HTMLElement
      let top = 400
      Object.defineProperty(el, 'scrollTop', { get: () => top, set: (v: number) => (top = v), configurable: true })
      return () => top
    }
    const search = async (text: string) => {
      w.findComponent(ToolbarSearch).vm.$emit('search', text)
      await settle()
    }
    const grid = scrolled('grid-scroll')
    await search('cat')
    expect(store.filteredGifs).toHaveLength(2)
    expect(grid()).toBe(0)

    store.viewMode = 'list'
    await settle()
    const list = scrolled('list-scroll')
    await search('')
    expect(list()).toBe(0)
  })

  it('a folder that no file manager opens says so', async () => {
    const { w } = await mountView()
    be.on('open_folder', () => Promise.reject('Failed to open folder: no file manager or default application opens it'))
    sidebar(w).vm.$emit('open-folder', '/gifs/one')
    await settle()
    expect(be.callsOf('open_folder').map((c) => c.args)).toEqual([{ folderPath: '/gifs/one' }])
    expect(notice()).toContain('error: Failed to open folder / Failed to open folder: no file manager or default application opens it')
  })

  it("the list's Show in folder opens the file's folder, and a failure says so as the inspector's does", async () => {
    const { store, w } = await mountView()
    store.viewMode = 'list'
    await settle()
    const reveal = async () => {
      await w.get('.lk-list-body [data-testid="row-actions"]').trigger('click')
      await settle()
      ;[...document.querySelectorAll<HTMLElement>('[role="menuitem"]')].find((b) => b.textContent?.endsWith('Show in folder'))!.click()
      await settle()
    }
    be.on('reveal_in_folder', () => null)
    await reveal()
    expect(be.callsOf('reveal_in_folder').map((c) => c.args)).toEqual([{ filePath: store.filteredGifs[0].filePath }])
    expect(notice()).toEqual([])
    be.on('reveal_in_folder', () => Promise.reject('File missing: /gifs/one/a.gif'))
    await reveal()
    expect(notice()).toEqual(['error: Could not show file in folder / File missing: /gifs/one/a.gif'])
    expect(notes.notifications[0].duration).toBe(5000)
  })

  it('a click on a card leaves a collapsed inspector collapsed, and an open one open', async () => {
    const { store, w } = await mountView()
    Object.defineProperty(HTMLElement.prototype, 'scrollTo', { value: () => {}, configurable: true })
    onTestFinished(() => {
      delete (HTMLElement.prototype as Partial<HTMLElement>).scrollTo
    })
    const collapsed = () => root(w).get('.main-content').classes().includes('details-collapsed')
    const click = async (n: number) => {
      await w.findAll('.lk-card')[n].trigger('click')
      await settle()
    }
    // The view starts with the inspector collapsed.
    await click(0)
    expect(store.selectedGif?.id).toBe(store.filteredGifs[0].id)
    expect(collapsed()).toBe(true)
    be.emit('menu-toggle-inspector', null)
    await settle()
    expect(collapsed()).toBe(false)
    await click(1)
    expect(store.selectedGif?.id).toBe(store.filteredGifs[1].id)
    expect(collapsed()).toBe(false)
  })

  it('tells the back end whether duplicate management is on, once mounted', async () => {
    const { mountCalls } = await mountView()
    expect(mountCalls.filter((c) => c.name === 'set_duplicate_management_enabled').map((c) => c.args)).toEqual([{ enabled: true }])
  })
})
