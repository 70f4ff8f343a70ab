import { afterEach, describe, expect, it, vi } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import type { ShellGlobal } from '@/api/bridge'
import { i18n } from '@/i18n'
import { APP_VERSION } from '@/lib/version'
import { configureGifStoreServices } from '@/stores/gif'
import { type FakeBackend, fakeBackend, settle } from '@/testing/fakeBackend'
import ToolbarSearch from './ToolbarSearch.vue'

let be: FakeBackend | undefined
let wrapper: VueWrapper | undefined
afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  be?.restore()
  delete window.__LOOP_KEEP__
  configureGifStoreServices()
  vi.restoreAllMocks()
  document.body.innerHTML = ''
})

/** The shell's own operations (opening an address) as the page sees them. */
function fakeShell(shellOpen: (args: unknown) => Promise<string>) {
  const ops: [string, unknown][] = []
  const shell: ShellGlobal = {
    label: 'main',
    testFlags: {},
    invoke: (cmd, args) => {
      ops.push([cmd, args])
      return cmd === 'plugin:shell|open' ? shellOpen(args) : Promise.resolve('null')
    },
    on: () => {},
    off: () => {},
  }
  window.__LOOP_KEEP__ = shell
  return ops
}

async function mountToolbar(props: Record<string, unknown> = {}, options: { native?: boolean; update?: string | null; shortcut?: string } = {}) {
  setActivePinia(createPinia())
  be = fakeBackend({
    get_app_settings: () => ({ search_shortcut: options.shortcut ?? '' }),
    get_current_version: () => '2.4.0',
    get_current_architecture: () => 'x86_64',
    check_for_updates: () => (options.update ? { version: options.update, releaseNotes: null } : null),
    open_settings_window: () => null,
    open_help_window: () => Promise.reject('Failed to open help window: no display'),
  })
  configureGifStoreServices({ track: () => {}, report: () => {} })
  const ops = options.native === false ? [] : fakeShell(() => Promise.reject('Address refused'))
  vi.spyOn(console, 'error').mockImplementation(() => {})
  const open = vi.spyOn(window, 'open').mockImplementation(() => null)
  wrapper = mount(ToolbarSearch, { props: { search: '', ...props }, global: { plugins: [i18n] }, attachTo: document.body })
  await settle()
  return { w: wrapper, ops, open }
}

const disabled = (w: VueWrapper, testid: string) => w.get(`[data-testid="${testid}"]`).attributes('disabled') !== undefined
const marked = (w: VueWrapper, testid: string) => w.get(`[data-testid="${testid}"]`).classes().includes('active')
const placeholder = (w: VueWrapper) => w.get('[data-testid="search-input"]').attributes('placeholder')
const menuItems = () => [...document.querySelectorAll('.lk-app-menu [data-menu]')] as HTMLElement[]

