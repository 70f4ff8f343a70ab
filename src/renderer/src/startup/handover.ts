// The splash hand-over at the end of the main page's start-up, whatever
// its outcome: the back end swaps the windows; should that fail the page
// shows its own window (the splash stays; the back end's fallback does not
// act once the main window is visible).
//
// The shell keeps the main window's page laid out and painting at the
// window's size while the window is not shown yet, so what the window shows
// from its first frame is the page as it stands when it asks for the swap.
// It asks once that first screen is complete: fonts in, every preview in view
// drawn (no "Loading..." placeholder), nothing gliding or fading in.
import { mark } from '@/lib/marks'
import { getCurrentWindow, invoke, testFlags } from '../api/bridge'

/** What the first screen held when the page asked for the hand-over. */
export interface FirstScreen {
  /** Waited until complete; false when the wait ran out first. */
  complete: boolean
  /** Elements in view still marked as filling in (aria-busy), such as a preview being loaded. */
  busyInView: number
  /** Short animations and transitions running (an entrance, a glide). */
  moving: number
  lang: string
  dark: boolean
  visibility: DocumentVisibilityState
  viewport: [number, number]
}

declare global {
  interface Window {
    /** The first screen as the hand-over found it: for diagnostics and the end-to-end tests. */
    __loopKeepHandOver?: FirstScreen
  }
}

export interface HandoverDeps {
  invoke: (cmd: string) => Promise<unknown>
  /** Settles once the first screen is complete and drawn (or has waited long enough), with what it held. */
  painted: () => Promise<FirstScreen | void>
  showOwnWindow: () => Promise<void>
  report: (error: unknown, source: string) => void
  warn: (message: string, error: unknown) => void
}

/**
 * The longest the hand-over waits for a complete first screen. A preview
 * that does not load in that time, or a page that draws no frames (one the
 * engine keeps hidden), does not hold the window back for longer.
 */
export const FIRST_SCREEN_WAIT_MS = 2500
/** How often the first screen is looked at: by the clock, since a page kept hidden draws no frames to look at it by. */
const LOOK_EVERY_MS = 30
/** An animation that ends within this is an entrance or a glide; longer or endless ones (a spinner) are part of the screen. */
const SHORT_ANIMATION_MS = 1500

const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()))
const delay = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms))

function inView(el: Element, width: number, height: number): boolean {
  const r = el.getBoundingClientRect()
  return r.width > 0 && r.height > 0 && r.right > 0 && r.bottom > 0 && r.left < width && r.top < height
}

/** What the first screen holds now. */
export function firstScreen(doc: Document = document, complete = false): FirstScreen {
  const view = doc.defaultView
  const width = view?.innerWidth ?? 0
  const height = view?.innerHeight ?? 0
  let busyInView = 0
  doc.querySelectorAll('[aria-busy="true"]').forEach((el) => {
    if (inView(el, width, height)) busyInView++
  })
  const animations = typeof doc.getAnimations === 'function' ? doc.getAnimations() : []
  const moving = animations.filter((a) => {
    if (a.playState !== 'running' || !a.effect) return false
    const end = a.effect.getComputedTiming().endTime
    return typeof end === 'number' && end <= SHORT_ANIMATION_MS
  }).length
  const root = doc.documentElement
  return {
    complete,
    busyInView,
    moving,
    lang: root.lang,
    dark: root.classList.contains('dark'),
    visibility: doc.visibilityState,
    viewport: [width, height],
  }
}

const settledScreen = (s: FirstScreen) => s.busyInView === 0 && s.moving === 0

/**
 * Resolves once the page's fonts are in, its first screen is complete and
 * two frames have been drawn since, or once `waitMs` have passed (never,
 * for Infinity);
 * with what the screen then held. A page not shown draws no frames: it waits
 * for its fonts and its screen only.
 */
export async function pagePainted(doc: Document = document, waitMs = FIRST_SCREEN_WAIT_MS): Promise<FirstScreen> {
  let complete = false
  let over = false
  const ready = (async () => {
    if (doc.fonts) await doc.fonts.ready
    while (!over && !settledScreen(firstScreen(doc))) await delay(LOOK_EVERY_MS)
    if (doc.visibilityState !== 'hidden') {
      await nextFrame()
      await nextFrame()
    }
    complete = !over
  })()
  // No deadline at all (Infinity): a timer that long would fire at once.
  const deadline = Number.isFinite(waitMs) ? delay(waitMs) : new Promise<void>(() => {})
  await Promise.race([ready, deadline]).catch(() => {})
  over = true
  const screen = firstScreen(doc, complete)
  if (!complete) console.warn('[Startup] The first screen was not complete in time; handing over as it is:', screen)
  return screen
}

const defaultDeps: HandoverDeps = {
  invoke: (cmd) => invoke(cmd),
  // Test switch: an end-to-end test of the first frames waits on the
  // complete screen however long a busy machine takes to draw it.
  painted: () => pagePainted(document, testFlags().firstScreenUntimed === true ? Infinity : FIRST_SCREEN_WAIT_MS),
  showOwnWindow: () => getCurrentWindow().show(),
  report: () => {},
  warn: (message, error) => console.warn(message, error),
}

export async function handOverSplash(deps: Partial<HandoverDeps> = {}): Promise<void> {
  const d = { ...defaultDeps, ...deps }
  // Test switch: lets an end-to-end test see the back end's 12 s fallback.
  if (testFlags().skipCloseSplashscreen === true) return
  const screen = await d.painted()
  mark('start:painted')
  if (screen && typeof window !== 'undefined') window.__loopKeepHandOver = screen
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
