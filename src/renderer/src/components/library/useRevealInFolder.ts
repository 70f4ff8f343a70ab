// "Show in folder" of the inspector, the list's row actions and the
// duplicates view: the file manager opens at the file, and a failure is told
// to the user in the same words wherever it was asked for. Resolves with
// whether the file was shown.
import { useI18n } from 'vue-i18n'
import { call } from '@/api'
import { errorMessage } from '@/i18n/backendText'
import { useNotifications } from '@/notifications/service'

export function useRevealInFolder(): (filePath: string) => Promise<boolean> {
  const { t } = useI18n()
  const { showNotification } = useNotifications()
  return async (filePath) => {
    try {
      await call('reveal_in_folder', { filePath })
      return true
    } catch (error) {
      console.error('Failed to reveal in finder:', error)
      showNotification({ type: 'error', title: t('library.inspector.revealFailed'), message: errorMessage(error), duration: 5000 })
      return false
    }
  }
}
