// The splash hand-over at the end of the main page's start-up, whatever
// its outcome: the back end swaps the windows; should that fail the page
// shows its own window (the splash stays; the back end's fallback does not
// act once the main window is visible).
import { getCurrentWindow, invoke, testFlags } from '../api/bridge'

export interface HandoverDeps {
  invoke: (cmd: string) => Promise<unknown>
  /** Settles once the page has painted with its fonts (or has waited long enough). */
  painted: () => Promise<void>
  showOwnWindow: () => Promise<void>
  report: (error: unknown, source: string) => void
  warn: (message: string, error: unknown) => void
}

/** The longest the hand-over waits for the page's first finished frame: a hidden window may draw none. */
const PAINT_WAIT_MS = 400

const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()))

/**
 * The page's fonts loaded (the icon font among them) and two frames drawn
 * since, so the window that replaces the splash shows a finished page rather
 * than a black or half-laid-out first frame. A page not shown yet draws no
 * frames (and its timers run late), so it waits for its fonts only.
 */
export function pagePainted(): Promise<void> {
  const fonts = typeof document !== 'undefined' && document.fonts ? document.fonts.ready.then(() => {}) : Promise.resolve()
  const hidden = typeof document !== 'undefined' && document.visibilityState === 'hidden'
  const ready = hidden ? fonts : fonts.then(nextFrame).then(nextFrame)
  return Promise.race([ready, new Promise<void>((resolve) => setTimeout(resolve, PAINT_WAIT_MS))]).catch(() => {})
}

const defaultDeps: HandoverDeps = {
  invoke: (cmd) => invoke(cmd),
  painted: pagePainted,
  showOwnWindow: () => getCurrentWindow().show(),
  report: () => {},
  warn: (message, error) => console.warn(message, error),
}

export async function handOverSplash(deps: Partial<HandoverDeps> = {}): Promise<void> {
  const d = { ...defaultDeps, ...deps }
  // Test switch: lets an end-to-end test see the back end's 12 s fallback.
  if (testFlags().skipCloseSplashscreen === true) return
  await d.painted()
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
