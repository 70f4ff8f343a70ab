// One save of the settings' working copy: through the store's write queue
// (refused while the library could not be loaded, as the settings are kept
// in the library file), then the page's own copy, the lazy-loading flag of
// local storage, the analytics of what changed, and what a change asks for
// beyond the file (the GIPHY status, the launch-at-startup entry). A save
// refused (the library not loaded, or its file changed outside Loop Keep)
// is told to the caller, which puts the working copy back to the settings
// last stored, so no switch stays drawn in a state that was not kept.
import { type AppSettings, call } from '@/api'
import { translate } from '@/i18n'
import { errorMessage } from '@/i18n/backendText'
import { trackEvent } from '@/analytics'
import type { NotificationInput } from '@/notifications/service'
import type { useGifStore } from '@/stores/gif'
import { LibraryFileChangedRefusal, WRITE_REFUSED, reportFailure } from '@/stores/services'
import { changedSettingKeys, copySettings } from './settingsModel'

export function createWorkingCopySave(
  working: AppSettings,
  store: ReturnType<typeof useGifStore>,
  notify: (n: NotificationInput) => void,
  hooks: { saved?: (settings: AppSettings) => void; refused?: () => void } = {},
): () => Promise<void> {
  async function applyLaunchAtStartup(enabled: boolean): Promise<void> {
    try {
      await store.applyLaunchAtStartup(enabled)
    } catch (error) {
      console.error('Failed to change launch at startup:', error)
      notify({
        type: 'error',
        title: translate(enabled ? 'notifications.autostartOnFailed' : 'notifications.autostartOffFailed'),
        message: errorMessage(error),
        duration: 5000,
      })
    }
  }

  return async function saveWorkingCopy(): Promise<void> {
    const next = copySettings(working)
    const before = copySettings(store.appSettings)
    try {
      await store.runLibraryCommand(() => call('update_app_settings', { settings: next }))
    } catch (error) {
      reportFailure('settings_save_app_settings', error, 'Failed to save app settings:')
      notify({ type: 'error', title: translate('notifications.settingsNotSaved'), message: errorMessage(error), duration: 5000 })
      if (error === WRITE_REFUSED || error instanceof LibraryFileChangedRefusal) hooks.refused?.()
      return
    }
    try {
      localStorage.setItem('disableLazyLoading', next.disable_lazy_loading ? 'true' : 'false')
    } catch {
      // A full or blocked storage keeps the old value.
    }
    store.appSettings = copySettings(next)
    hooks.saved?.(next)
    const changed = changedSettingKeys(before, next)
    if (changed.length > 0) {
      trackEvent('settings_updated', { source: 'preferences', changed_keys: changed.join(','), changed_count: changed.length })
    }
    if (changed.includes('giphy_api_key')) {
      trackEvent('giphy_custom_api_key_changed', { configured: Boolean(next.giphy_api_key) })
      void store.refreshExternalProviderStatus()
    }
    if (changed.includes('autostart_enabled')) void applyLaunchAtStartup(next.autostart_enabled)
  }
}
