// The splash hand-over at the end of the main page's start-up, whatever
// its outcome: the back end swaps the windows; should that fail the page
// shows its own window (the splash stays; the back end's fallback does not
// act once the main window is visible).
import { getCurrentWindow, invoke, testFlags } from '../api/bridge'

export interface HandoverDeps {
  invoke: (cmd: string) => Promise<unknown>
  showOwnWindow: () => Promise<void>
  report: (error: unknown, source: string) => void
  warn: (message: string, error: unknown) => void
}

const defaultDeps: HandoverDeps = {
  invoke: (cmd) => invoke(cmd),
  showOwnWindow: () => getCurrentWindow().show(),
  report: () => {},
  warn: (message, error) => console.warn(message, error),
}

export async function handOverSplash(deps: Partial<HandoverDeps> = {}): Promise<void> {
  const d = { ...defaultDeps, ...deps }
  // Test switch: lets an end-to-end test see the back end's 12 s fallback.
  if (testFlags().skipCloseSplashscreen === true) return
  try {
    await d.invoke('close_splashscreen')
  } catch (error) {
    d.warn('Unable to close splashscreen', error)
    d.report(error, 'close_splashscreen')
    try {
      await d.showOwnWindow()
    } catch (showError) {
      d.warn('Unable to show main window', showError)
      d.report(showError, 'show_main_window')
    }
  }
}
