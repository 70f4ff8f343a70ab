// The main window's page after its web process ended: the shell put a new
// page in its place (which loaded the library from its file) and says why;
// the page tells the user. Ahead of that, the page gives the shell the texts
// of its offer to reload a page that stopped answering, in the page's
// language, as a page that does not answer cannot give them then.
import { watch } from 'vue'
import { getCurrentWindow, listen, type UnlistenFn, type UnresponsiveTexts } from '../api/bridge'

/** Sent to a page put back after its web process ended. */
export const PAGE_RELOADED_EVENT = 'page-reloaded'

export interface RecoveryDeps {
  listen: (event: string, handler: (event: { payload: unknown }) => void) => Promise<UnlistenFn>
  setUnresponsiveTexts: (texts: UnresponsiveTexts) => Promise<void>
  /** The page's language; the texts are given again whenever it changes. */
  locale: () => string
  t: (key: string) => string
  notify: (notice: { type: 'warning'; title: string; message: string; duration: number }) => void
  log: (message: string, error: unknown) => void
}

function reloadReason(payload: unknown): 'crashed' | 'unresponsive' {
  const reason = (payload as { reason?: unknown } | null)?.reason
  return reason === 'unresponsive' ? 'unresponsive' : 'crashed'
}

/** Follows the shell's reload notice and keeps the offer's texts in the page's language; resolves with the way to stop. */
export async function followPageRecovery(deps: Partial<RecoveryDeps> & Omit<RecoveryDeps, 'listen' | 'setUnresponsiveTexts' | 'log'>): Promise<UnlistenFn> {
  const log = deps.log ?? ((message, error) => console.error(message, error))
  const setTexts = deps.setUnresponsiveTexts ?? ((texts) => getCurrentWindow().setUnresponsiveTexts(texts))
  const subscribe = deps.listen ?? ((event, handler) => listen(event, handler))
  const stopWatch = watch(
    deps.locale,
    () => {
      const t = deps.t
      setTexts({
        title: t('pageRecovery.offerTitle'),
        message: t('pageRecovery.offerMessage'),
        wait: t('pageRecovery.wait'),
        reload: t('pageRecovery.reload'),
      }).catch((error) => log('Failed to give the shell the reload offer texts:', error))
    },
    { immediate: true },
  )
  let unlisten: UnlistenFn
  try {
    unlisten = await subscribe(PAGE_RELOADED_EVENT, (event) => {
      const reason = reloadReason(event.payload)
      deps.notify({
        type: 'warning',
        title: deps.t('pageRecovery.reloadedTitle'),
        message: deps.t(reason === 'unresponsive' ? 'pageRecovery.unresponsiveMessage' : 'pageRecovery.crashedMessage'),
        duration: 0,
      })
    })
  } catch (error) {
    stopWatch()
    throw error
  }
  return () => {
    stopWatch()
    unlisten()
  }
}
