import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { effectScope, nextTick, ref } from 'vue'
import { useSettled } from './settled'

type Item = { id: string; v: number }

describe('useSettled', () => {
  // Frames are run by hand, so a test can make one frame outlast the rest time.
  let frameQueue: FrameRequestCallback[] = []
  const runFrame = (): void => {
    const queued = frameQueue
    frameQueue = []
    for (const cb of queued) cb(performance.now())
  }
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] })
    frameQueue = []
    vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => frameQueue.push(cb))
    vi.stubGlobal('cancelAnimationFrame', (id: number) => {
      frameQueue[id - 1] = () => {}
    })
  })
  afterEach(() => {
    vi.useRealTimers()
    vi.unstubAllGlobals()
  })

  function setUp() {
    const scope = effectScope()
    const source = ref<Item | null>({ id: 'a', v: 0 })
    const shown = scope.run(() => useSettled(() => source.value, 120, (x, y) => x?.id === y?.id))!
    return { scope, source, shown }
  }

  it('takes a change after a rest at once, and of a burst only the last value once it rests', async () => {
    const { scope, source, shown } = setUp()
    source.value = { id: 'b', v: 0 }
    await nextTick()
    expect(shown.value?.id).toBe('b')
    for (const id of ['c', 'd', 'e']) {
      vi.advanceTimersByTime(16)
      runFrame()
      source.value = { id, v: 0 }
      await nextTick()
      expect(shown.value?.id).toBe('b')
    }
    runFrame()
    runFrame()
    vi.advanceTimersByTime(119)
    expect(shown.value?.id).toBe('b')
    vi.advanceTimersByTime(1)
    expect(shown.value?.id).toBe('e')
    scope.stop()
  })

  it('treats a walk that steps every frame as a burst however long its frames take', async () => {
    const { scope, source, shown } = setUp()
    runFrame()
    for (const id of ['b', 'c', 'd']) {
      // One frame of 200 ms between steps: longer than the rest time, yet no rest.
      vi.advanceTimersByTime(200)
      runFrame()
      source.value = { id, v: 0 }
      await nextTick()
    }
    // 'b' came after a rest; 'c' and 'd' each one frame after the step before.
    expect(shown.value?.id).toBe('b')
    vi.advanceTimersByTime(200)
    expect(shown.value?.id).toBe('b')
    runFrame()
    expect(shown.value?.id).toBe('b')
    runFrame()
    expect(shown.value?.id).toBe('d')
    // Rested by time and frames, the next change is taken at once.
    source.value = { id: 'e', v: 0 }
    await nextTick()
    expect(shown.value?.id).toBe('e')
    scope.stop()
  })

  it('takes a new version of the shown value at once, even inside a burst', async () => {
    const { scope, source, shown } = setUp()
    source.value = { id: 'b', v: 0 }
    await nextTick()
    vi.advanceTimersByTime(10)
    source.value = { id: 'b', v: 1 }
    await nextTick()
    expect(shown.value).toEqual({ id: 'b', v: 1 })
    expect(vi.getTimerCount()).toBe(0)
    scope.stop()
  })

  it('lets go of a pending value when its scope ends', async () => {
    const { scope, source, shown } = setUp()
    source.value = { id: 'b', v: 0 }
    await nextTick()
    source.value = { id: 'c', v: 0 }
    await nextTick()
    scope.stop()
    expect(vi.getTimerCount()).toBe(0)
    expect(shown.value?.id).toBe('b')
  })
})
