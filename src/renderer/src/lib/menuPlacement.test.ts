import { describe, expect, it } from 'vitest'
import { APP_MENU, FILE_TYPE_MENU, TAG_SORT_MENU, belowButtonPlacement, contextMenuPlacement, keepInside } from './menuPlacement'

const win = { width: 1200, height: 800 }
const button = (left: number, bottom: number, width = 36) => ({ left, right: left + width, bottom, width })

describe('menu placement limits', () => {
  it.each([
    [100, 100, { left: 100, top: 100 }],
    [1150, 790, { left: 1000, top: 750 }],
    [1000, 750, { left: 1000, top: 750 }],
  ])('context menu at %i,%i', (x, y, want) => expect(contextMenuPlacement(x, y, win)).toEqual(want))

  it.each([
    ['tag sort, room', TAG_SORT_MENU, button(20, 100), { left: 20, top: 108, minWidth: 160 }],
    ['tag sort, at the edges', TAG_SORT_MENU, button(1100, 700, 200), { left: 980, top: 620, minWidth: 200 }],
    ['app menu, right-aligned', APP_MENU, button(1000, 44), { left: 796, top: 52, minWidth: 220 }],
    ['app menu, narrow window', APP_MENU, button(1150, 700), { left: 940, top: 560, minWidth: 220 }],
    ['file type, room', FILE_TYPE_MENU, button(600, 44, 80), { left: 600, top: 52, minWidth: 120 }],
    ['file type, at the edges', FILE_TYPE_MENU, button(1150, 750, 140), { left: 1040, top: 620, minWidth: 140 }],
  ])('%s', (_, rule, b, want) => expect(belowButtonPlacement(b, win, rule)).toEqual(want))
})

describe('a measured box kept inside the window', () => {
  const menu = { width: 200, height: 120 }
  it.each([
    ['inside, left alone', { left: 300, top: 200 }, 8, { left: 300, top: 200 }],
    // The sidebar's last folder: the context menu's own limit (height − 50) still leaves it 70 px out.
    ['past the bottom', { left: 20, top: 750 }, 8, { left: 20, top: 672 }],
    ['past the right and the top', { left: 1100, top: -40 }, 8, { left: 992, top: 8 }],
    ['past the left, no margin', { left: -30, top: 10 }, 0, { left: 0, top: 10 }],
    ['not a number', { left: Number.NaN, top: 10 }, 8, { left: 8, top: 10 }],
  ])('%s', (_, at, margin, want) => expect(keepInside(at, menu, win, margin)).toEqual(want))

  it('a box larger than the window keeps its top-left corner inside', () => {
    expect(keepInside({ left: 500, top: 500 }, { width: 1300, height: 900 }, win, 8)).toEqual({ left: 8, top: 8 })
  })
})
