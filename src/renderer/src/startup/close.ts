// The main window's close request: the first one is held while the library
// is saved, then the window closes whatever the save's outcome. A request
// that arrives meanwhile changes nothing (the shell closes the window itself
// should the page never do so).
import { getCurrentWindow, type UnlistenFn } from '../api/bridge'

export interface CloseWindow {
  onCloseRequested(handler: () => void | Promise<void>): Promise<UnlistenFn>
  close(): Promise<void>
}

export interface CloseDeps {
  window: CloseWindow
  save: () => Promise<void>
  log: (message: string, error: unknown) => void
}

/** Subscribes to the close request; resolves with the way to drop the subscription. */
export async function holdCloseForSave(deps: Partial<CloseDeps> & Pick<CloseDeps, 'save'>): Promise<UnlistenFn> {
  const win = deps.window ?? getCurrentWindow()
  const log = deps.log ?? ((message, error) => console.error(message, error))
  let closing = false
  let unlisten: UnlistenFn | null = null
  const drop = () => {
    const u = unlisten
    unlisten = null
    u?.()
  }
  unlisten = await win.onCloseRequested(async () => {
    if (closing) return
    closing = true
    try {
      await deps.save()
    } catch (error) {
      log('Failed to save snapshot on close:', error)
    }
    drop()
    try {
      await win.close()
    } catch (error) {
      log('Failed to close window after save:', error)
    }
  })
  return drop
}
