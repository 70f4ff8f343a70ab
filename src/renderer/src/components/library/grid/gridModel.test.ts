import { describe, expect, it } from 'vitest'
import {
  animatedSrc,
  arrowTarget,
  columnCount,
  displayName,
  ListIndex,
  moreMenuPlacement,
  pictureFit,
  pinnedOrder,
  recycleKeys,
  scrollToShow,
  secondLine,
  stillSrc,
  tagSummary,
  typeBadge,
  visibleRows,
} from './gridModel'

describe('card texts', () => {
  const t = (key: string) => (key === 'library.external.grid.untitled' ? 'Namnlös GIF' : key)
  it.each([
    // title, file name, display name, second line
    ['', 'cat.GIF', 'cat', null],
    ['', 'dance.webp', 'dance', null],
    ['', 'archive.gif.zip', 'archive.gif.zip', null],
    ['cat', 'cat.gif', 'cat', null],
    ['cat.gif', 'cat.gif', 'cat.gif', null],
    ['  ', 'cat.gif', '  ', null],
    ['Happy cat', 'cat.gif', 'Happy cat', 'cat.gif'],
    // The stand-in an untitled GIPHY import keeps as its title is shown in the window's language.
    ['Untitled GIF', 'giphy_a1.gif', 'Namnlös GIF', 'giphy_a1.gif'],
  ])('title %j on %j shows %j over %j', (title, fileName, name, second) => {
    expect(displayName({ title, fileName }, t)).toBe(name)
    expect(secondLine({ title, fileName })).toBe(second)
  })

  it.each([
    ['gif', 'a.webp', 'GIF'],
    ['webp', 'a.gif', 'WEBP'],
    [undefined, 'a.WebP', 'WEBP'],
    [undefined, 'a.gif', 'GIF'],
    [undefined, 'noext', 'GIF'],
  ])('type %s with name %s has badge %s', (fileType, fileName, badge) => {
    expect(typeBadge({ fileType: fileType as never, fileName })).toBe(badge)
  })

  it('tags: the first three user tags and the count of the rest, special tags left out', () => {
    expect(tagSummary({ tags: ['favorite', 'a', 'hidden', 'b', 'c', 'd', 'e'] })).toEqual({ shown: ['a', 'b', 'c'], more: 2 })
    expect(tagSummary({ tags: ['giphy', 'x'] })).toEqual({ shown: ['x'], more: 0 })
  })
})

describe('image sources', () => {
  const base = { filePath: '/g/a #1.gif', previewPath: undefined as string | undefined, previewUrl: undefined as string | undefined }
  it('still: preview address, else preview file, else the file; always an asset address', () => {
    expect(stillSrc({ ...base, previewPath: '/p/a.png' })).toBe('asset://localhost/%2Fp%2Fa.png')
    expect(stillSrc(base)).toBe('asset://localhost/%2Fg%2Fa%20%231.gif')
    expect(stillSrc({ ...base, previewUrl: '/p/u.gif', previewPath: '/p/a.png' })).toBe('asset://localhost/%2Fp%2Fu.gif')
  })
  it('a web address from an imported library is never loaded', () => {
    expect(stillSrc({ ...base, previewUrl: 'HTTPS://tracker.example/p.gif' })).toBeNull()
    expect(animatedSrc({ ...base, previewUrl: 'http://tracker.example/p.gif' })).toBeNull()
    expect(animatedSrc(base)).toBe('asset://localhost/%2Fg%2Fa%20%231.gif')
  })
})

describe('arrow keys', () => {
  // 10 cards in 4 columns
  it.each([
    [-1, 'ArrowLeft', 0],
    [-1, 'ArrowDown', 0],
    [0, 'ArrowLeft', 0],
    [9, 'ArrowRight', 9],
    [3, 'ArrowRight', 4],
    [5, 'ArrowUp', 1],
    [1, 'ArrowUp', 0],
    [7, 'ArrowDown', 9],
    [2, 'ArrowDown', 6],
    [42, 'ArrowUp', 0],
  ] as const)('from %i, %s goes to %i', (from, key, to) => {
    expect(arrowTarget(from, key, 4, 10)).toBe(to)
  })
  it('no cards: nowhere', () => expect(arrowTarget(-1, 'ArrowRight', 4, 0)).toBe(-1))
})

describe('pinned order', () => {
  it('a copied item keeps its slot while the others take their new order', () => {
    // c (slot 2) was copied; its usage would move it to the front
    expect(pinnedOrder(['a', 'b', 'c', 'd'], ['c', 'a', 'b', 'd'], new Set(['c']))).toEqual(['a', 'b', 'c', 'd'])
    expect(pinnedOrder(['a', 'b', 'c', 'd'], ['d', 'c', 'b', 'a'], new Set(['c']))).toEqual(['d', 'b', 'c', 'a'])
  })
  it('a pinned item that left frees its slot; new items fill from the front and the rest is appended', () => {
    expect(pinnedOrder(['a', 'b', 'c'], ['x', 'a', 'y', 'z'], new Set(['b', 'c']))).toEqual(['x', 'a', 'y', 'z'])
    expect(pinnedOrder(['a', 'b'], ['b', 'n1', 'n2', 'n3'], new Set(['b']))).toEqual(['n1', 'b', 'n2', 'n3'])
  })
  it('fewer items than slots: empty slots close up', () => {
    expect(pinnedOrder(['a', 'b', 'c', 'd', 'e'], ['e', 'a'], new Set(['e']))).toEqual(['a', 'e'])
  })
})

