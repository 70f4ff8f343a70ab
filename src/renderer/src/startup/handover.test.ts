import { afterEach, describe, expect, it, vi } from 'vitest'
import { handOverSplash, pagePainted } from './handover'

afterEach(() => {
  delete window.__LOOP_KEEP__
  vi.restoreAllMocks()
  vi.useRealTimers()
})

describe('handOverSplash', () => {
  it('asks the back end to swap the windows and does nothing more when that works', async () => {
    const invoke = vi.fn(async () => null)
    const showOwnWindow = vi.fn(async () => {})
    await handOverSplash({ invoke, showOwnWindow })
    expect(invoke).toHaveBeenCalledWith('close_splashscreen')
    expect(showOwnWindow).not.toHaveBeenCalled()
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
  const settled = async (p: Promise<void>) => {
    let done = false
    void p.then(() => (done = true))
    for (let i = 0; i < 5; i++) await Promise.resolve()
    return done
  }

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
    // A hidden page draws no frames: nothing to wait for but its fonts.
    visibility.mockReturnValue('hidden')
    expect(await settled(pagePainted())).toBe(true)
  })
})
