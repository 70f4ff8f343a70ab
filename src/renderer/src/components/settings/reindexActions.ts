// The reindex card's flow: what it rebuilds, its confirmation, its progress
// and failure, and the status bar kept up a while after a sticker-only
// rebuild.
import { computed, ref } from 'vue'
import { errorMessage } from '@/i18n/backendText'
import type { SettingsFlow } from './settingsFlow'

export const LINGER_MS = 5000

export function createReindexActions(flow: SettingsFlow) {
  const { store, t, notify, setTimer, clearTimer } = flow
  const previewImages = ref(true)
  const stickerSuggestions = ref(false)
  const reindexProgress = ref('')
  const reindexError = ref('')
  const reindexConfirmShown = ref(false)
  const lingering = ref(false)
  let lingerTimer: ReturnType<typeof setTimeout> | undefined

  const canReindex = computed(() => !store.isIndexing && (previewImages.value || stickerSuggestions.value))
  const selectedReindexLabels = computed(() =>
    [
      previewImages.value && t('settings.general.previewImages'),
      stickerSuggestions.value && t('settings.general.stickerSuggestions'),
    ].filter((x): x is string => Boolean(x)),
  )

  function askReindex(): void {
    if (canReindex.value) reindexConfirmShown.value = true
  }

  function cancelReindex(): void {
    reindexConfirmShown.value = false
  }

  function alreadyRunning(): void {
    notify('info', t('settings.general.reindexRunningTitle'), t('settings.general.reindexRunningMessage'), 4000)
  }

  async function confirmReindex(): Promise<void> {
    reindexConfirmShown.value = false
    const fullRescan = previewImages.value
    if (!fullRescan && !stickerSuggestions.value) return
    // The store's actions return quietly while a pass runs; that is no reindex.
    if (store.isIndexing) return alreadyRunning()
    reindexError.value = ''
    reindexProgress.value = t('settings.general.startingReindex')
    try {
      await store.loadSnapshot()
      // Checked again right before the call: the store sets its flag in the
      // same turn, so nothing can start in between.
      if (store.isIndexing) {
        reindexProgress.value = ''
        return alreadyRunning()
      }
      // The folders it could not read are named in a notice of their own.
      const unread = fullRescan ? await store.reindexAllFolders() : await store.reindexDerivedData({ previewImages: false, stickerSuggestions: true })
      reindexProgress.value = unread ? t('settings.general.reindexIncomplete', { count: unread }) : t('settings.general.reindexComplete')
    } catch (error) {
      console.error('Failed to reindex:', error)
      reindexProgress.value = ''
      reindexError.value = errorMessage(error, t('settings.notifications.reindexFailedMessage'))
      notify(
        'error',
        t('settings.notifications.reindexFailedTitle'),
        errorMessage(error, t('settings.notifications.reindexFailedMessage')),
        5000,
      )
    }
  }

  function stopLinger(): void {
    if (lingerTimer !== undefined) clearTimer(lingerTimer)
    lingerTimer = undefined
    lingering.value = false
  }

  /** Follows the store's indexing flag: a sticker-only rebuild keeps the bar up a while after it ends. */
  function indexingChanged(indexing: boolean, wasIndexing: boolean): void {
    if (indexing) return stopLinger()
    if (!wasIndexing || previewImages.value || !stickerSuggestions.value) return
    stopLinger()
    lingering.value = true
    lingerTimer = setTimer(() => {
      lingerTimer = undefined
      lingering.value = false
    }, LINGER_MS)
  }

  function dispose(): void {
    stopLinger()
  }

  return {
    previewImages,
    stickerSuggestions,
    reindexProgress,
    reindexError,
    reindexConfirmShown,
    lingering,
    canReindex,
    selectedReindexLabels,
    askReindex,
    cancelReindex,
    confirmReindex,
    indexingChanged,
    dispose,
  }
}
