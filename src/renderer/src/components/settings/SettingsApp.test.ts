// The settings overlay mounted against a faked command layer: the working
// copy's saving (one save after the slider rests, a save on close, nothing
// saved by the loading itself), the GIPHY key check, the language switch,
// launch at startup and the sections' keyboard navigation.
import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import type { AppSettings } from '@/api'
import { useGifStore } from '@/stores/gif'
import { type FakeBackend, deferred, fakeBackend, snapshotRecord } from '@/testing/fakeBackend'
import { useUpdatesStore } from '@/stores/updates'
import { mountSettingsApp, useSettingsPage } from '@/testing/settingsPage'
import { defaultAppSettings } from '@/library/records'

let be: FakeBackend
let stored: AppSettings

function backend(over: Partial<AppSettings> = {}) {
  stored = { ...defaultAppSettings(), search_shortcut: 'Ctrl+F', giphy_api_key: 'old-key', ...over }
  be = fakeBackend({
    load_snapshot: () => ({ ...snapshotRecord(), settings: stored }),
    get_app_settings: () => stored,
    update_app_settings: (a) => {
      stored = a.settings as AppSettings
      return null
    },
    get_current_version: () => '1.4.2',
    get_external_provider_status: () => [],
    validate_giphy_api_key: (a) => {
      if (a.apiKey !== 'good-key') throw 'Giphy API error (401 Unauthorized)'
      return null
    },
    set_autostart_enabled: (a) => a.enabled,
  })
}

async function mountSettings() {
  // As in the program, the settings open over a loaded library (only that one is saved).
  await useGifStore().loadSnapshot()
  return mountSettingsApp()
}

const saves = () => be.callsOf('update_app_settings')

useSettingsPage(() => ({ track: vi.fn(), report: vi.fn() }))
afterEach(() => be?.restore())

