import { describe, expect, it } from 'vitest'
import { type DateKey, dateOrder } from './dateOrder'

// The date sort's own compare: newest first, then the nanoseconds, ties in position order.
function byCompare(keys: readonly DateKey[]): number[] {
  return keys
    .map((_, i) => i)
    .sort((a, b) => {
      const ka = keys[a]
      const kb = keys[b]
      if (ka.dateMs !== kb.dateMs) return ka.dateMs < kb.dateMs ? 1 : -1
      if (ka.dateSubMs !== kb.dateSubMs) return kb.dateSubMs - ka.dateSubMs
      return a - b
    })
}

// A small deterministic generator, so a failure can be replayed.
function random(seed: number) {
  let s = seed
  return () => ((s = (s * 1103515245 + 12345) % 2 ** 31) / 2 ** 31)
}

describe('dateOrder', () => {
  const rnd = random(7)
  const pick = <T>(xs: readonly T[]) => xs[Math.floor(rnd() * xs.length)]
  it.each([
    ['distinct instants over a year', () => ({ dateMs: 1.7e12 + Math.floor(rnd() * 3.15e10), dateSubMs: Math.floor(rnd() * 1e6) })],
    ['many equal milliseconds and nanoseconds', () => ({ dateMs: 1.7e12 + pick([0, 1, 2]), dateSubMs: pick([0, 5, 999999]) })],
    ['dates that cannot be read among them', () => ({ dateMs: pick([-Infinity, 1.7e12, 1.6e12]), dateSubMs: pick([0, 1]) })],
    ['before 1970 and far ahead', () => ({ dateMs: pick([-1e15, -1, 0, 1e15 + 7]), dateSubMs: Math.floor(rnd() * 1e6) })],
    ['every one unread', () => ({ dateMs: -Infinity, dateSubMs: 0 })],
  ])('gives the compare sort’s order: %s', (_, key) => {
    for (const n of [0, 1, 2, 300]) {
      const keys = Array.from({ length: n }, key)
      const order = dateOrder(keys)
      expect(order && Array.from(order)).toEqual(byCompare(keys))
    }
  })

  it.each([
    ['a fraction of a millisecond', { dateMs: 1.5, dateSubMs: 0 }],
    ['nanoseconds past a millisecond', { dateMs: 0, dateSubMs: 1e6 }],
    ['a date that is not a number', { dateMs: NaN, dateSubMs: 0 }],
    ['a span wider than the passes hold', { dateMs: 2 ** 53, dateSubMs: 0 }],
  ])('leaves keys it cannot hold to the compare: %s', (_, odd) => {
    expect(dateOrder([{ dateMs: 0, dateSubMs: 0 }, odd])).toBeNull()
  })
})
