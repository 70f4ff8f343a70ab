// The Updates card's flow on the updates store: the check, the install (at
// once after the check when updates are automatic) and the restart once
// installed, each told in the settings' own notices; the card draws the
// store's state through `updateCardView`.
import { computed } from 'vue'
import { CHECK_FAILED, restartPending, updateCheckFailure } from '@/stores/updateState'
import { messageText } from '@/i18n/backendText'
import type { SettingsFlow } from './settingsFlow'
import { updateCardView } from './updateCardView'

/** A status text of the update flow that is one of the settings' catalog keys (else the error's own words). */

export function createUpdateActions(flow: SettingsFlow) {
  const { updates, t, notify, deps } = flow
  const updateView = computed(() => updateCardView(updates.state))
  // A catalog key (the page's own fallback) or a back-end sentence, in the window's language.
  const said = (text: string | undefined) => (text === undefined ? undefined : messageText(text))

  /** On opening: what is known of an update shows, not the outcomes told while closed. */
  function showKnownUpdate(): void {
    updates.settingsOpened()
  }

  async function install(automatic: boolean): Promise<void> {
    const outcome = await updates.install(automatic)
    if (!outcome) return
    if (outcome.ok) {
      notify(
        'success',
        t('settings.notifications.updateInstalledTitle'),
        t(automatic ? 'settings.notifications.updateInstalledMessage' : 'settings.notifications.updateInstallReadyMessage'),
        5000,
      )
      return
    }
    // A cancel is the user's own doing: the card says it, no notice.
    if (outcome.cancelled) return
    console.error(automatic ? 'Failed to install update automatically:' : 'Failed to install update:', outcome.error)
    notify(
      'error',
      t(automatic ? 'settings.notifications.automaticUpdateFailedTitle' : 'settings.notifications.updateInstallFailedTitle'),
      said(outcome.text),
      5000,
    )
  }

  async function checkForUpdates(): Promise<void> {
    const automatic = deps.automaticUpdates()
    const outcome = await updates.check()
    if (!outcome) return
    if (!outcome.ok) {
      // A cancel is the user's own doing, and a build without an update
      // service says so on the card: neither gets a notice.
      if (outcome.cancelled || outcome.notConfigured) return
      console.error('Failed to check for updates:', outcome.error)
      notify('error', t(CHECK_FAILED), said(updateCheckFailure(outcome.error).message), 5000)
      return
    }
    if (!outcome.update) {
      notify('success', t('settings.notifications.upToDateTitle'), t('settings.notifications.upToDateMessage'), 3000)
      return
    }
    const { version } = outcome.update
    if (automatic) {
      notify('info', t('settings.notifications.updateFoundTitle'), t('settings.notifications.updateFoundMessage', { version }), 5000)
      await install(true)
    } else {
      notify('info', t('settings.notifications.updateAvailableTitle'), t('settings.notifications.updateAvailableMessage', { version }), 5000)
    }
  }

  /**
   * The update card's button: installs, or, once installed, restarts the
   * program (on every system, so the same update is never installed twice).
   */
  async function installOrRestart(): Promise<void> {
    if (!restartPending(updates.state)) return install(false)
    const outcome = await updates.restart()
    if (outcome && !outcome.ok) {
      console.error('Failed to restart app:', outcome.error)
      notify('error', t('settings.notifications.restartFailedTitle'), messageText(outcome.text), 5000)
    }
  }

  /** The card's Cancel: stops the running check or the install's download. */
  function cancelUpdate(): Promise<void> {
    return updates.cancel()
  }

  return { updateView, showKnownUpdate, checkForUpdates, installOrRestart, cancelUpdate }
}
