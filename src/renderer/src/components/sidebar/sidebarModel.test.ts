import { describe, expect, it } from 'vitest'
import type { UiGifItem, UiIndexedFolder } from '@/library/records'
import { uiGifItem } from '@/testing/uiItems'
import { cutTagList, folderEntries, isInFolder, libraryCounts, rowOffsets, rowsInBand, sortTags, tagStats } from './sidebarModel'

let n = 0
function item(over: Partial<UiGifItem> = {}): UiGifItem {
  n++
  return uiGifItem(`id-${n}`, { filePath: `/lib/${n}.gif`, fileName: `${n}.gif`, ...over })
}
const folder = (path: string, over: Partial<UiIndexedFolder> = {}): UiIndexedFolder => ({
  id: `f-${path}`,
  path,
  dateAdded: '2024-01-01T00:00:00Z',
  lastScan: null,
  error: null,
  ...over,
})

describe('library counts over visible items', () => {
  it('counts stickers, untagged and downloads among visible items and hidden items apart', () => {
    const items = [
      item({ tags: ['favorite', 'hidden'] }),
      item({ tags: ['Hidden'] }), // not exactly "hidden": visible, and still no user tag
      item({ tags: ['favorite', 'giphy'], isSticker: true }),
      item({ tags: [' Downloaded '] }),
      item({ tags: ['cat'], isSticker: true }),
      item(),
    ]
    expect(libraryCounts(items)).toEqual({ all: 5, stickers: 2, untagged: 4, hidden: 1, downloaded: 2 })
  })

  it('a library whose only tags are special has no tag entries', () => {
    expect(tagStats([item({ tags: ['favorite'] }), item({ tags: ['hidden', 'x'] })])).toEqual([])
  })

  it('counts each user tag once an item, however many tags it has', () => {
    // Past the 31 tags an item's keys mark one by one, a tag is tested by its text.
    const many = Array.from({ length: 40 }, (_, i) => (i % 10 === 3 ? 'Favorite ' : `t${i % 35}`))
    const stats = tagStats([item({ tags: many }), item({ tags: ['t36', 't36', 'giphy'] })])
    const count = Object.fromEntries(stats.map((s) => [s.tag, s.count]))
    expect(Object.keys(count)).toHaveLength(33)
    expect(count).toMatchObject({ t0: 1, t3: 1, t34: 1, t36: 1 })
    expect(count['Favorite ']).toBeUndefined()
  })
})

describe('tag list', () => {
  const items = [
    item({ tags: ['cat', 'dog'], dateAdded: '2024-03-01T00:00:00Z' }),
    item({ tags: ['cat', 'cat'], dateAdded: '2024-01-01T00:00:00Z' }),
    item({ tags: ['bird'], dateAdded: '2024-03-01T00:00:00Z' }),
    item({ tags: ['eel'], dateAdded: 'not a date' }),
    item({ tags: ['zebra'], dateAdded: '2025-01-01T00:00:00Z' }),
    item({ tags: ['zebra', 'hidden'], dateAdded: '2026-01-01T00:00:00Z' }),
  ]
  const order = (sort: string) => sortTags(tagStats(items), sort).map((s) => `${s.tag}:${s.count}`)

  it.each([
    ['name', ['bird:1', 'cat:2', 'dog:1', 'eel:1', 'zebra:1']],
    ['unknown', ['bird:1', 'cat:2', 'dog:1', 'eel:1', 'zebra:1']],
    // Newest first; bird and dog share the same newest date and go by name; a missing date counts as 0.
    ['recent', ['zebra:1', 'bird:1', 'cat:2', 'dog:1', 'eel:1']],
    ['most-used', ['cat:2', 'bird:1', 'dog:1', 'eel:1', 'zebra:1']],
  ])('%s', (sort, want) => expect(order(sort)).toEqual(want))

  it.each([
    [10, false, 10, 0],
    [11, false, 10, 1],
    [11, true, 11, 0],
    [25, false, 10, 15],
    [0, false, 0, 0],
  ])('%i tags (all asked for: %s) show %i, %i left out', (count, showAll, shown, left) => {
    const stats = Array.from({ length: count }, (_, i) => ({ tag: `t${i}`, count: 1, latest: 0 }))
    const cut = cutTagList(stats, showAll)
    expect([cut.shown.length, cut.hiddenCount]).toEqual([shown, left])
  })
})