describe('SettingsApp', () => {
  it('loading saves nothing; ten slider moves save once, 300 ms after the last, and show 2.5s', async () => {
    backend()
    const w = await mountSettings()
    await vi.advanceTimersByTimeAsync(1000)
    expect(saves()).toHaveLength(0)
    const slider = w.get('[data-testid="settings-hover-delay"]')
    for (let v = 250; v <= 2500; v += 250) {
      await slider.setValue(String(v))
      await vi.advanceTimersByTimeAsync(40)
    }
    expect(w.get('[data-testid="settings-hover-delay-value"]').text()).toBe('2.5s')
    expect(saves()).toHaveLength(0)
    await vi.advanceTimersByTimeAsync(299 - 40)
    expect(saves()).toHaveLength(0)
    await vi.advanceTimersByTimeAsync(1)
    await flushPromises()
    expect(saves()).toHaveLength(1)
    expect(stored.gif_hover_delay_ms).toBe(2500)
    expect(useGifStore().appSettings.gif_hover_delay_ms).toBe(2500)
    expect(localStorage.getItem('disableLazyLoading')).toBe('false')
    w.unmount()
  })

  it('closing 100 ms after a change still saves it', async () => {
    backend()
    const w = await mountSettings()
    await w.get('[data-testid="settings-hide-stickers"]').setValue(true)
    await vi.advanceTimersByTimeAsync(100)
    await w.get('[data-testid="settings-close"]').trigger('click')
    expect(w.emitted('close')).toHaveLength(1)
    w.unmount()
    await flushPromises()
    expect(saves()).toHaveLength(1)
    expect(stored.hide_stickers_from_all).toBe(true)
    await vi.advanceTimersByTimeAsync(1000)
    expect(saves()).toHaveLength(1)
  })

  it('a validated key is stored trimmed; a rejected one leaves the stored key', async () => {
    backend()
    const w = await mountSettings()
    await w.get('.lk-settings-nav [data-section="giphy"]').trigger('click')
    const field = w.get('[data-testid="giphy-key"]')
    expect((field.element as HTMLInputElement).value).toBe('old-key')
    expect(field.attributes('type')).toBe('password')
    expect(field.classes()).toEqual(expect.arrayContaining(['ph-mask', 'ph-no-capture']))
    await w.get('[data-testid="giphy-key-reveal"]').trigger('click')
    expect(field.attributes('type')).toBe('text')

    await field.setValue('  bad-key ')
    await w.get('[data-testid="giphy-validate"]').trigger('click')
    await flushPromises()
    expect(w.get('[data-testid="giphy-invalid"]').text()).toBe('This API key could not be validated.')
    await vi.advanceTimersByTimeAsync(400)
    expect(saves()).toHaveLength(0)

    await field.setValue('  good-key  ')
    expect(w.find('[data-testid="giphy-invalid"]').exists()).toBe(false)
    await w.get('[data-testid="giphy-validate"]').trigger('click')
    await flushPromises()
    expect(be.callsOf('validate_giphy_api_key').map((c) => c.args.apiKey)).toEqual(['bad-key', 'good-key'])
    expect(w.get('[data-testid="giphy-validate"]').text()).toBe('Valid.')
    expect(w.get('[data-testid="giphy-validate"]').attributes('disabled')).toBeDefined()
    await vi.advanceTimersByTimeAsync(300)
    await flushPromises()
    expect(stored.giphy_api_key).toBe('good-key')

    await w.get('[data-testid="giphy-clear"]').trigger('click')
    await vi.advanceTimersByTimeAsync(300)
    await flushPromises()
    expect(stored.giphy_api_key).toBe(null)
    expect(w.find('[data-testid="giphy-clear"]').exists()).toBe(false)
    w.unmount()
  })

  it('Follow system stores no language; a choice switches the texts at once', async () => {
    backend({ language: 'sv' })
    const w = await mountSettings()
    const select = w.get('[data-testid="settings-language"]')
    expect((select.element as HTMLSelectElement).value).toBe('sv')
    await select.setValue('de')
    expect(w.get('.lk-settings-title').text()).toBe('Einstellungen')
    await select.setValue('')
    expect(w.get('.lk-settings-title').text()).toBe('Settings')
    await vi.advanceTimersByTimeAsync(300)
    await flushPromises()
    expect(saves()).toHaveLength(1)
    expect(stored.language).toBe(null)
    w.unmount()
  })

  it('launch at startup follows the switch through the back end', async () => {
    backend()
    const store = useGifStore()
    // The store writes only after a load.
    be.on('load_snapshot', () => ({ ...emptyLibrary(), settings: stored }))
    await store.loadSnapshot()
    const w = await mountSettings()
    await w.get('[data-testid="settings-autostart"]').setValue(true)
    await vi.advanceTimersByTimeAsync(300)
    await flushPromises()
    expect(be.callsOf('set_autostart_enabled').map((c) => c.args)).toEqual([{ enabled: true }])
    await w.get('[data-testid="settings-autostart"]').setValue(false)
    await vi.advanceTimersByTimeAsync(300)
    await flushPromises()
    expect(be.callsOf('set_autostart_enabled').map((c) => c.args)).toEqual([{ enabled: true }, { enabled: false }])
    w.unmount()
  })

  it('Up and Down move through the sections, wrapping around; the shortcuts show their display forms', async () => {
    backend()
    const w = await mountSettings()
    const nav = w.get('.lk-settings-nav')
    await nav.trigger('keydown', { key: 'ArrowUp' })
    expect(w.get('.lk-settings-scroll').attributes('data-section')).toBe('about')
    expect(w.get('[data-testid="settings-about-version"]').text()).toBe('Version 1.4.2')
    await nav.trigger('keydown', { key: 'ArrowDown' })
    expect(w.get('.lk-settings-scroll').attributes('data-section')).toBe('general')
    await w.get('.lk-settings-nav [data-section="shortcuts"]').trigger('click')
    const rows = w.findAll('[data-shortcut] kbd').map((k) => [k.text(), k.attributes('aria-label')])
    expect(rows).toEqual([
      ['Ctrl+F', 'Keyboard shortcut: Focus Search Field'],
      ['Ctrl+Alt+1', 'Keyboard shortcut: Toggle Sidebar'],
      ['Ctrl+Alt+2', 'Keyboard shortcut: Toggle Inspector'],
      ['Ctrl+R', 'Keyboard shortcut: Refresh Library'],
    ])
    w.unmount()
  })

  it('the focus signals open the GIPHY section (focusing the key) and the updates section', async () => {
    backend()
    const w = await mountSettings()
    await w.setProps({ focusUpdatesSignal: 1 })
    expect(w.get('.lk-settings-scroll').attributes('data-section')).toBe('updates')
    await w.setProps({ focusGiphySignal: 1 })
    await flushPromises()
    expect(w.get('.lk-settings-scroll').attributes('data-section')).toBe('giphy')
    expect(document.activeElement).toBe(w.get('[data-testid="giphy-key"]').element)
    w.unmount()
  })

  it('the updates card: a Cancel beside a running check, then the package\'s progress and its Cancel', async () => {
    backend()
    // Each call held until the card's Cancel.
    let running: { stop: () => void } | null = null
    const held = (text: string) => () => {
      const d = deferred<null>()
      running = { stop: () => d.reject(text) }
      return d.promise
    }
    be.on('check_for_updates', held('Failed to check for updates: cancelled'))
    be.on('install_update', held('Failed to download and install update: cancelled'))
    be.on('cancel_update', () => {
      running?.stop()
      return running !== null
    })
    const w = await mountSettings()
    await w.setProps({ focusUpdatesSignal: 1 })
    await w.get('[data-testid="check-updates"]').trigger('click')
    expect(w.get('[data-testid="check-updates"]').text()).toBe('Checking...')
    await w.get('[data-testid="cancel-update"]').trigger('click')
    await flushPromises()
    expect(w.get('[data-testid="update-status"]').text()).toBe('The check for updates was cancelled.')
    expect(w.get('[data-testid="check-updates"]').attributes('disabled')).toBeUndefined()

    useUpdatesStore().state = { kind: 'available', update: { version: '2.0.0', releaseNotes: null } }
    await flushPromises()
    await w.get('[data-testid="install-update"]').trigger('click')
    await flushPromises()
    be.emit('update_download_progress', { phase: 'downloading', received: 4096, total: 16384 })
    await flushPromises()
    expect(w.get('[data-testid="update-status"]').text()).toBe('Downloading the update… 4 kB of 16 kB')
    expect(w.get('[data-testid="update-progress"]').attributes('aria-valuenow')).toBe('25')
    await w.get('[data-testid="cancel-update"]').trigger('click')
    await flushPromises()
    expect(be.callsOf('cancel_update')).toHaveLength(2)
    expect(w.get('[data-testid="update-status"]').text()).toBe('The update download was cancelled. Nothing was installed.')
    expect(w.find('[data-testid="update-progress"]').exists()).toBe(false)
    expect(w.find('[data-testid="cancel-update"]').exists()).toBe(false)
    expect(w.get('[data-testid="install-update"]').attributes('disabled')).toBeUndefined()
    w.unmount()
  })
})

const emptyLibrary = () => snapshotRecord()
