import { describe, expect, it } from 'vitest'
import type { UiGifItem } from './records'
import { uiGifItem } from '@/testing/uiItems'
import { itemKeys } from './query'
import { Slicer } from './slices'
import { Tally, tallyInSlices, tallyOf } from './tally'

const day = (d: number) => `2024-01-${String(d).padStart(2, '0')}T00:00:00Z`

// Folders named by a file's own path and by a folder; tags newest on different items.
const base: UiGifItem[] = [
  uiGifItem('a', { tags: ['cats', 'funny'], dateAdded: day(5), filePath: '/lib/one/a.gif' }),
  uiGifItem('b', { tags: ['cats'], dateAdded: day(3), filePath: '/lib/one/b.gif', isSticker: true }),
  uiGifItem('c', { tags: ['funny', 'funny', 'giphy'], dateAdded: day(9), filePath: '/lib/two/c.gif' }),
  uiGifItem('d', { tags: ['hidden', 'cats'], dateAdded: day(7), filePath: '/lib/two/d.gif' }),
  uiGifItem('e', { tags: [], dateAdded: 'not a date', filePath: '/lib/file.gif' }),
  uiGifItem('f', { tags: ['Dogs'], dateAdded: day(1), filePath: 'C:\\GIFs\\f.gif' }),
]
const OWN_PATHS = ['/lib/file.gif', '/lib/one', 'C:\\GIFs']

function counted(items: readonly UiGifItem[]): Tally {
  const t = new Tally(items)
  for (const item of items) t.add(item, 1)
  return t
}

/** Everything a tally holds, in an order that does not hang on how it was made. */
function contents(t: Tally) {
  const sorted = <T>(m: Map<string, T>) => [...m].sort(([a], [b]) => (a < b ? -1 : 1))
  return {
    counts: t.counts,
    tags: sorted(t.tags),
    allTags: sorted(t.allTags),
    parents: sorted(t.parents).map(([k, v]) => [k, v.n]),
    own: sorted(t.ownCounts(OWN_PATHS)),
  }
}

const edit = (i: number, over: Partial<UiGifItem>) => base.map((g, k) => (k === i ? { ...g, ...over } : g))

describe('counts of a list patched from the list before it', () => {
  it.each([
    ['a tag added', edit(1, { tags: ['cats', 'new'] }), true],
    ['a tag taken from its newest item, others keep it', edit(0, { tags: ['funny'] }), false],
    ['a tag taken from an older item', edit(1, { tags: [] }), true],
    ['the last carrier of a tag', edit(5, { tags: [] }), true],
    ['an item hidden', edit(2, { tags: ['funny', 'hidden'] }), false],
    ['an item shown again', edit(3, { tags: ['cats'] }), true],
    ['a sticker flag', edit(0, { isSticker: true }), true],
    ['a download tag', edit(4, { tags: ['Downloaded '] }), true],
    ['an item moved to another folder', edit(4, { filePath: '/lib/one/e.gif' }), true],
    ['an item put at a folder path', edit(1, { filePath: '/lib/one' }), true],
    ['two items at once', edit(0, { tags: [] }).map((g, k) => (k === 5 ? { ...g, tags: ['dogs', 'Dogs'] } : g)), false],
  ])('%s', (_name, items, patched) => {
    const before = counted(base)
    before.ownCounts(OWN_PATHS)
    const changed = items.flatMap((g, i) => (g === base[i] ? [] : [i]))
    const t = new Tally(items)
    // Where a tag's newest item is taken out and no other as new comes in, only a whole count knows its date.
    expect(t.patchFrom(before, changed)).toBe(patched)
    if (patched) expect(contents(t)).toEqual(contents(counted(items)))
    expect(contents(tallyOf(items))).toEqual(contents(counted(items)))
  })

  it('counts a loaded list in slices, with the keys the load made or without them, as a whole count does', async () => {
    for (const keys of [undefined, base.map(itemKeys)]) {
      const items = [...base]
      expect(contents(await tallyInSlices(items, new Slicer(), keys))).toEqual(contents(counted(base)))
    }
  })

  it('counts a list once, and an edit from the list counted before it', () => {
    const first = tallyOf(base)
    expect(tallyOf(base)).toBe(first)
    const items = edit(2, { tags: ['cats'] })
    expect(contents(tallyOf(items))).toEqual(contents(counted(items)))
    expect(tallyOf(items).counts).toEqual({ all: 5, stickers: 1, untagged: 1, hidden: 1, downloaded: 0 })
  })
})

describe('items by the folder text of their path', () => {
  // Each path's own folder text, cut from it alone.
  const parentOf = (path: string) => {
    const slash = path.lastIndexOf('/')
    const cut = (path.indexOf('\\', slash + 1) < 0 ? slash : path.lastIndexOf('\\')) + 1
    return cut === 0 ? null : path.slice(0, cut)
  }
  const inTurn = (folders: string[], n: number) => Array.from({ length: n }, (_, i) => `${folders[i % folders.length]}${i}.gif`)
  const many = Array.from({ length: 12 }, (_, k) => `/lib/f${k}/`)
  it.each([
    ['a few folders in turn', inTurn(['/lib/one/', '/lib/two/', '/lib/one/sub/', '/lib/'], 40)],
    ['more folders in turn than are tried first', inTurn(many, 60)],
    ['a folder inside the one before, and back', ['/lib/a.gif', '/lib/one/b.gif', '/lib/c.gif', '/lib/one/d.gif', '/lib/one/two/e.gif', '/lib/one/f.gif']],
    ['separators of both kinds', ['C:\\GIFs\\a.gif', 'C:\\GIFs\\b.gif', 'C:\\GIFs\\sub/c.gif', '/x\\y/z.gif', 'C:\\GIFs\\d.gif', 'name.gif', '/']],
  ])('%s', (_name, paths) => {
    const items = paths.map((filePath, i) => uiGifItem(`g${i}`, { filePath }))
    const expected = new Map<string, number>()
    for (const p of paths) {
      const parent = parentOf(p)
      if (parent !== null) expected.set(parent, (expected.get(parent) ?? 0) + 1)
    }
    const parents = [...counted(items).parents].map(([k, v]) => [k, v.n])
    expect(parents.sort()).toEqual([...expected].sort())
  })
})
