import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { withTimeout } from './timeout'

describe('withTimeout', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  it('rejects with "<label> timed out after <ms>ms" when the promise is slower', async () => {
    const never = new Promise<void>(() => {})
    const p = withTimeout(never, 10000, 'loadSnapshot')
    const check = expect(p).rejects.toThrow(new Error('loadSnapshot timed out after 10000ms'))
    await vi.advanceTimersByTimeAsync(10000)
    await check
  })

  it.each([
    ['resolves', () => Promise.resolve(7), { value: 7 }],
    ['rejects', () => Promise.reject('boom'), { error: 'boom' }],
  ])('settles as the promise does when it %s in time, and clears its timer', async (_, make, want) => {
    const outcome = await withTimeout(make() as Promise<unknown>, 10000, 'x').then(
      (value) => ({ value }),
      (error) => ({ error }),
    )
    expect(outcome).toEqual(want)
    expect(vi.getTimerCount()).toBe(0)
  })
})
