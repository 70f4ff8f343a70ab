// The Updates card's flow: the check, the install (at once after the check
// when updates are automatic) and the restart once installed.
import { ref } from 'vue'
import { call } from '@/api'
import { type SettingsFlow, failureText } from './settingsFlow'

export type StatusKind = 'success' | 'info' | 'error'
export interface StatusMessage {
  kind: StatusKind
  /** A catalog key, or (for errors) the error's own text. */
  text: string
  args?: Record<string, unknown>
}

export interface FoundUpdate {
  version: string
  releaseNotes: string | null
}

/** The updater's words for a build made without an update address. */
const NO_UPDATE_ADDRESS = 'Updater does not have any endpoints set.'

/** The title of a failed check, also the status of one the user cannot act on. */
const CHECK_FAILED = 'settings.notifications.updateCheckFailedTitle'

/**
 * A failed update check as a user reads it: the status line's text (a catalog
 * key or the error's own text) and the notification's message. A build made
 * without an update address says only, in the user's language, that the check
 * failed: the updater's English words about its configuration tell a user
 * nothing to do (they stay in the log).
 */
export function updateCheckFailure(error: unknown): { status: string; message?: string } {
  const text = failureText(error, 'Failed to check for updates')
  return text.includes(NO_UPDATE_ADDRESS) ? { status: CHECK_FAILED } : { status: text, message: text }
}

export function createUpdateActions(flow: SettingsFlow) {
  const { store, t, notify, deps } = flow
  const checking = ref(false)
  const installing = ref(false)
  const installed = ref(false)
  const update = ref<FoundUpdate | null>(null)
  const status = ref<StatusMessage | null>(null)

  /** On opening: an update the store already knows is shown as found. */
  function showKnownUpdate(): void {
    const version = store.updateAvailable
    if (!version) return
    update.value = { version, releaseNotes: null }
    status.value = { kind: 'info', text: 'settings.updates.available', args: { version } }
  }

  async function install(automatic: boolean): Promise<void> {
    installing.value = true
    try {
      await call('install_update')
      installed.value = true
      status.value = { kind: 'success', text: 'settings.updates.installed' }
      notify(
        'success',
        t('settings.notifications.updateInstalledTitle'),
        t(automatic ? 'settings.notifications.updateInstalledMessage' : 'settings.notifications.updateInstallReadyMessage'),
        5000,
      )
    } catch (error) {
      console.error(automatic ? 'Failed to install update automatically:' : 'Failed to install update:', error)
      const text = failureText(error, automatic ? 'Failed to install update automatically' : 'Failed to install update')
      status.value = { kind: 'error', text }
      notify(
        'error',
        t(automatic ? 'settings.notifications.automaticUpdateFailedTitle' : 'settings.notifications.updateInstallFailedTitle'),
        text,
        5000,
      )
    } finally {
      installing.value = false
    }
  }

  async function checkForUpdates(): Promise<void> {
    if (checking.value) return
    const automatic = deps.automaticUpdates()
    checking.value = true
    status.value = null
    update.value = null
    installed.value = false
    try {
      let reply
      try {
        reply = await call('check_for_updates')
      } catch (error) {
        console.error('Failed to check for updates:', error)
        const failure = updateCheckFailure(error)
        status.value = { kind: 'error', text: failure.status }
        notify('error', t(CHECK_FAILED), failure.message, 5000)
        return
      }
      if (!reply) {
        store.updateAvailable = null
        status.value = { kind: 'info', text: 'settings.updates.latestVersion' }
        notify('success', t('settings.notifications.upToDateTitle'), t('settings.notifications.upToDateMessage'), 3000)
        return
      }
      const version = reply.version
      store.updateAvailable = version
      update.value = { version, releaseNotes: reply.releaseNotes ?? null }
      if (automatic) {
        status.value = { kind: 'info', text: 'settings.updates.availableAuto', args: { version } }
        notify('info', t('settings.notifications.updateFoundTitle'), t('settings.notifications.updateFoundMessage', { version }), 5000)
        await install(true)
      } else {
        status.value = { kind: 'info', text: 'settings.updates.available', args: { version } }
        notify('info', t('settings.notifications.updateAvailableTitle'), t('settings.notifications.updateAvailableMessage', { version }), 5000)
      }
    } finally {
      checking.value = false
    }
  }

  /**
   * The update card's button: installs, or, once installed, restarts the
   * program (on every system, so the same update is never installed twice).
   */
  async function installOrRestart(): Promise<void> {
    if (installing.value || checking.value) return
    if (installed.value) {
      try {
        await call('restart_app')
      } catch (error) {
        console.error('Failed to restart app:', error)
        const text = failureText(error, 'Failed to restart app')
        status.value = { kind: 'error', text }
        notify('error', t('settings.notifications.restartFailedTitle'), text, 5000)
      }
      return
    }
    await install(false)
  }

  return { checking, installing, installed, update, status, showKnownUpdate, checkForUpdates, installOrRestart }
}
