// Every screen read in each of the eight languages against its English
// reading: a text node or a shown attribute that reads the same as in
// English is an English leftover, unless it is a name, a number or the
// user's own data, listed below.
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import type { GifItem } from '@/api'
import type { ShellGlobal } from '@/api/bridge'
import App from '@/App.vue'
import HelpApp from '@/help/HelpApp.vue'
import GifInspector from '@/components/inspector/GifInspector.vue'
import TagEditorView from '@/components/inspector/TagEditorView.vue'
import Sidebar from '@/components/sidebar/Sidebar.vue'
import ToolbarSearch from '@/components/toolbar/ToolbarSearch.vue'
import { configureGifStoreServices, useGifStore } from '@/stores/gif'
import { fakeBackend, folderRecord, gifRecord, settingsRecord, settle, snapshotRecord, type FakeBackend } from '@/testing/fakeBackend'
import { EMOJI_TABLE } from '@/emoji/table'
import { GIPHY_KEY_REQUIRED } from './backendText'
import { UI_LANGUAGE_CODES, i18n, setUiLocale } from './index'

vi.mock('@/analytics', async (original) => ({ ...(await original<typeof import('@/analytics')>()), trackEvent: vi.fn() }))

const LANGS = UI_LANGUAGE_CODES.filter((code) => code !== 'en')

// Texts that read the same in a language as in English: names, symbols and
// the fixtures' own data.
const SAME_EVERYWHERE = new Set([
  'Loop Keep',
  'GIPHY',
  'GIF',
  'GIFs',
  'WEBP',
  'WebP',
  'FPS',
  'S',
  'M',
  'L',
  '←',
  '→',
  '×',
  '·',
  'x86_64',
  'filter:duplicates',
  'Powered by GIPHY',
  'Loop Keep 1.0.0 (x86_64)',
  // The language select lists each language by its own name.
  'English',
  'Dansk',
  'Deutsch',
  'Español',
  'Suomi',
  'Français',
  'Norsk bokmål',
  'Svenska',
])

// Words a language shares with English (the catalogs' own allow-list).
const SAME_IN: Record<string, readonly string[]> = {
  da: ['Menu', 'System', 'Tip', 'Type', 'Support', 'Version 1.0.0'],
  de: ['Name', 'Updates', 'Sticker', 'Support', 'Version 1.0.0'],
  es: ['General', 'No'],
  fi: [],
  fr: ['Menu', 'Dimensions', 'Application', 'Actions', 'Type', 'Message', 'Version 1.0.0'],
  nb: ['Type'],
  sv: ['System', 'Support', 'Version 1.0.0'],
}

// The fixtures' data: file names, folder paths and labels, tags, sizes
// without words, dimensions, dates and emoji names (Unicode's, English).
const DATA = [
  /^clip\d+(\.gif)?$/,
  /^([\d\s.,]*(kB|kt|ko)? ?· )?giphy_\w+\.gif$/, // an imported file, alone or after its size
  /^\/lib\d*(\/(clip\d+|giphy_\w+)\.gif)?$/,
  /^lib\d*(\/clip\d+\.gif)?$/,
  /^(cat|dog|party)(, (cat|dog|party))*$/,
  /^(Ctrl|Alt|Shift|Super|F\d+)(\+.+)*$/, // key names
  /^[\d\s.,:×·%/+-]*$/, // numbers, dimensions, lengths, counts
  /^[\d\s.,]+ ?(kB|MB|GB|kt|Mt|Gt|ko|Mo|Go)$/, // sizes: the unit's symbol
  /^Loop Keep Help$/i, // the help's article titles come from its articles
]

const FOLDER_ERROR =
  'No GIF files found in this folder: is its drive connected? Its GIFs are kept until it can be read; remove the folder to drop them'

// Emoji are named by Unicode's English names in every language.
const EMOJI_NAMES = new Set(EMOJI_TABLE.map((entry) => entry.name))

function allowed(text: string, lang: string): boolean {
  if (EMOJI_NAMES.has(text)) return true
  if (!/\p{L}/u.test(text)) return true // symbols, emoji, numbers
  return SAME_EVERYWHERE.has(text) || SAME_IN[lang].includes(text) || DATA.some((re) => re.test(text))
}

