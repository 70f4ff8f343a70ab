// The settings over a library whose load failed, with the real store: a
// changed switch, the export and a merging import send nothing to the back
// end and say why in the settings' notices; the import that replaces the
// library still runs, and says where the unreadable file was kept; once a
// load succeeds, saving and exporting work again.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import type { ShellGlobal } from '@/api/bridge'
import { i18n } from '@/i18n'
import { NOTIFICATIONS_KEY, useNotificationStore } from '@/notifications/service'
import { WRITE_REFUSED, useGifStore } from '@/stores/gif'
import { type FakeBackend, deferred, fakeBackend, settingsRecord, snapshotRecord } from '@/testing/fakeBackend'
import { type SettingsWrapper, mountSettingsApp, useSettingsPage } from '@/testing/settingsPage'
import SettingsApp from './SettingsApp.vue'

const KEPT = '/home/u/.local/share/Loop Keep/gif-library-snapshot.json.corrupt-20260305T120000Z'
let be: FakeBackend
let dialogAnswer: string
let dialogs: string[]

function failedBackend(): void {
  be = fakeBackend({
    load_snapshot: () => Promise.reject('EOF while parsing an object at line 2 column 3'),
    get_app_settings: () => settingsRecord(),
    get_current_version: () => '1.4.2',
    get_external_provider_status: () => [],
    update_app_settings: () => null,
    export_library: () => null,
    import_library: () => ({ ...snapshotRecord(), kept_unreadable_file: KEPT }),
  })
}

function fakeShell(): void {
  const shell: ShellGlobal = {
    label: 'main',
    testFlags: {},
    invoke: async (cmd) => {
      if (!cmd.startsWith('plugin:dialog|')) return 'null'
      dialogs.push(cmd)
      return JSON.stringify(dialogAnswer)
    },
    on: () => {},
    off: () => {},
  }
  window.__LOOP_KEEP__ = shell
}

const mountSettings = mountSettingsApp

/** The settings' notices on screen, as "title | message", in text order (the newest shows on top). */
const notices = () =>
  [...document.querySelectorAll('[role="alert"]')].map(
    (n) => `${n.querySelector('.lk-notification-title')?.textContent?.trim()} | ${n.querySelector('.lk-notification-message')?.textContent?.trim() ?? ''}`,
  ).sort()

async function flipHideStickers(w: SettingsWrapper, on: boolean) {
  await w.get('[data-testid="settings-hide-stickers"]').setValue(on)
  await vi.advanceTimersByTimeAsync(300)
  await flushPromises()
}

async function importAs(choice: 'merge' | 'replace') {
  document.querySelector<HTMLElement>('[data-testid="import-button"]')!.click()
  await flushPromises()
  if (choice === 'replace') document.querySelector<HTMLElement>('[data-testid="import-dialog"] [data-choice="replace"]')!.click()
  await flushPromises()
  document.querySelector<HTMLElement>('[data-testid="import-accept"]')!.click()
  await flushPromises()
  await vi.advanceTimersByTimeAsync(0)
}

async function exportLibrary() {
  document.querySelector<HTMLElement>('[data-testid="export-button"]')!.click()
  await flushPromises()
}

const writes = () => be.calls.filter((c) => ['update_app_settings', 'export_library', 'import_library'].includes(c.name))

useSettingsPage(() => ({ track: vi.fn(), report: vi.fn(), notify: vi.fn(() => 1), dismiss: vi.fn() }))

beforeEach(async () => {
  dialogAnswer = '/backups/lib.json'
  dialogs = []
  fakeShell()
  failedBackend()
  await useGifStore().loadSnapshot()
  expect(useGifStore().libraryStatus).toBe('failed')
})

afterEach(() => {
  be?.restore()
  delete window.__LOOP_KEEP__
})

