// Updates and providers: whether a newer version exists (and, when the user
// chose so, its installation at start), and the external providers' status.
import { defineStore } from 'pinia'
import { ref } from 'vue'
import { type ExternalProviderStatus, call } from '@/api'
import { translate } from '@/i18n'
import { useLibraryStore } from './library'
import { storeServices as services } from './services'

export const useUpdatesStore = defineStore('updates', () => {
  const updateAvailable = ref<string | null>(null)
  const externalProviderStatus = ref<ExternalProviderStatus[]>([])
  let updateCheckRunning = false

  /** Asks for an update unless a check runs; resolves with its version, or undefined when skipped. */
  async function checkOnce(failureLog: string): Promise<string | null | undefined> {
    if (updateCheckRunning) return undefined
    updateCheckRunning = true
    try {
      updateAvailable.value = (await call('check_for_updates'))?.version ?? null
    } catch (error) {
      console.error(failureLog, error)
      updateAvailable.value = null
    } finally {
      updateCheckRunning = false
    }
    return updateAvailable.value
  }

  async function refreshUpdateAvailability(): Promise<void> {
    await checkOnce('Failed to check for updates:')
  }

  async function runStartupUpdateCheck(): Promise<void> {
    const version = await checkOnce('Failed to check for updates on startup:')
    if (!version || useLibraryStore().appSettings.update_mode !== 'Automatic') return
    // Found, then installed or failed: one toast tells the install's story.
    const story = 'startup-update'
    services().notify({
      type: 'success',
      title: translate('settings.notifications.updateFoundTitle'),
      message: translate('settings.notifications.updateFoundMessage', { version }),
      duration: 5000,
      story,
    })
    try {
      await call('install_update')
      services().notify({
        type: 'success',
        title: translate('settings.notifications.updateInstalledTitle'),
        message: translate('settings.notifications.updateInstalledMessage'),
        duration: 5000,
        story,
      })
    } catch (error) {
      console.error('Failed to install update automatically on startup:', error)
      services().notify({
        type: 'error',
        title: translate('settings.notifications.automaticUpdateFailedTitle'),
        message: error instanceof Error ? error.message : 'Failed to install update automatically',
        duration: 5000,
        story,
      })
    }
  }

  async function refreshExternalProviderStatus(): Promise<void> {
    try {
      externalProviderStatus.value = await call('get_external_provider_status')
    } catch (error) {
      console.error('Failed to load external provider status:', error)
      externalProviderStatus.value = []
    }
  }

  return { updateAvailable, externalProviderStatus, refreshUpdateAvailability, runStartupUpdateCheck, refreshExternalProviderStatus }
})