describe('folders', () => {
  it.each([
    ['C:\\GIFs\\a.gif', 'C:\\GIFs', true],
    ['C:\\GIFs2\\b.gif', 'C:\\GIFs', false],
    ['/lib/sub/a.gif', '/lib', true],
    ['/library/a.gif', '/lib', false],
    ['/lib/a.gif', '/lib/', true],
    ['/lib', '/lib', true],
  ])('%s in %s: %s', (file, dir, want) => expect(isInFolder(file, dir)).toBe(want))

  it('counts visible items per folder and labels them', () => {
    const items = [
      item({ filePath: 'C:\\GIFs\\a.gif' }),
      item({ filePath: 'C:\\GIFs2\\b.gif' }),
      item({ filePath: 'C:\\GIFs2\\c.gif', tags: ['hidden'] }),
    ]
    const entries = folderEntries([folder('C:\\GIFs'), folder('C:\\GIFs2', { displayName: 'Two' }), folder('/home/me/Dropbox')], items)
    expect(entries.map((e) => [e.id, e.label, e.icon, e.count])).toEqual([
      ['folder:C:\\GIFs', 'GIFs', 'folder', 1],
      ['folder:C:\\GIFs2', 'Two', 'folder', 1],
      ['folder:/home/me/Dropbox', 'Dropbox', 'dropbox', 0],
    ])
  })

  it('counts each item in every folder that holds it, as the item-by-item rule does', () => {
    // Nested and repeated folders, a folder that is a file's own path, names
    // without a separator, both separators, doubled separators; items of one
    // folder one after another, and after them one deeper or one that is a
    // folder's own path.
    const paths = ['/lib/a.gif', '/lib/a2.gif', '/lib/sub', '/lib/sub/b.gif', '/lib/sub/b2.gif', '/lib/sub/deeper/c.gif',
      '/lib/sub/deeper/c2.gif', '/lib/sub/b3.gif', '/library/d.gif', '/lib', '/lib/sub', 'plain.gif', '', 'C:\\GIFs\\e.gif',
      'C:\\GIFs\\e2.gif', 'C:\\GIFs\\mixed/f0.gif', 'C:\\GIFs/mixed\\f.gif', '/lib//g.gif', '/lib//g2.gif', '/x/lib/h.gif']
    const folderPaths = ['/lib', '/lib/', '/lib/sub', '/lib/sub/', '/lib', '/library', 'C:\\GIFs', 'C:\\GIFs\\', 'C:\\GIFs/mixed',
      '/lib/sub/b.gif', 'plain.gif', '', '/', '/lib//', '/nowhere']
    const items = paths.map((filePath) => item({ filePath }))
    const want = folderPaths.map((f) => items.filter((i) => isInFolder(i.filePath, f)).length)
    expect(folderEntries(folderPaths.map((p) => folder(p)), items).map((e) => e.count)).toEqual(want)
  })
})

describe('rows in a band', () => {
  // Rows of 10, 20, 10, 30 pixels with a gap of 1: tops 0, 11, 32, 43; the whole 74.
  const offsets = rowOffsets([10, 20, 10, 30], 1)

  it('places each row after the one before and its gap', () => {
    expect([...offsets]).toEqual([0, 11, 32, 43, 74])
  })

  it.each([
    [0, 5, 0, 1],
    [10, 12, 0, 2], // the first row's last pixel and the second's first
    [11, 31, 1, 2],
    [31.5, 32, 1, 2], // in a gap: the row before it
    [-100, -1, 0, 0], // above the list
    [80, 200, 4, 4], // below it
    [-100, 1000, 0, 4],
  ])('from %d to %d: rows %d to %d', (top, bottom, start, end) => {
    expect(rowsInBand(offsets, top, bottom)).toEqual({ start, end })
  })

  it('an empty list has no rows in any band', () => {
    expect(rowsInBand(rowOffsets([], 1), 0, 100)).toEqual({ start: 0, end: 0 })
  })
})
