import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createSettingsSaver } from './settingsSaver'

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

describe('settings saver', () => {
  it('ten changes save once, 300 ms after the last', async () => {
    const save = vi.fn(() => Promise.resolve())
    const saver = createSettingsSaver(save)
    for (let i = 0; i < 10; i++) {
      saver.changed()
      await vi.advanceTimersByTimeAsync(50)
    }
    expect(save).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(249)
    expect(save).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(1)
    expect(save).toHaveBeenCalledTimes(1)
    await vi.advanceTimersByTimeAsync(1000)
    expect(save).toHaveBeenCalledTimes(1)
  })

  it('a flush 100 ms after a change saves at once, and only once', async () => {
    const save = vi.fn(() => Promise.resolve())
    const saver = createSettingsSaver(save)
    saver.changed()
    await vi.advanceTimersByTimeAsync(100)
    await saver.flush()
    expect(save).toHaveBeenCalledTimes(1)
    await vi.advanceTimersByTimeAsync(1000)
    expect(save).toHaveBeenCalledTimes(1)
    await saver.flush()
    expect(save).toHaveBeenCalledTimes(1)
  })

  it('saves run one after another; a failed one leaves the next change to try again', async () => {
    let running = 0
    let most = 0
    const save = vi
      .fn<() => Promise<void>>()
      .mockImplementationOnce(async () => {
        running++
        most = Math.max(most, running)
        await new Promise((r) => setTimeout(r, 500))
        running--
        throw 'disk full'
      })
      .mockImplementation(async () => {
        running++
        most = Math.max(most, running)
        running--
      })
    const saver = createSettingsSaver(save)
    saver.changed()
    await vi.advanceTimersByTimeAsync(300)
    saver.changed()
    await vi.advanceTimersByTimeAsync(300)
    await vi.advanceTimersByTimeAsync(500)
    expect(save).toHaveBeenCalledTimes(2)
    expect(most).toBe(1)
  })
})