describe('settings over a library that could not be loaded', () => {
  it('a changed setting, the export and a merging import are refused with notices that say why', async () => {
    const w = await mountSettings()
    await flipHideStickers(w, true)
    await exportLibrary()
    await importAs('merge')
    expect(writes()).toEqual([])
    // No file is even asked for before an export that cannot be made.
    expect(dialogs).toEqual(['plugin:dialog|open'])
    expect(notices()).toEqual([
      `Export Failed | ${WRITE_REFUSED}`,
      `Import Failed | ${WRITE_REFUSED}`,
      `Settings not saved | ${WRITE_REFUSED}`,
    ])
    expect(WRITE_REFUSED).toMatch(/could not be loaded.*not saved or exported/)
    w.unmount()
  })

  it('a refused switch is put back to the stored value, and putting it back is no new save', async () => {
    const w = await mountSettings()
    const hideStickers = () => (w.get('[data-testid="settings-hide-stickers"]').element as HTMLInputElement).checked
    expect(hideStickers()).toBe(false)
    await flipHideStickers(w, true)
    expect(hideStickers()).toBe(false)
    await vi.advanceTimersByTimeAsync(1000)
    await flushPromises()
    expect(notices()).toEqual([`Settings not saved | ${WRITE_REFUSED}`])
    w.unmount()
  })

  it('an import that replaces the library runs, says where the unreadable file was kept, and writes work again', async () => {
    const w = await mountSettings()
    be.on('load_snapshot', () => snapshotRecord())
    await importAs('replace')
    expect(be.callsOf('import_library').map((c) => c.args)).toEqual([{ filePath: '/backups/lib.json', replace: true }])
    expect(useGifStore().libraryStatus).toBe('ready')
    expect(notices()).toEqual([
      'Import Successful | Your library has been replaced with the imported data',
      `The library file that could not be loaded was kept | It is beside the new library, as ${KEPT}`,
    ].sort())
    await flipHideStickers(w, true)
    dialogAnswer = '/backups/after.json'
    await exportLibrary()
    expect(be.callsOf('update_app_settings')).toHaveLength(1)
    expect(be.callsOf('export_library').map((c) => c.args)).toEqual([{ filePath: '/backups/after.json' }])
    w.unmount()
  })

  it('closing the settings right after a replacing import starts still gives its notices, in the window’s own area', async () => {
    // Inside the window, as the main view holds them: the settings' own area goes with them.
    const windowArea = useNotificationStore()
    const w = mount(SettingsApp, {
      props: { embedded: true, showHeaderClose: true },
      global: { plugins: [i18n], directives: { os: {} }, provide: { [NOTIFICATIONS_KEY as symbol]: windowArea } },
      attachTo: document.body,
    })
    await flushPromises()
    await vi.advanceTimersByTimeAsync(0)
    const held = deferred<unknown>()
    be.on('import_library', () => held.promise)
    be.on('load_snapshot', () => snapshotRecord())
    await importAs('replace')
    w.unmount()
    held.resolve({ ...snapshotRecord(), kept_unreadable_file: KEPT })
    await flushPromises()
    await vi.advanceTimersByTimeAsync(0)
    expect(useGifStore().libraryStatus).toBe('ready')
    expect(windowArea.notifications.map((n) => [n.title, n.duration])).toEqual([
      ['Import Successful', 3000],
      ['The library file that could not be loaded was kept', 0],
    ])
  })

  it('once the file is repaired and a load succeeds, the setting is saved and the export made', async () => {
    const w = await mountSettings()
    be.on('load_snapshot', () => snapshotRecord())
    await useGifStore().loadSnapshot()
    await flipHideStickers(w, true)
    await exportLibrary()
    expect(be.callsOf('update_app_settings').map((c) => (c.args.settings as { hide_stickers_from_all: boolean }).hide_stickers_from_all)).toEqual([true])
    expect(be.callsOf('export_library')).toHaveLength(1)
    expect(notices()).toEqual(['Export Successful | Your library has been exported successfully'])
    w.unmount()
  })
})
