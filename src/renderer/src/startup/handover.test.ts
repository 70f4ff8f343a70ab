import { afterEach, describe, expect, it, vi } from 'vitest'
import { firstScreen, handOverSplash, pagePainted } from './handover'

afterEach(() => {
  delete window.__LOOP_KEEP__
  vi.restoreAllMocks()
  vi.useRealTimers()
})

describe('handOverSplash', () => {
  it('asks the back end to swap the windows and does nothing more when that works', async () => {
    const invoke = vi.fn(async () => null)
    const showOwnWindow = vi.fn(async () => {})
    await handOverSplash({ invoke, showOwnWindow, painted: async () => {} })
    expect(invoke).toHaveBeenCalledWith('close_splashscreen')
    expect(showOwnWindow).not.toHaveBeenCalled()
  })

  it('keeps what the first screen held when it asked, before it asks', async () => {
    const screen = { complete: true, busyInView: 0, moving: 0, lang: 'sv', dark: true, visibility: 'visible', viewport: [1200, 800] } as const
    let kept: unknown
    await handOverSplash({ painted: async () => ({ ...screen, viewport: [1200, 800] }), invoke: async () => void (kept = window.__loopKeepHandOver) })
    expect(kept).toEqual(screen)
    delete window.__loopKeepHandOver
  })

  it('waits for the page to have painted before the swap', async () => {
    const order: string[] = []
    let painted!: () => void
    const invoke = vi.fn(async () => {
      order.push('swap')
      return null
    })
    const done = handOverSplash({ invoke, painted: () => new Promise<void>((r) => (painted = () => (order.push('painted'), r()))) })
    await Promise.resolve()
    expect(invoke).not.toHaveBeenCalled()
    painted()
    await done
    expect(order).toEqual(['painted', 'swap'])
  })

  it('shows its own window when close_splashscreen fails, and reports both failures', async () => {
    const report = vi.fn()
    const warn = vi.fn()
    await handOverSplash({
      painted: async () => {},
      invoke: () => Promise.reject('Failed to show main window: x'),
      showOwnWindow: () => Promise.reject('window not found: main'),
      report,
      warn,
    })
    expect(warn.mock.calls.map((c) => c[0])).toEqual(['Unable to close splashscreen', 'Unable to show main window'])
    expect(report.mock.calls).toEqual([
      ['Failed to show main window: x', 'close_splashscreen'],
      ['window not found: main', 'show_main_window'],
    ])
  })

  it('leaves the hand-over to the back end when a test switch says so', async () => {
    window.__LOOP_KEEP__ = {
      label: 'main',
      testFlags: { skipCloseSplashscreen: true },
      invoke: async () => 'null',
      on: () => {},
      off: () => {},
    }
    const invoke = vi.fn(async () => null)
    await handOverSplash({ invoke })
    expect(invoke).not.toHaveBeenCalled()
  })
})

describe('pagePainted', () => {
  const settled = async (p: Promise<unknown>) => {
    let done = false
    void p.then(() => (done = true))
    for (let i = 0; i < 5; i++) await Promise.resolve()
    return done
  }
  /** An element the page lays out in view at (10, 10), 100 px square. */
  const inView = (el: HTMLElement) => {
    el.getBoundingClientRect = () => ({ x: 10, y: 10, left: 10, top: 10, right: 110, bottom: 110, width: 100, height: 100, toJSON: () => ({}) })
    return el
  }
  afterEach(() => document.body.replaceChildren())

  it('waits for two frames on a page that is shown, and for no frame on one that is not', async () => {
    vi.useFakeTimers()
    const visibility = vi.spyOn(document, 'visibilityState', 'get')
    visibility.mockReturnValue('visible')
    const shown = pagePainted()
    expect(await settled(shown)).toBe(false)
    vi.advanceTimersToNextFrame()
    expect(await settled(shown)).toBe(false)
    vi.advanceTimersToNextFrame()
    expect(await settled(shown)).toBe(true)
    expect(await shown).toMatchObject({ complete: true, busyInView: 0, moving: 0, visibility: 'visible' })
    // A page kept hidden draws no frames: nothing to wait for but its fonts and its screen.
    visibility.mockReturnValue('hidden')
    expect(await settled(pagePainted())).toBe(true)
  })

  it('waits while an element in view is still filling in, and not for one out of view', async () => {
    vi.useFakeTimers()
    vi.spyOn(document, 'visibilityState', 'get').mockReturnValue('hidden')
    const preview = inView(document.createElement('div'))
    preview.setAttribute('aria-busy', 'true')
    const below = document.createElement('div')
    below.setAttribute('aria-busy', 'true')
    below.getBoundingClientRect = () => ({ x: 0, y: 5000, left: 0, top: 5000, right: 100, bottom: 5100, width: 100, height: 100, toJSON: () => ({}) })
    document.body.append(preview, below)
    const done = pagePainted()
    await vi.advanceTimersByTimeAsync(300)
    expect(await settled(done)).toBe(false)
    preview.removeAttribute('aria-busy')
    await vi.advanceTimersByTimeAsync(100)
    expect(await done).toMatchObject({ complete: true, busyInView: 0 })
  })

  it('hands over as it is once the wait has run out, and says what was not done', async () => {
    vi.useFakeTimers()
    vi.spyOn(document, 'visibilityState', 'get').mockReturnValue('hidden')
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const preview = inView(document.createElement('div'))
    preview.setAttribute('aria-busy', 'true')
    document.body.append(preview)
    const done = pagePainted(document, 1000)
    await vi.advanceTimersByTimeAsync(1000)
    expect(await done).toMatchObject({ complete: false, busyInView: 1 })
    expect(warn).toHaveBeenCalledOnce()
    // Without a deadline it waits on the screen alone.
    const untimed = pagePainted(document, Infinity)
    await vi.advanceTimersByTimeAsync(60_000)
    expect(await settled(untimed)).toBe(false)
    preview.removeAttribute('aria-busy')
    await vi.advanceTimersByTimeAsync(100)
    expect(await untimed).toMatchObject({ complete: true, busyInView: 0 })
  })
})

describe('firstScreen', () => {
  it('counts the short animations running, not the endless ones, and reads the language and colour mode', () => {
    const animation = (endTime: number, playState = 'running') => ({ playState, effect: { getComputedTiming: () => ({ endTime }) } })
    // jsdom runs no animations: the document is given some.
    const doc = document as unknown as Omit<Document, 'getAnimations'> & { getAnimations?: () => unknown[] }
    doc.getAnimations = () => [animation(250), animation(Infinity), animation(250, 'finished')]
    doc.documentElement.lang = 'sv'
    doc.documentElement.classList.add('dark')
    try {
      expect(firstScreen(doc as unknown as Document)).toMatchObject({ moving: 1, busyInView: 0, lang: 'sv', dark: true, complete: false })
    } finally {
      delete doc.getAnimations
      doc.documentElement.classList.remove('dark')
      doc.documentElement.lang = ''
    }
  })
})