const SHOWN_ATTRIBUTES = ['placeholder', 'title', 'aria-label', 'alt', 'aria-valuetext', 'aria-roledescription']

// What no one reads: hidden parts (a kept menu), icon ligatures, marks.
const UNSHOWN = 'script, style, [hidden], [style*="display: none"], [aria-hidden="true"], svg, .material-icon'

/** The texts a reader meets under `root`: text nodes and shown attributes. */
function readTexts(root: ParentNode = document.body): string[] {
  const found: string[] = []
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT | NodeFilter.SHOW_ELEMENT, {
    acceptNode: (node) =>
      node.nodeType === Node.ELEMENT_NODE && (node as Element).matches(UNSHOWN) ? NodeFilter.FILTER_REJECT : NodeFilter.FILTER_ACCEPT,
  })
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (node.nodeType === Node.TEXT_NODE) {
      const text = (node.textContent ?? '').replace(/\s+/g, ' ').trim()
      if (text) found.push(text)
      continue
    }
    for (const name of SHOWN_ATTRIBUTES) {
      const value = (node as Element).getAttribute(name)?.replace(/\s+/g, ' ').trim()
      if (value) found.push(value)
    }
  }
  return found
}

// The screens, each read once per language: name → texts.
type Reading = Map<string, string[]>

function fakeShell(): void {
  const shell: ShellGlobal = {
    label: 'main',
    testFlags: {},
    invoke: async (cmd) => (cmd === 'plugin:dialog|open' ? JSON.stringify('/lib3') : 'null'),
    on: () => {},
    off: () => {},
  }
  window.__LOOP_KEEP__ = shell
}

const GIFS: GifItem[] = [
  gifRecord(1, { tags: ['cat', 'favorite'], width: 480, height: 270, frame_count: 3, duration_ms: 300, file_size: 70_963 }),
  gifRecord(2, { tags: ['dog'], width: 320, height: 200, frame_count: 40, duration_ms: 65_400, file_size: 2_500_000 }),
  gifRecord(3, { tags: [], indexed: false }),
  // A GIPHY result without a title, imported: the back end's stand-in is its stored title.
  gifRecord(4, { title: 'Untitled GIF', file_name: 'giphy_a1.gif', file_path: '/lib/giphy_a1.gif', preview_path: '/previews/a1.png', tags: ['downloaded'] }),
]

// What the desktop's folder opener gives when it cannot show a folder.
const OPENER_FAILED = 'Failed to open folder: the application that opens folders exited with status exit code: 3'

function backend(lang: string): FakeBackend {
  const settings = settingsRecord({ language: lang, giphy_api_key: null })
  const library = snapshotRecord({
    indexed_folders: [folderRecord(1), folderRecord(2, { error: FOLDER_ERROR })],
    gifs: GIFS,
    tag_colors: { cat: '😀' },
    settings,
  })
  const noChanges = (a: Record<string, unknown>) => ({ items: a.existingItems, changes: { added: [], removed: [], moved: [], updated: [] } })
  return fakeBackend({
    load_snapshot: () => library,
    save_snapshot: () => null,
    get_app_settings: () => settings,
    update_app_settings: () => null,
    get_external_provider_status: () => [],
    set_duplicate_management_enabled: () => null,
    cancel_indexing: () => null,
    check_for_updates: () => null,
    get_current_version: () => '1.0.0',
    get_current_architecture: () => 'x86_64',
    index_new_gifs_only: noChanges,
    scan_new_folders: noChanges,
    check_new_folder: () => null,
    add_all_indexed_stickers: () => 0,
    update_folder_scan_timestamps: () => null,
    index_unindexed_files: (a) => a.items,
    normalize_tags: (a) => a.tags,
    copy_to_clipboard: (a) => ({ ...(a.item as GifItem), usage_count: 1 }),
    search_external_provider: () => Promise.reject(GIPHY_KEY_REQUIRED),
    get_trending_gifs: () => Promise.reject(GIPHY_KEY_REQUIRED),
    open_folder: () => Promise.reject(OPENER_FAILED),
    find_duplicate_group_ids: () => [`${GIFS[0].id}:copy`],
  })
}

const byTestId = (id: string) => document.querySelector<HTMLElement>(`[data-testid="${id}"]`)

async function click(target: HTMLElement | null | undefined): Promise<void> {
  expect(target, 'a control to click').toBeTruthy()
  target!.click()
  await settle()
}

