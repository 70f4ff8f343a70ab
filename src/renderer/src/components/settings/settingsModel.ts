// The settings overlay's pure rules: its sections, the hover-delay display,
// the shortcut rows and their display forms, the export file name and the
// keys a save changed.
import type { AppSettings } from '@/api'
import { isMacPlatform } from '@/lib/platform'
import type { ScreenTexts } from '@/i18n'

export type SectionId = 'general' | 'giphy' | 'updates' | 'shortcuts' | 'about'

export const SECTIONS: readonly { id: SectionId; labelKey: string }[] = [
  { id: 'general', labelKey: 'settings.sections.general' },
  { id: 'giphy', labelKey: 'settings.sections.giphy' },
  { id: 'updates', labelKey: 'settings.sections.updates' },
  { id: 'shortcuts', labelKey: 'settings.sections.shortcuts' },
  { id: 'about', labelKey: 'settings.sections.about' },
]

/** The section `step` places away from `current` in `ids`, wrapping around. */
export function stepSection<T>(ids: readonly T[], current: T, step: 1 | -1): T {
  const i = ids.indexOf(current)
  const n = ids.length
  return ids[(((i < 0 ? 0 : i) + step) % n + n) % n]
}

export const HOVER_DELAY_MAX_MS = 5000
export const HOVER_DELAY_STEP_MS = 100

/** A hover delay as the slider shows it: seconds with one decimal, in the window's language. */
export function formatHoverDelay(ms: number, { t, format }: ScreenTexts): string {
  return t('settings.general.gifHoverDelayValue', { value: format.fixed(clampHoverDelay(ms) / 1000, 1) })
}

/** A slider value as the setting stores it: a whole step between 0 and 5,000. */
export function clampHoverDelay(ms: unknown): number {
  const n = typeof ms === 'number' ? ms : Number(ms)
  if (!Number.isFinite(n)) return 0
  const stepped = Math.round(n / HOVER_DELAY_STEP_MS) * HOVER_DELAY_STEP_MS
  return Math.min(HOVER_DELAY_MAX_MS, Math.max(0, stepped))
}

const SIGNS = /[⌘⌥⌃⇧]/
const MAC_ORDER = ['ctrl', 'alt', 'shift', 'cmdorctrl', 'cmd']
const PC_NAME: Record<string, string> = { cmdorctrl: 'Ctrl', commandorcontrol: 'Ctrl', cmdorcontrol: 'Ctrl', commandorctrl: 'Ctrl', cmd: 'Super', meta: 'Super' }
const MAC_SIGN: Record<string, string> = { cmdorctrl: '⌘', cmd: '⌘', ctrl: '⌃', alt: '⌥', option: '⌥', shift: '⇧' }

/** A shortcut text as the shortcuts section shows it, on macOS with the key signs. */
export function shortcutDisplay(text: string | null | undefined, mac: boolean = isMacPlatform()): string {
  const cleaned = (text ?? '')
    .trim()
    .replace(/\s*\+\s*/g, '+')
    .replace(/command/gi, 'Cmd')
    .replace(/control/gi, 'Ctrl')
  if (!cleaned) return ''
  if (SIGNS.test(cleaned)) return cleaned.replace(/\s+/g, '')
  const parts = cleaned.split('+').filter((p) => p !== '')
  if (parts.length === 0) return ''
  // Elsewhere the system's modifier is Ctrl, and Cmd alone is the Super key.
  if (!mac) return parts.map((p, i) => (i < parts.length - 1 ? (PC_NAME[p.toLowerCase()] ?? p) : p)).join('+')
  const key = parts[parts.length - 1]
  const rank = (m: string) => MAC_ORDER.indexOf(m.toLowerCase())
  // Unknown modifiers first (rank -1), in their own order (the sort is stable).
  const modifiers = parts.slice(0, -1).sort((a, b) => rank(a) - rank(b))
  return modifiers.map((m) => MAC_SIGN[m.toLowerCase()] ?? m).join('') + key
}

export interface ShortcutRow {
  id: string
  titleKey: string
  descriptionKey: string
  shortcut: string
}

/** The shortcut rows in order; the full-screen row only on macOS. */
export function shortcutRows(searchShortcut: string | null | undefined, mac: boolean = isMacPlatform()): ShortcutRow[] {
  const row = (id: string, name: string, shortcut: string): ShortcutRow => ({
    id,
    titleKey: `settings.shortcuts.${name}Title`,
    descriptionKey: `settings.shortcuts.${name}Description`,
    shortcut,
  })
  const rows = [
    row('search', 'focusSearch', searchShortcut?.trim() ? searchShortcut : 'CmdOrCtrl+F'),
    row('toggle-sidebar', 'toggleSidebar', 'CmdOrCtrl+Alt+1'),
    row('toggle-inspector', 'toggleInspector', 'CmdOrCtrl+Alt+2'),
    row('refresh-library', 'refreshLibrary', 'CmdOrCtrl+R'),
  ]
  if (mac) rows.push(row('fullscreen', 'fullscreen', 'Ctrl+Cmd+F'))
  return rows
}

/** The export's proposed file name, dated in UTC. */
export function defaultExportFileName(now: Date): string {
  return `gif-library-backup-${now.toISOString().slice(0, 10)}.json`
}

const same = (a: unknown, b: unknown) => JSON.stringify(a ?? null) === JSON.stringify(b ?? null)

/** The settings keys whose values differ between two copies, in the record's order. */
export function changedSettingKeys(before: AppSettings, after: AppSettings): (keyof AppSettings)[] {
  const keys = new Set([...Object.keys(before), ...Object.keys(after)]) as Set<keyof AppSettings>
  return [...keys].filter((k) => !same(before[k], after[k]))
}

/** A deep copy of a settings record (the working copy never shares objects with the store). */
export function copySettings(s: AppSettings): AppSettings {
  return { ...s, duplicate_rules: { ...s.duplicate_rules } }
}

/** GIPHY's page about its API and its keys, opened by "Get a free API-key". */
export const GIPHY_API_DOCS_URL = 'https://developers.giphy.com/docs/api/'
