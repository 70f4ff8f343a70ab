import { describe, expect, it } from 'vitest'
import { ObjectSlot } from './objectSlot'

describe('ObjectSlot', () => {
  it('keeps a value for an object that no copy, comparison or JSON text carries', () => {
    const slot = new ObjectSlot<{ a: number }, string>('t')
    const o = { a: 1 }
    expect(slot.get(o)).toBeUndefined()
    slot.set(o, 'x')
    slot.set(o, 'y')
    expect(slot.get(o)).toBe('y')
    const copy = { ...o }
    expect(slot.get(copy)).toBeUndefined()
    expect(slot.get(Object.assign({}, o))).toBeUndefined()
    expect(o).toStrictEqual({ a: 1 })
    expect(Object.keys(o)).toEqual(['a'])
    expect(JSON.stringify(o)).toBe('{"a":1}')
    expect(structuredClone(o)).toStrictEqual({ a: 1 })
    // Another slot's value is its own.
    const other = new ObjectSlot<{ a: number }, string>('t')
    expect(other.get(o)).toBeUndefined()
  })

  it('keeps a value for a frozen or sealed object too', () => {
    const slot = new ObjectSlot<object, number>('n')
    const frozen = Object.freeze({ a: 1 })
    const sealed = Object.seal({ b: 2 })
    slot.set(frozen, 1)
    slot.set(sealed, 2)
    expect([slot.get(frozen), slot.get(sealed)]).toEqual([1, 2])
  })
})
