// The external providers' status (GIPHY: whether a key is configured), as
// the back end reports it. Refreshed by the start-up sequence after the
// library's load, and by the settings when they open or the key changes.
import { defineStore } from 'pinia'
import { ref } from 'vue'
import { type ExternalProviderStatus, call } from '@/api'

export const useProvidersStore = defineStore('providers', () => {
  const externalProviderStatus = ref<ExternalProviderStatus[]>([])

  async function refreshExternalProviderStatus(): Promise<void> {
    try {
      externalProviderStatus.value = await call('get_external_provider_status')
    } catch (error) {
      console.error('Failed to load external provider status:', error)
      externalProviderStatus.value = []
    }
  }

  return { externalProviderStatus, refreshExternalProviderStatus }
})