async function contextMenu(target: Element | null | undefined): Promise<void> {
  expect(target, 'an entry to open a menu on').toBeTruthy()
  target!.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 20, clientY: 20 }))
  await settle()
}

/** Ends open menus and dialogs as a user would: Escape, or the dialog's own close. */
async function closeAll(): Promise<void> {
  for (let i = 0; i < 3; i++) {
    const close = byTestId('dialog-close') ?? byTestId('confirm-cancel') ?? byTestId('emoji-picker-backdrop')
    if (close) close.click()
    else (document.activeElement ?? document.body).dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))
    await settle()
  }
}

/** Walks the main window through its screens in one language. */
async function readMainWindow(lang: string): Promise<Reading> {
  const reading: Reading = new Map()
  const take = (name: string) => reading.set(name, readTexts())
  setActivePinia(createPinia())
  fakeShell()
  const be = backend(lang)
  configureGifStoreServices({ track: () => {}, report: () => {}, notify: () => undefined })
  setUiLocale(lang)
  Object.defineProperty(HTMLElement.prototype, 'scrollTo', { value: () => {}, configurable: true })
  vi.stubGlobal('fetch', () => Promise.reject(new Error('no network in tests')))
  const store = useGifStore()
  await store.loadSnapshot()
  const w: VueWrapper = mount(App, { global: { plugins: [i18n], directives: { os: {} } }, attachTo: document.body })
  try {
    await settle()
    // The grid with the sidebar, the toolbar and the inspector of a selected item.
    store.selectGif(store.filteredGifs.find((item) => item.tags.includes('dog')) ?? null)
    await settle()
    // The untitled import's preview fails to load.
    document.querySelector(`.lk-card[data-id="${GIFS[3].id}"] .lk-thumbnail-still`)?.dispatchEvent(new Event('error'))
    await settle()
    take('grid')
    await click(byTestId('grid-toggle-inspector'))
    take('grid with inspector')
    store.selectGif(store.filteredGifs.find((item) => item.id === GIFS[3].id) ?? null)
    await settle()
    take('inspector of an untitled import')

    // A card's menu, the tag menu and the emoji picker.
    document.querySelector('.lk-card')?.dispatchEvent(new MouseEvent('mouseenter'))
    await settle()
    await click(document.querySelector<HTMLElement>('.lk-card [data-action="more"]'))
    take('card menu')
    await closeAll()
    await click(document.querySelector<HTMLElement>('.lk-sidebar-emoji'))
    take('emoji picker')
    await closeAll()

    // The sidebar's menu on a folder and on a tag, and the removal question.
    await contextMenu(document.querySelector('.lk-sidebar-entry .has-error')?.closest('.lk-sidebar-entry'))
    take('folder menu')
    await click(byTestId('context-remove'))
    take('remove folder question')
    await click(byTestId('confirm-cancel'))
    await contextMenu(document.querySelector('.lk-sidebar-emoji')?.closest('.lk-sidebar-entry'))
    take('tag menu')
    await closeAll()
    await contextMenu(document.querySelector('.lk-sidebar-entry .has-error')?.closest('.lk-sidebar-entry'))
    await click(byTestId('context-open-folder'))
    take('open folder failure')
    await closeAll()

    // Notices: a copy, a tag edit, an added folder.
    store.selectGif(store.filteredGifs.find((item) => item.tags.includes('cat')) ?? null)
    await settle()
    be.emit('menu-copy', null)
    await settle()
    w.findComponent(TagEditorView).vm.$emit('update', ['cat', 'party'])
    await settle()
    take('copy and tag notices')
    w.findComponent(Sidebar).vm.$emit('add-folder')
    await settle()
    take('add folder dialog')
    await closeAll()

    // The list.
    store.viewMode = 'list'
    await settle()
    take('list')
    await click(byTestId('list-columns'))
    take('list columns')
    await closeAll()
    await click(document.querySelector<HTMLElement>('.lk-list-body [data-testid="row-actions"]'))
    take('row menu')
    await closeAll()
    store.viewMode = 'grid'
    await settle()

    // The delete question of the inspector.
    store.selectGif(store.filteredGifs.find((item) => item.tags.includes('dog')) ?? null)
    await settle()
    await click((w.findComponent(GifInspector).element as HTMLElement).querySelector<HTMLElement>('.lk-inspector-delete'))
    take('delete question')
    await closeAll()

    // Feedback.
    w.findComponent(ToolbarSearch).vm.$emit('open-feedback')
    await settle()
    take('feedback')
    await closeAll()

    // The toolbar's application menu.
    await click(byTestId('menu-button'))
    take('application menu')
    await closeAll()

    // Duplicates, searched.
    be.emit('menu-manage-duplicates', null)
    await settle()
    take('duplicate groups')
    await click(byTestId('duplicates-rules-button'))
    take('duplicate rules')
    await closeAll()
    w.findComponent(Sidebar).vm.$emit('select', 'library:all')
    await settle()

    // GIPHY without a key.
    w.findComponent(Sidebar).vm.$emit('select', 'external:search')
    await settle()
    store.externalQuery = 'cats'
    await store.searchExternal('cats', { immediate: true })
    await settle()
    take('giphy without key')

    // Settings, section by section, and the reindex question.
    be.emit('menu-open-settings', true)
    await settle()
    for (const section of ['general', 'giphy', 'updates', 'shortcuts', 'about']) {
      await click(document.querySelector<HTMLElement>(`.lk-settings-nav [data-section="${section}"]`))
      take(`settings ${section}`)
    }
    await click(document.querySelector<HTMLElement>('.lk-settings-nav [data-section="general"]'))
    await click(byTestId('reindex-button'))
    take('reindex question')
    await closeAll()
  } finally {
    w.unmount()
    be.restore()
    delete window.__LOOP_KEEP__
    configureGifStoreServices()
    delete (HTMLElement.prototype as Partial<HTMLElement>).scrollTo
    vi.unstubAllGlobals()
    document.body.innerHTML = ''
  }
  return reading
}

