// The Updates card as a user meets it in each state of the update flow: the
// status line, the check button, Cancel, the found update's block with its
// install (or restart) button, and the download's bar.
import { describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import { computed, defineComponent, h, ref } from 'vue'
import { i18n, setUiLocale } from '@/i18n'
import { formatterFor } from '@/lib/format'
import { defaultAppSettings } from '@/library/records'
import type { UpdateState } from '@/stores/updateState'
import SettingsUpdates from './SettingsUpdates.vue'
import type { SettingsActions } from './settingsActions'
import { type SettingsContext, provideSettingsContext } from './settingsContext'
import { updateCardView } from './updateCardView'

const update = { version: '2.0.0', releaseNotes: 'Faster search.' }

/** What the card shows: each part as its text, `!` before a button's text when it cannot be pressed. */
interface Seen {
  status: string | null
  check: string
  cancel: number
  update: string | null
  install: string | null
  bar: string | null
}

function cardIn(state: UpdateState): Seen {
  setUiLocale('en')
  const flow = ref(state)
  const context = {
    working: defaultAppSettings(),
    actions: { updateView: computed(() => updateCardView(flow.value)) } as unknown as SettingsActions,
    versionText: ref('1.0.0'),
  } as unknown as SettingsContext
  const Host = defineComponent({
    setup() {
      provideSettingsContext(context)
      return () => h(SettingsUpdates)
    },
  })
  const card = mount(Host, { global: { plugins: [i18n] } })
  const button = (selector: string) => {
    const b = card.find(selector)
    return b.exists() ? `${(b.element as HTMLButtonElement).disabled ? '!' : ''}${b.text()}` : null
  }
  const bar = card.find('[data-testid="update-progress"]')
  const seen: Seen = {
    status: card.find('[data-testid="update-status"]').exists() ? card.find('[data-testid="update-status"]').text() : null,
    check: button('[data-testid="check-updates"]') ?? '',
    cancel: card.findAll('[data-testid="cancel-update"]').length,
    update: card.find('[data-testid="update-found"] .lk-settings-row-title').exists()
      ? card.find('[data-testid="update-found"] .lk-settings-row-title').text()
      : null,
    install: button('[data-testid="install-update"]'),
    bar: bar.exists() ? (bar.attributes('aria-valuenow') ?? 'indeterminate') : null,
  }
  card.unmount()
  return seen
}

// Sizes as the page writes them everywhere (that formatter has tests of its own).
const size = (bytes: number) => formatterFor('en').size(bytes)
const CHECK = 'Check for Updates'
const FOUND = 'Update available: 2.0.0'
const quiet = { status: null, check: CHECK, cancel: 0, update: null, install: null, bar: null }

describe('the Updates card in each state of the update flow', () => {
  it.each<[string, UpdateState, Partial<Seen>]>([
    ['nothing asked yet', { kind: 'idle' }, {}],
    ['a check running, which can be stopped', { kind: 'checking', known: update }, { check: '!Checking...', cancel: 1 }],
    ['no update', { kind: 'upToDate' }, { status: 'You are running the latest version' }],
    ['an update found', { kind: 'available', update }, { status: 'Update 2.0.0 is available!', update: FOUND, install: 'Install Update' }],
    [
      'an update found and installing by itself, before its download reports',
      { kind: 'installing', update, automatic: true, progress: null },
      { status: 'Update 2.0.0 found. Installing automatically...', check: '!Checking...', cancel: 1, update: FOUND, install: '!Installing...' },
    ],
    [
      'an install asked for, before its download reports',
      { kind: 'installing', update, automatic: false, progress: null },
      { status: 'Update 2.0.0 is available!', check: `!${CHECK}`, cancel: 1, update: FOUND, install: '!Installing...' },
    ],
    [
      'a download of known length, a quarter in',
      { kind: 'installing', update, automatic: false, progress: { phase: 'downloading', received: 262_144, total: 1_048_576 } },
      { status: `Downloading the update… ${size(262_144)} of ${size(1_048_576)}`, check: `!${CHECK}`, cancel: 1, update: FOUND, install: '!Installing...', bar: '25' },
    ],
    [
      'a download of unknown length',
      { kind: 'installing', update, automatic: false, progress: { phase: 'downloading', received: 262_144, total: null } },
      { status: `Downloading the update… ${size(262_144)}`, check: `!${CHECK}`, cancel: 1, update: FOUND, install: '!Installing...', bar: 'indeterminate' },
    ],
    [
      'the package in and installing, which can no longer be stopped',
      { kind: 'installing', update, automatic: true, progress: { phase: 'installing', received: 0, total: null } },
      { status: 'Installing the update…', check: '!Checking...', update: FOUND, install: '!Installing...' },
    ],
    ['a check stopped', { kind: 'cancelled', step: 'check', update: null }, { status: 'The check for updates was cancelled.' }],
    [
      'a download stopped',
      { kind: 'cancelled', step: 'install', update },
      { status: 'The update download was cancelled. Nothing was installed.', update: FOUND, install: 'Install Update' },
    ],
    [
      'an update installed',
      { kind: 'installed', update },
      { status: 'Update installed successfully. Restart the app to apply the update.', update: FOUND, install: 'Restart App' },
    ],
    ['a check that failed: its words, and no update', { kind: 'failed', step: 'check', text: 'offline', update }, { status: 'offline' }],
    [
      'an install that failed, which can be tried again',
      { kind: 'failed', step: 'install', text: 'bad signature', update },
      { status: 'bad signature', update: FOUND, install: 'Install Update' },
    ],
    [
      'a restart that failed, which can be tried again',
      { kind: 'failed', step: 'restart', text: 'no program', update },
      { status: 'no program', update: FOUND, install: 'Restart App' },
    ],
    ['a build with no update service: said so, and a check can still be asked for', { kind: 'notConfigured' }, { status: 'Updates are not configured for this build: it has no update service to check.' }],
  ])('%s', (_, state, shown) => {
    const seen = cardIn(state)
    expect(seen).toEqual({ ...quiet, ...shown })
  })

  it('while a check or an install runs, nothing starts another; otherwise a check can always be asked for', () => {
    const states: UpdateState[] = [
      { kind: 'idle' },
      { kind: 'checking', known: null },
      { kind: 'upToDate' },
      { kind: 'available', update },
      { kind: 'installing', update, automatic: false, progress: null },
      { kind: 'installed', update },
      { kind: 'failed', step: 'install', text: 'x', update },
      { kind: 'cancelled', step: 'install', update },
    ]
    for (const state of states) {
      const seen = cardIn(state)
      const running = state.kind === 'checking' || state.kind === 'installing'
      expect(seen.check.startsWith('!'), state.kind).toBe(running)
      if (seen.install) expect(seen.install.startsWith('!'), state.kind).toBe(running)
      // Cancel only for what runs.
      expect(seen.cancel > 0, state.kind).toBe(running)
    }
  })
})