describe('layout', () => {
  it.each([
    [1000, 200, 12, undefined, 4],
    [199, 200, 12, undefined, 1],
    [0, 200, 12, undefined, 1],
    [1000, 148, 12, undefined, 6],
    [1000, 260, 12, undefined, 3],
    [300, 260, 12, 5, 5],
  ])('width %i, minimum %i, gap %i, fixed %s: %i columns', (w, min, gap, fixed, n) => {
    expect(columnCount(w, min, gap, fixed)).toBe(n)
  })
  it('only the rows near the view exist', () => {
    expect(visibleRows(0, 600, 200, 50_000, 2)).toEqual({ first: 0, last: 5 })
    expect(visibleRows(100_000, 600, 200, 50_000, 2)).toEqual({ first: 498, last: 505 })
    expect(visibleRows(9_999_800, 600, 200, 50_000, 2)).toEqual({ first: 49_997, last: 49_999 })
    expect(visibleRows(0, 600, 200, 0, 2)).toEqual({ first: 0, last: -1 })
  })
  it('scrolls at the nearest edge, not when in view', () => {
    expect(scrollToShow(400, 600, 100, 200)).toBe(100)
    expect(scrollToShow(0, 600, 700, 200)).toBe(300)
    expect(scrollToShow(0, 600, 100, 200)).toBeNull()
  })
})

describe('card keys', () => {
  const keys = (m: Map<string, number>) => Object.fromEntries(m)
  it.each([
    // keys before, items in the window now, keys after
    ['first window', {}, ['a', 'b', 'c'], { a: 0, b: 1, c: 2 }],
    ['a scroll by one row hands the row that left to the row that came', { a: 0, b: 1, c: 2, d: 3 }, ['c', 'd', 'e', 'f'], { c: 2, d: 3, e: 0, f: 1 }],
    ['a jump past the whole window reuses every card', { a: 0, b: 1 }, ['y', 'z'], { y: 0, z: 1 }],
    ['a new order keeps each staying item on its card', { a: 0, b: 1, c: 2 }, ['c', 'a', 'b'], { c: 2, a: 0, b: 1 }],
    ['a taller window adds keys after the reused ones', { a: 0, b: 1 }, ['b', 'x', 'y', 'z'], { b: 1, x: 0, y: 2, z: 3 }],
    ['a smaller window lets the rest go', { a: 0, b: 1, c: 2, d: 3 }, ['d'], { d: 3 }],
    ['new keys fill the gaps a shrink left', { c: 2, d: 3 }, ['c', 'd', 'e', 'f', 'g'], { c: 2, d: 3, e: 0, f: 1, g: 4 }],
  ])('%s', (_what, before, ids, after) => {
    expect(keys(recycleKeys(new Map(Object.entries(before)), ids))).toEqual(after)
  })
  it('every item in the window has a key of its own', () => {
    let m = new Map<string, number>()
    for (let start = 0; start < 200; start += 7) {
      const ids = Array.from({ length: 12 + (start % 5) }, (_, i) => `g${start + i}`)
      m = recycleKeys(m, ids)
      expect(new Set(m.values()).size).toBe(ids.length)
      expect(Math.max(...m.values())).toBeLessThan(16)
    }
  })
})

describe('picture fit', () => {
  const box = { width: 200, height: 200 }
  it.each([
    // Larger than the box: shrinks whole (contained), smoothly.
    ['a wide loader', { width: 350, height: 189 }, box, null, false],
    ['a tall picture', { width: 480, height: 524 }, { width: 300, height: 300 }, null, false],
    ['exactly the box', { width: 200, height: 200 }, box, null, false],
    // Smaller: a whole factor, at most four, drawn pixel by pixel.
    ['40 × 40', { width: 40, height: 40 }, box, { width: 160, height: 160 }, true],
    ['2 × 2', { width: 2, height: 2 }, box, { width: 8, height: 8 }, true],
    ['70 × 30 in 200', { width: 70, height: 30 }, box, { width: 140, height: 60 }, true],
    ['150 × 150 stays its size', { width: 150, height: 150 }, box, { width: 150, height: 150 }, false],
    // Nothing known: the picture is contained.
    ['no size', { width: 0, height: 0 }, box, null, false],
    ['no box yet', { width: 40, height: 40 }, null, null, false],
  ])('%s', (_, natural, within, size, pixelated) => {
    expect(pictureFit(natural, within)).toEqual({ size, pixelated })
  })
})

describe('more menu placement', () => {
  const win = { width: 1200, height: 800 }
  const menu = { width: 180, height: 200 }
  it.each([
    ['above the point, right edge at it', 600, 400, { left: 420, top: 192 }],
    ['no room above: below the point', 600, 150, { left: 420, top: 158 }],
    ['the more button near the left edge', 90, 400, { left: 0, top: 192 }],
    ['a right-click at the bottom-right corner', 1199, 799, { left: 1019, top: 591 }],
    ['no room above in a short window: below, then kept inside', 600, 150, { left: 420, top: 100 }, { width: 1200, height: 300 }],
  ])('%s', (_, x, y, want, w = win) => expect(moreMenuPlacement(x, y, menu, w)).toEqual(want))
})

describe('places in the list', () => {
  const list = ['a', 'b', 'c', 'd', 'e', 'f'].map((id) => ({ id }))

  it('gives each id its place, or none, however the ids asked for take turns', () => {
    const index = new ListIndex(list)
    const asked = ['c', 'f', 'c', 'x', 'a', 'f', 'b', 'e', 'c', 'd', 'x', 'f']
    expect(asked.map((id) => index.get(id))).toEqual([2, 5, 2, undefined, 0, 5, 1, 4, 2, 3, undefined, 5])
  })

  it('takes a place it is told, and looks again when the place told is wrong', () => {
    const index = new ListIndex(list)
    index.remember('d', 3)
    expect(index.get('d')).toBe(3)
    index.remember('e', 0)
    expect(index.get('e')).toBe(4)
  })
})
