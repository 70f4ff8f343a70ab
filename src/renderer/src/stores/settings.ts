// The app's settings: a change of them, written through the library's
// write queue (the settings are stored with the library), and the
// desktop's launch-at-login entry that follows the stored setting.
import { defineStore } from 'pinia'
import { type AppSettings, call } from '@/api'
import { useLibraryStore } from './library'
import { reportFailure } from './services'

export const useSettingsStore = defineStore('settings', () => {
  const library = useLibraryStore()

  async function updateAppSettings(partial: Partial<AppSettings>): Promise<void> {
    library.appSettings = { ...library.appSettings, ...partial }
    const settings = { ...library.appSettings, duplicate_rules: { ...library.appSettings.duplicate_rules } }
    try {
      await library.runLibraryCommand(() => call('update_app_settings', { settings }))
    } catch (error) {
      reportFailure('store_update_app_settings', error, 'Failed to update app settings:')
    }
  }

  /**
   * Makes the desktop's launch-at-login entry follow the stored setting
   * (once after start, and whenever the setting changes). Rejects with the
   * back end's text. Nothing is done before a load has succeeded once.
   */
  async function applyLaunchAtStartup(enabled: boolean = library.appSettings.autostart_enabled): Promise<boolean> {
    if (library.libraryStatus !== 'ready') return false
    return call('set_autostart_enabled', { enabled })
  }

  return { updateAppSettings, applyLaunchAtStartup }
})
