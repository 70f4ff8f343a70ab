import { describe, expect, it } from 'vitest'
import { pickerMaxHeight, placePicker } from './placement.ts'

const win = { width: 1200, height: 800 }
const menu = { width: 344, height: 420 }

describe('picker placement', () => {
  it.each<[string, number, number, number, number]>([
    ['top-left corner', 0, 0, 12, 12],
    ['top-right corner', 1199, 3, 1200 - 344 - 12, 12],
    ['bottom-left corner', 2, 799, 12, 800 - 420 - 12],
    ['bottom-right corner', 1190, 790, 844, 368],
    ['inside, left alone', 300, 200, 300, 200],
    ['past the window', 5000, -50, 844, 12],
  ])('%s', (_, x, y, left, top) => {
    expect(placePicker(x, y, menu, win)).toEqual({ left, top })
  })

  it('a menu larger than the window keeps its top-left corner 12 px in', () => {
    expect(placePicker(500, 500, { width: 344, height: 900 }, { width: 300, height: 600 })).toEqual({ left: 12, top: 12 })
    expect(placePicker(Number.NaN, 100, menu, win)).toEqual({ left: 12, top: 100 })
  })

  it.each([
    [800, 776],
    [224, 200],
    [100, 200],
  ])('window height %i gives a maximum height of %i', (height, max) => {
    expect(pickerMaxHeight(height)).toBe(max)
  })
})
