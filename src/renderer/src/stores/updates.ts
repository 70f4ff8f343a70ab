// Updates: the update flow's one state (see updateState.ts) and the actions
// that move it — the check, the install and the restart — used alike by the
// start-up check, the toolbar's refresh and the settings' Updates card. Each
// caller tells its own outcome (the start-up check in the main window's
// notices, the card in the settings' own).
import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import { type Unlisten, call, failureText, listen } from '@/api'
import { translate } from '@/i18n'
import { messageText } from '@/i18n/backendText'
import { useLibraryStore } from './library'
import { storeServices as services } from './services'
import {
  type FoundUpdate,
  IDLE,
  type UpdateEvent,
  type UpdateState,
  cancellable,
  isCancelledUpdateText,
  isNotConfigured,
  knownUpdate,
  nextUpdateState,
  plainUpdateFailure,
  restartPending,
  updateCheckFailure,
} from './updateState'

/** `cancelled`: the user stopped it; `notConfigured`: the build has no update service. Neither is a failure to tell. */
export type CheckOutcome =
  | { ok: true; update: FoundUpdate | null }
  | { ok: false; error: unknown; cancelled?: boolean; notConfigured?: boolean }
export type StepOutcome = { ok: true } | { ok: false; error: unknown; text: string; cancelled?: boolean }

export const useUpdatesStore = defineStore('updates', () => {
  const state = ref<UpdateState>(IDLE)
  /** The version of the update known, for the toolbar's menu. */
  const updateAvailable = computed(() => knownUpdate(state.value)?.version ?? null)

  /** Moves the state; false when the event does not apply to it. */
  function apply(event: UpdateEvent): boolean {
    const next = nextUpdateState(state.value, event)
    if (next === state.value) return false
    state.value = next
    return true
  }

  /** Asks for an update; undefined when a check or an install runs already. */
  async function check(): Promise<CheckOutcome | undefined> {
    if (!apply({ type: 'check' })) return undefined
    try {
      const reply = await call('check_for_updates')
      const update = reply ? { version: reply.version, releaseNotes: reply.releaseNotes ?? null } : null
      apply({ type: 'checked', update })
      return { ok: true, update }
    } catch (error) {
      if (isCancelledUpdateText(failureText(error, ''))) {
        apply({ type: 'cancelled' })
        return { ok: false, error, cancelled: true }
      }
      if (isNotConfigured(error)) {
        apply({ type: 'notConfigured' })
        return { ok: false, error, notConfigured: true }
      }
      apply({ type: 'failed', text: updateCheckFailure(error).status })
      return { ok: false, error }
    }
  }

  /** Installs the update found; undefined when there is none to install now. */
  async function install(automatic: boolean): Promise<StepOutcome | undefined> {
    if (!apply({ type: 'install', automatic })) return undefined
    let unlisten: Unlisten | undefined
    try {
      unlisten = await listen('update_download_progress', (p) =>
        apply({ type: 'progress', phase: p.phase, received: p.received, total: p.total ?? null }),
      ).catch(() => undefined)
      await call('install_update')
      apply({ type: 'installed' })
      return { ok: true }
    } catch (error) {
      const raw = failureText(error, automatic ? 'settings.notifications.autoInstallFailedMessage' : 'settings.notifications.installFailedMessage')
      if (isCancelledUpdateText(raw)) {
        apply({ type: 'cancelled' })
        return { ok: false, error, text: 'settings.updates.progress.installCancelled', cancelled: true }
      }
      const text = plainUpdateFailure(raw)
      apply({ type: 'failed', text })
      return { ok: false, error, text }
    } finally {
      unlisten?.()
    }
  }

  /** Stops the running check or the install's download; nothing while neither runs. */
  async function cancel(): Promise<void> {
    if (!cancellable(state.value)) return
    try {
      await call('cancel_update')
    } catch (error) {
      console.error('Failed to cancel the update:', error)
    }
  }

  /** Restarts the program into the installed update; undefined when none is installed. */
  async function restart(): Promise<StepOutcome | undefined> {
    if (!restartPending(state.value)) return undefined
    try {
      await call('restart_app')
      return { ok: true }
    } catch (error) {
      const text = failureText(error, 'settings.notifications.restartFailedMessage')
      apply({ type: 'failed', text })
      return { ok: false, error, text }
    }
  }

  /** The settings opened: see the `opened` event. */
  function settingsOpened(): void {
    apply({ type: 'opened' })
  }

  /** Logs a check that failed; a build without an update service is only noted. */
  function logFailedCheck(outcome: CheckOutcome | undefined, text: string): void {
    if (!outcome || outcome.ok) return
    if (outcome.notConfigured) console.info('This build has no update service:', outcome.error)
    else console.error(text, outcome.error)
  }

  async function refreshUpdateAvailability(): Promise<void> {
    logFailedCheck(await check(), 'Failed to check for updates:')
  }

  async function runStartupUpdateCheck(): Promise<void> {
    const outcome = await check()
    logFailedCheck(outcome, 'Failed to check for updates on startup:')
    if (!outcome?.ok || !outcome.update || useLibraryStore().appSettings.update_mode !== 'Automatic') return
    const { version } = outcome.update
    // Found, then installed or failed: one toast tells the install's story.
    const story = 'startup-update'
    services().notify({
      type: 'success',
      title: translate('settings.notifications.updateFoundTitle'),
      message: translate('settings.notifications.updateFoundMessage', { version }),
      duration: 5000,
      story,
    })
    const installed = await install(true)
    if (!installed) return
    if (installed.ok) {
      services().notify({
        type: 'success',
        title: translate('settings.notifications.updateInstalledTitle'),
        message: translate('settings.notifications.updateInstalledMessage'),
        duration: 5000,
        story,
      })
      return
    }
    if (installed.cancelled) return
    console.error('Failed to install update automatically on startup:', installed.error)
    services().notify({
      type: 'error',
      title: translate('settings.notifications.automaticUpdateFailedTitle'),
      message: messageText(installed.text),
      duration: 5000,
      story,
    })
  }

  return { state, updateAvailable, check, install, cancel, restart, settingsOpened, refreshUpdateAvailability, runStartupUpdateCheck }
})

export type UpdatesStore = ReturnType<typeof useUpdatesStore>
