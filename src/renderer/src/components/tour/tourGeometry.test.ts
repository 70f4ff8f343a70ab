import { describe, expect, it } from 'vitest'
import { cardPlacement, dimmingRects, highlightRect, noticePlacement } from './tourGeometry'

const win = { width: 1200, height: 800 }
const box = (left: number, top: number, width: number, height: number) => ({ left, top, width, height })

describe('tour card placement', () => {
  it.each([
    // side, target, expected card corner
    ['right', box(100, 300, 40, 40), { left: 156, top: 200 }],
    ['left', box(1140, 300, 40, 40), { left: 804, top: 200 }],
    // too wide for either side: below it, centred
    ['below', box(100, 100, 1000, 40), { left: 440, top: 156 }],
    // too wide, and no room below: above it
    ['above', box(100, 600, 1000, 150), { left: 440, top: 344 }],
    // filling the window: its bottom-right corner, clamped inside
    ['corner', box(0, 0, 1200, 800), { left: 864, top: 544 }],
    // a target near the top edge: the card stays 16 px inside
    ['right', box(100, 0, 40, 30), { left: 156, top: 16 }],
  ])('%s of %o', (side, target, corner) => expect(cardPlacement(target, win)).toEqual({ ...corner, side }))

  it('without a target the card is centred', () => {
    expect(cardPlacement(null, win)).toEqual({ left: 440, top: 280, side: 'centre' })
  })

  it.each([
    [undefined],
    [{ width: 0, height: 0 }],
    [{ width: Number.NaN, height: 600 }],
  ])('an unknown window size (%o) counts as 1,280 by 800', (size) => {
    expect(cardPlacement(null, size)).toEqual({ left: 480, top: 280, side: 'centre' })
    expect(cardPlacement(box(1240, 300, 30, 30), size).side).toBe('left')
  })

  it('a window smaller than the card keeps it at 16, 16', () => {
    expect(cardPlacement(box(10, 10, 10, 10), { width: 200, height: 100 })).toMatchObject({ left: 16, top: 16 })
  })
})

describe('dimming and highlight', () => {
  it('four rectangles around the target grown by 14 px, clipped to the window', () => {
    expect(dimmingRects(box(100, 200, 50, 30), win)).toEqual([
      box(0, 0, 1200, 186),
      box(0, 186, 86, 58),
      box(164, 186, 1036, 58),
      box(0, 244, 1200, 556),
    ])
    // At the corner nothing goes outside the window.
    expect(dimmingRects(box(0, 0, 20, 20), win)).toEqual([box(0, 0, 1200, 0), box(0, 0, 0, 34), box(34, 0, 1166, 34), box(0, 34, 1200, 766)])
  })

  it('the frame is the target grown by 10 px, not above or left of the window', () => {
    expect(highlightRect(box(100, 200, 50, 30))).toEqual(box(90, 190, 70, 50))
    expect(highlightRect(box(4, 2, 50, 30))).toEqual(box(0, 0, 64, 42))
  })
})

describe('where notices go while the tour shows', () => {
  const small = { width: 800, height: 600 }
  it.each([
    // the card's side of its target, the card, the window: notices under or over it, as wide, up to the margin
    ['beside, room below', 'right', box(220, 100, 320, 180), small, { side: 'below', left: 220, width: 320, edge: 288, maxHeight: 296 }],
    ['beside, no room below', 'right', box(220, 344, 320, 240), small, { side: 'above', left: 220, width: 320, edge: 264, maxHeight: 320 }],
    // a card below its target keeps them under it, one above over it: the target is on the other side
    ['below its target', 'below', box(440, 500, 320, 200), win, { side: 'below', left: 440, width: 320, edge: 708, maxHeight: 76 }],
    ['above its target', 'above', box(440, 30, 320, 200), win, { side: 'above', left: 440, width: 320, edge: 778, maxHeight: 6 }],
    ['in the middle', 'centre', box(240, 180, 320, 240), small, { side: 'below', left: 240, width: 320, edge: 428, maxHeight: 156 }],
  ] as const)('%s', (_what, side, card, size, expected) => expect(noticePlacement(card, side, size)).toEqual(expected))
})
