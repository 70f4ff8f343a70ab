import { afterEach, describe, expect, it, vi } from 'vitest'
import { SLICE_MS, afterNextFrame, mapInSlices, sortInSlices, yieldToPage } from './slices'

afterEach(() => {
  vi.restoreAllMocks()
  vi.useRealTimers()
})

describe('passes in slices', () => {
  it('let the page run between slices, and give what one piece gives', async () => {
    // A clock that runs a slice's length at every look: each look ends a slice.
    let clock = 0
    vi.spyOn(performance, 'now').mockImplementation(() => (clock += SLICE_MS))
    let turns = 0
    let running = true
    const tick = () => {
      turns++
      if (running) setTimeout(tick, 0)
    }
    setTimeout(tick, 0)
    const list = Array.from({ length: 20000 }, (_, i) => (i * 7919) % 1000)
    const doubled = await mapInSlices(list, (x) => x * 2)
    const compare = (a: number, b: number) => list[a] - list[b] || a - b
    const positions = Int32Array.from(list.keys())
    const sorted = await sortInSlices(positions, compare)
    running = false
    expect(doubled).toEqual(list.map((x) => x * 2))
    expect([...sorted]).toEqual([...list.keys()].sort(compare))
    expect([...positions]).toEqual([...list.keys()])
    expect(turns).toBeGreaterThan(10)
  })

  it('sorts short and empty lists', async () => {
    const values = [3, 1, 2]
    const compare = (a: number, b: number) => values[a] - values[b] || a - b
    expect([...(await sortInSlices(Int32Array.from([0, 1, 2]), compare))]).toEqual([1, 2, 0])
    expect([...(await sortInSlices(new Int32Array(0), compare))]).toEqual([])
  })
})

describe('a turn of the page', () => {
  it('comes by timer while the page is shown, and without one while it is not', async () => {
    // A page not shown holds its timers back: a turn there must not wait on one.
    vi.useFakeTimers()
    const visibility = vi.spyOn(document, 'visibilityState', 'get')
    const settled = async (p: Promise<void>) => {
      let done = false
      void p.then(() => (done = true))
      for (let i = 0; i < 5; i++) await new Promise<void>((r) => queueMicrotask(r))
      return done
    }
    visibility.mockReturnValue('hidden')
    // With every timer held, these still come.
    await Promise.all([yieldToPage(), yieldToPage(), yieldToPage()])
    visibility.mockReturnValue('visible')
    const shown = yieldToPage()
    expect(await settled(shown)).toBe(false)
    vi.advanceTimersByTime(0)
    expect(await settled(shown)).toBe(true)
  })
})

describe('after the next frame', () => {
  afterEach(() => vi.unstubAllGlobals())

  it('waits for the frame that shows a change to be drawn, and never for a page that draws none', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    let frames: FrameRequestCallback[] = []
    const runFrame = () => {
      const queued = frames
      frames = []
      for (const cb of queued) cb(0)
    }
    vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => frames.push(cb))
    let done = false
    void afterNextFrame().then(() => (done = true))
    // A timer's turn alone does not end the wait, nor does the change's own frame.
    await vi.advanceTimersByTimeAsync(0)
    runFrame()
    await vi.advanceTimersByTimeAsync(0)
    expect(done).toBe(false)
    runFrame()
    await vi.advanceTimersByTimeAsync(0)
    expect(done).toBe(true)

    // A shown page whose frames stop (a window sent to the background): a while, not for ever.
    done = false
    void afterNextFrame().then(() => (done = true))
    await vi.advanceTimersByTimeAsync(100)
    expect(done).toBe(false)
    await vi.advanceTimersByTimeAsync(200)
    expect(done).toBe(true)
  })
})
