// The GIPHY key's field in the settings: the text typed, its check by the
// back end, and the key taken into the working copy once it is valid (or
// dropped when removed). Held by the overlay, so a key typed and a failed
// check stay while another section shows.
import { ref } from 'vue'
import { type AppSettings, call } from '@/api'

export type GiphyKeyState = 'idle' | 'validating' | 'valid' | 'invalid'

export function createGiphyKeyField(working: AppSettings) {
  const text = ref('')
  const state = ref<GiphyKeyState>('idle')
  const shown = ref(false)
  const field = ref<HTMLInputElement | null>(null)

  /** Back to the stored key, unchecked (when the settings arrive). */
  function reset(): void {
    text.value = working.giphy_api_key ?? ''
    state.value = 'idle'
  }

  function edited(): void {
    state.value = 'idle'
  }

  async function validate(): Promise<void> {
    const key = text.value.trim()
    if (!key || state.value === 'validating') return
    state.value = 'validating'
    try {
      await call('validate_giphy_api_key', { apiKey: key })
    } catch {
      // The key's text stays out of the log.
      state.value = 'invalid'
      return
    }
    text.value = key
    working.giphy_api_key = key
    state.value = 'valid'
  }

  function remove(): void {
    text.value = ''
    state.value = 'idle'
    working.giphy_api_key = null
  }

  return { text, state, shown, field, reset, edited, validate, remove }
}

export type GiphyKeyField = ReturnType<typeof createGiphyKeyField>