async function readHelp(lang: string): Promise<Reading> {
  localStorage.setItem('loop-keep-ui-language', lang)
  const w = mount(HelpApp, { global: { directives: { os: {} } }, attachTo: document.body })
  try {
    await settle()
    const search = document.querySelector<HTMLInputElement>('input[type="search"]')!
    const chrome = readTexts(document.querySelector('.lk-help-topbar') ?? document.body)
    search.value = 'zzzz-nothing'
    search.dispatchEvent(new Event('input'))
    await settle()
    const nav = readTexts(document.querySelector('nav, .lk-help-sidebar') ?? document.body)
    return new Map([
      ['help chrome', chrome],
      ['help search', nav],
    ])
  } finally {
    w.unmount()
    localStorage.clear()
    document.body.innerHTML = ''
  }
}

const read = (kind: 'main' | 'help', lang: string): Promise<Reading> => (kind === 'main' ? readMainWindow(lang) : readHelp(lang))
const english = new Map<string, Reading>()

beforeAll(async () => {
  vi.spyOn(console, 'error').mockImplementation(() => {})
  vi.spyOn(console, 'warn').mockImplementation(() => {})
  english.set('main', await read('main', 'en'))
  english.set('help', await read('help', 'en'))
}, 240_000)

afterAll(() => {
  setUiLocale('en')
  vi.restoreAllMocks()
})

it('the English reading holds the texts the later cases were added for', () => {
  const main = english.get('main')!
  expect(main.get('grid')).toEqual(expect.arrayContaining(['Preview unavailable', 'Untitled GIF']))
  expect(main.get('inspector of an untitled import')).toContain('Untitled GIF')
  expect(main.get('open folder failure')?.join(' ')).toContain('the application that opens folders exited with status exit code: 3')
})

describe.each(LANGS)('the screens in %s', (lang) => {
  it.each(['main', 'help'] as const)('the %s window leaves no English text', async (kind) => {
    const own = await read(kind, lang)
    const leftovers: string[] = []
    for (const [screen, texts] of english.get(kind)!) {
      const theirs = own.get(screen)
      expect(theirs, `${screen} was read`).toBeDefined()
      expect(texts.length, `${screen} shows some text`).toBeGreaterThan(0)
      const englishTexts = new Set(texts)
      for (const text of new Set(theirs)) {
        if (englishTexts.has(text) && !allowed(text, lang)) leftovers.push(`${screen}: ${text}`)
      }
    }
    expect(leftovers).toEqual([])
  }, 240_000)
})
