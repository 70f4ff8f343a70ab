import { describe, expect, it } from 'vitest'
import { defaultAppSettings } from '@/library/records'
import {
  changedSettingKeys,
  clampHoverDelay,
  defaultExportFileName,
  formatHoverDelay,
  shortcutDisplay,
  shortcutRows,
  stepSection,
} from './settingsModel'
import { createFormatter } from '@/lib/format'
import { translate } from '@/i18n'
import de from '@/i18n/locales/de.json'

const english = { t: translate, format: createFormatter('en') }

describe('hover delay', () => {
  it.each([
    [0, 0, '0.0s'],
    [100, 100, '0.1s'],
    [2500, 2500, '2.5s'],
    [2549, 2500, '2.5s'],
    [2550, 2600, '2.6s'],
    [5000, 5000, '5.0s'],
    [7200, 5000, '5.0s'],
    [-300, 0, '0.0s'],
    [Number.NaN, 0, '0.0s'],
  ])('%s ms is stored as %s and shown as %s', (input, stored, shown) => {
    expect(clampHoverDelay(input)).toBe(stored)
    expect(formatHoverDelay(input, english)).toBe(shown)
  })

  it('every slider step is shown with one decimal, in the window’s language', () => {
    for (let ms = 0; ms <= 5000; ms += 100) expect(formatHoverDelay(ms, english)).toBe(`${(ms / 1000).toFixed(1)}s`)
    const germanForm = de.settings.general.gifHoverDelayValue
    const german = { t: (_key: string, args?: Record<string, unknown>) => germanForm.replace('{value}', String(args?.value)), format: createFormatter('de') }
    expect(formatHoverDelay(2500, german)).toBe('2,5 s')
  })
})

describe('shortcut display', () => {
  it.each([
    // text, on macOS, elsewhere
    ['Cmd+Shift+K', '⇧⌘K', 'Super+Shift+K'],
    ['CmdOrCtrl+Alt+1', '⌥⌘1', 'Ctrl+Alt+1'],
    ['CommandOrControl+R', '⌘R', 'Ctrl+R'],
    ['Ctrl+Cmd+F', '⌃⌘F', 'Ctrl+Super+F'],
    ['  command + shift + p ', '⇧⌘p', 'Super+shift+p'],
    // "option" is not in the order list: it goes first, shown as its sign.
    ['Control+Option+X', '⌥⌃X', 'Ctrl+Option+X'],
    ['Hyper+Cmd+Alt+Z', 'Hyper⌥⌘Z', 'Hyper+Super+Alt+Z'],
    ['⌘ ⇧ K', '⌘⇧K', '⌘⇧K'],
    ['Cmd++F', '⌘F', 'Super+F'],
    ['F5', 'F5', 'F5'],
    ['', '', ''],
    ['   ', '', ''],
  ])('%j → %j on macOS, %j elsewhere', (text, mac, other) => {
    expect(shortcutDisplay(text, true)).toBe(mac)
    expect(shortcutDisplay(text, false)).toBe(other)
  })

  it('lists four rows, the full-screen row only on macOS, and the search row falls back', () => {
    expect(shortcutRows('', false).map((r) => [r.id, r.shortcut])).toEqual([
      ['search', 'CmdOrCtrl+F'],
      ['toggle-sidebar', 'CmdOrCtrl+Alt+1'],
      ['toggle-inspector', 'CmdOrCtrl+Alt+2'],
      ['refresh-library', 'CmdOrCtrl+R'],
    ])
    const mac = shortcutRows('Cmd+K', true)
    expect(mac.map((r) => r.id)).toEqual(['search', 'toggle-sidebar', 'toggle-inspector', 'refresh-library', 'fullscreen'])
    expect(mac[0].shortcut).toBe('Cmd+K')
    expect(mac[4]).toMatchObject({ titleKey: 'settings.shortcuts.fullscreenTitle', shortcut: 'Ctrl+Cmd+F' })
  })
})

describe('sections and names', () => {
  it('Up and Down wrap around the section list', () => {
    const ids = ['general', 'giphy', 'updates', 'shortcuts', 'about']
    expect(stepSection(ids, 'about', 1)).toBe('general')
    expect(stepSection(ids, 'general', -1)).toBe('about')
    expect(stepSection(ids, 'giphy', 1)).toBe('updates')
  })

  it.each([
    ['2026-03-05T10:00:00Z', 'gif-library-backup-2026-03-05.json'],
    ['2026-03-05T23:59:59.999Z', 'gif-library-backup-2026-03-05.json'],
    ['2026-03-06T00:00:00Z', 'gif-library-backup-2026-03-06.json'],
    // Just before midnight UTC in a zone east of it is already the next local day.
    ['2026-03-05T23:30:00-01:00', 'gif-library-backup-2026-03-06.json'],
    ['2026-03-06T00:30:00+02:00', 'gif-library-backup-2026-03-05.json'],
  ])('an export at %s proposes %s', (at, name) => {
    expect(defaultExportFileName(new Date(at))).toBe(name)
  })

  it('names only the keys that changed, nested rules compared by value', () => {
    const a = defaultAppSettings()
    expect(changedSettingKeys(a, { ...a, duplicate_rules: { ...a.duplicate_rules } })).toEqual([])
    const b = { ...a, gif_hover_delay_ms: 900, language: 'de', duplicate_rules: { ...a.duplicate_rules, same_fps: true } }
    expect(changedSettingKeys(a, b)).toEqual(['language', 'gif_hover_delay_ms', 'duplicate_rules'])
  })
})