describe('ToolbarSearch', () => {
  it.each([
    ['library', {}, [false, false, false, false], [true, false], 'Search…  tag:funny  folder:drive'],
    ['list mode', { viewMode: 'list' }, [false, false, false, false], [false, true], 'Search…  tag:funny  folder:drive'],
    ['duplicates', { duplicateMode: true }, [true, true, true, true], [false, false], 'filter:duplicates'],
    ['GIPHY', { externalMode: 'search', disableViewModeToggle: true }, [true, true, false, false], [false, false], 'Search on GIPHY…'],
  ])('%s: controls disabled, views marked, placeholder', async (_, props, off, on, text) => {
    const { w } = await mountToolbar(props, { native: false })
    expect(['view-grid', 'view-list', 'toolbar-refresh', 'file-type-button'].map((id) => disabled(w, id))).toEqual(off)
    expect(['view-grid', 'view-list'].map((id) => marked(w, id))).toEqual(on)
    expect(placeholder(w)).toBe(text)
  })

  it('every keystroke sends the text, first as the new value, then as a search', async () => {
    const { w } = await mountToolbar({}, { native: false })
    await w.get('[data-testid="search-input"]').setValue('tag:cat')
    expect(w.emitted('update:search')).toEqual([['tag:cat']])
    expect(w.emitted('search')).toEqual([['tag:cat']])
  })

  it('the file-type menu shows the current choice and sends a new one', async () => {
    const { w } = await mountToolbar({ mediaTypeFilter: 'gif' }, { native: false })
    expect(w.get('[data-testid="file-type-button"]').text()).toContain('GIF')
    await w.get('[data-testid="file-type-button"]').trigger('click')
    expect([...document.querySelectorAll('[aria-checked="true"]')].map((e) => (e as HTMLElement).dataset.fileType)).toEqual(['gif'])
    ;(document.querySelector('[data-file-type="webp"]') as HTMLElement).click()
    await settle()
    expect(w.emitted('update:mediaTypeFilter')).toEqual([['webp']])
    expect(document.querySelector('.lk-toolbar-menu')).toBeNull()
  })

  it.each([
    ['', 'Ctrl+F'],
    ['Cmd + K', '⌘+K'],
    ['CmdOrCtrl+F', 'Ctrl+F'],
    ['Ctrl+Shift+F', 'Ctrl+Shift+F'],
  ])('the stored shortcut %j is shown as %j', async (shortcut, shown) => {
    const { w } = await mountToolbar({}, { shortcut })
    expect(w.get('[data-testid="search-shortcut"]').text()).toBe(shown)
  })

  it('the menu without an update: five entries and the version line; each closes the menu and acts', async () => {
    const { w, ops, open } = await mountToolbar()
    const openMenu = async () => {
      await w.get('[data-testid="menu-button"]').trigger('click')
      await settle()
    }
    await openMenu()
    expect(menuItems().map((e) => e.dataset.menu)).toEqual(['settings', 'help', 'website', 'feedback', 'version'])
    expect(menuItems()[4].textContent!.trim()).toBe('Loop Keep 2.4.0 (x86_64)')
    const pick = async (name: string) => {
      await openMenu()
      menuItems().find((e) => e.dataset.menu === name)!.click()
      await settle()
      expect(document.querySelector('.lk-app-menu')).toBeNull()
    }
    await pick('settings')
    await pick('help')
    await pick('website')
    await pick('feedback')
    expect(be!.callsOf('open_settings_window').map((c) => c.args)).toEqual([{ focusUpdates: false }])
    expect(be!.callsOf('open_help_window')).toHaveLength(1)
    expect(console.error).toHaveBeenCalledWith('Failed to open help window:', 'Failed to open help window: no display')
    // The address goes to the shell's checked opener; its refusal is only logged.
    const opened = ops.filter(([cmd]) => cmd === 'plugin:shell|open').map(([, a]) => (a as { path: string }).path)
    expect(opened).toHaveLength(1)
    expect(opened[0]).toMatch(/\?utm_source=app&utm_medium=menu&utm_campaign=toolbar$/)
    expect(console.error).toHaveBeenCalledWith('Failed to open official website:', 'Address refused')
    expect(open).not.toHaveBeenCalled()
    expect(w.emitted('open-feedback')).toHaveLength(1)
  })

  it('with an update available the menu leads with it, opening the settings at updates', async () => {
    const { w } = await mountToolbar({}, { update: '3.0.0' })
    expect(w.get('[data-testid="menu-button"]').text()).toBe('release_alert')
    await w.get('[data-testid="menu-button"]').trigger('click')
    await settle()
    expect(menuItems()[0].textContent).toContain('Update available: 3.0.0')
    menuItems()[0].click()
    await settle()
    expect(be!.callsOf('open_settings_window').map((c) => c.args)).toEqual([{ focusUpdates: true }])
  })

  it('outside the program the web site opens in a browser tab and the version line names the web', async () => {
    const { w, open } = await mountToolbar({}, { native: false })
    await w.get('[data-testid="menu-button"]').trigger('click')
    expect(menuItems().at(-1)!.textContent!.trim()).toMatch(new RegExp(`^Loop Keep ${APP_VERSION.replace(/\./g, '\\.')} \\(.+\\)$`))
    menuItems().find((e) => e.dataset.menu === 'website')!.click()
    await settle()
    expect(open).toHaveBeenCalledWith(expect.stringMatching(/utm_campaign=toolbar$/), '_blank', 'noopener')
    expect(be!.calls).toEqual([])
  })
})
