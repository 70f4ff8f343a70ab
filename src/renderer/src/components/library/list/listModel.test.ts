import { describe, expect, it } from 'vitest'
import type { UiGifItem, UiIndexedFolder } from '@/library/records'
import { uiGifItem } from '@/testing/uiItems'
import { translate } from '@/i18n'
import { createFormatter } from '@/lib/format'
import { cellText, COLUMNS, folderLabelOf, popoverPlacement, previewCellFit, sortKey, sortRows, visibleColumns, type ColumnKey } from './listModel'

const item = (over: Partial<UiGifItem> = {}): UiGifItem =>
  uiGifItem('id', { filePath: '/data/GIFs/cats/cat.gif', fileName: 'cat.gif', fileSize: 2048, dateAdded: '2024-03-05T10:00:00Z', ...over })
const english = { t: translate, format: createFormatter('en-US', (v) => `${v} s`) }
const folder = (path: string, displayName?: string): UiIndexedFolder => ({ id: path, path, dateAdded: '', lastScan: null, error: null, displayName })

describe('columns', () => {
  it('fourteen in a fixed order, eleven sortable', () => {
    expect(COLUMNS).toHaveLength(14)
    expect(COLUMNS.filter((c) => c.sortable).map((c) => c.key)).toEqual([
      'name', 'type', 'filesize', 'fps', 'frames', 'length', 'transparent', 'sticker', 'folder', 'added', 'usage',
    ])
  })
  it('visible keys keep the fixed order; none given shows all', () => {
    expect(visibleColumns(['usage', 'name']).map((c) => c.key)).toEqual(['name', 'usage'])
    expect(visibleColumns([])).toHaveLength(14)
  })
})

describe('cell texts', () => {
  it.each([
    ['fps', { frameCount: 30, durationMs: 1500 }, '20'],
    ['fps', { frameCount: 10, durationMs: 0 }, '—'],
    ['fps', { frameCount: 0, durationMs: 1000 }, '—'],
    ['fps', { frameCount: 10, durationMs: -5 }, '—'],
    ['fps', { durationMs: 1000 }, '—'],
    ['length', { durationMs: 65_400 }, '1:05'],
    ['length', { durationMs: 300 }, '0.3 s'],
    ['length', { durationMs: 0 }, '—'],
    ['length', {}, '—'],
    ['dimensions', { width: 320, height: 240 }, '320×240'],
    ['dimensions', { width: 320 }, '—'],
    ['frames', {}, '—'],
    ['frames', { frameCount: 12 }, '12'],
    ['transparent', { hasTransparency: true }, 'Yes'],
    ['transparent', { hasTransparency: false }, 'No'],
    ['transparent', {}, '—'],
    ['sticker', { isSticker: true }, 'Yes'],
    ['filesize', { fileSize: 1_048_576 }, '1 MB'],
    ['filesize', { fileSize: 24_474 }, '23.9 kB'],
    ['type', { fileType: 'webp' }, 'WEBP'],
    ['tags', { tags: ['favorite', 'a', 'b', 'c', 'd'] }, 'a, b, c +1'],
    ['usage', { usageCount: 7 }, '7'],
    ['usage', { usageCount: 40_000 }, '40,000'],
    ['added', { dateAdded: 'not a date' }, '—'],
    ['name', { title: '', fileName: 'Dance.WEBP' }, 'Dance'],
  ] as [ColumnKey, Partial<UiGifItem>, string][])('%s of %j reads %s', (key, over, text) => {
    expect(cellText(key, item(over), [], english)).toBe(text)
  })
  it('added is a local date', () => expect(cellText('added', item(), [], english)).toMatch(/Mar [45], 2024/))
})

describe('folder label', () => {
  const folders = [folder('/data/GIFs', 'My GIFs'), folder('/data/GIFs-old')]
  it.each([
    ['/data/GIFs/cats/a.gif', 'My GIFs'],
    ['/data/GIFs-old/a.gif', 'GIFs-old'],
    ['/elsewhere/reactions/a.gif', 'reactions'],
    ['C:\\Users\\me\\Pics\\a.gif', 'Pics'],
    ['', '—'],
    ['a.gif', '—'],
  ])('%s is in %s', (filePath, label) => {
    expect(folderLabelOf({ filePath }, folders)).toBe(label)
  })
})

describe('sorting', () => {
  it.each([
    ['name', item({ title: 'Zed' }), 'zed'],
    ['filesize', item({ fileSize: undefined as never }), 0],
    ['type', item({ fileType: 'webp' }), 'WEBP'],
    ['fps', item({ frameCount: 10, durationMs: 0 }), 0],
    ['fps', item({ frameCount: 25, durationMs: 1000 }), 25],
    ['frames', item(), 0],
    ['transparent', item({ hasTransparency: true }), 1],
    ['transparent', item({ hasTransparency: false }), 0],
    ['transparent', item(), -1],
    ['sticker', item({ isSticker: true }), 1],
    ['folder', item(), 'cats'],
    ['added', item({ dateAdded: '1970-01-01T00:00:01Z' }), 1000],
    ['added', item({ dateAdded: 'bad' }), 0],
    ['usage', item({ usageCount: undefined as never }), 0],
    ['length', item({ durationMs: 1234 }), 1234],
  ] as [ColumnKey, UiGifItem, number | string][])('%s key of the item is %j', (key, it_, k) => {
    expect(sortKey(key, it_, [])).toBe(k)
  })

  it('transparent ascending: unknown first, then opaque, then transparent; ties keep their order', () => {
    const rows = [
      item({ id: 't1', hasTransparency: true }),
      item({ id: 'u1' }),
      item({ id: 'o1', hasTransparency: false }),
      item({ id: 'u2' }),
      item({ id: 't2', hasTransparency: true }),
    ]
    expect(sortRows(rows, 'transparent', 'asc', []).map((r) => r.id)).toEqual(['u1', 'u2', 'o1', 't1', 't2'])
    expect(sortRows(rows, 'transparent', 'desc', []).map((r) => r.id)).toEqual(['t1', 't2', 'o1', 'u1', 'u2'])
    expect(sortRows(rows, null, 'asc', [])).toBe(rows)
  })
})

describe('preview cell', () => {
  it.each([
    // the picture's size, the size drawn (null: shrunk to fit the 52×38 cell), pixel by pixel
    [{ width: 2, height: 2 }, { width: 8, height: 8 }, true],
    [{ width: 10, height: 10 }, { width: 30, height: 30 }, true],
    [{ width: 20, height: 30 }, { width: 20, height: 30 }, false],
    [{ width: 40, height: 30 }, { width: 40, height: 30 }, false],
    [{ width: 480, height: 270 }, null, false],
  ])('a %j picture is drawn at %j', (natural, size, pixelated) => {
    expect(previewCellFit(natural)).toEqual({ size, pixelated })
  })

  it('takes the loaded picture\'s size when the item has none', () => {
    expect(previewCellFit({}, { width: 4, height: 3 })).toEqual({ size: { width: 16, height: 12 }, pixelated: true })
    expect(previewCellFit({}, null)).toEqual({ size: null, pixelated: false })
  })
})

describe('preview popover', () => {
  it('stays inside the window by its real size', () => {
    expect(popoverPlacement({ right: 1000, top: 700 }, { width: 1200, height: 800 })).toEqual({ left: 950, top: 550, size: 250 })
    expect(popoverPlacement({ right: 100, top: 50 }, { width: 1200, height: 800 })).toEqual({ left: 108, top: 50, size: 250 })
    expect(popoverPlacement({ right: 100, top: 50 }, { width: 200, height: 150 })).toEqual({ left: 66, top: 16, size: 134 })
  })
})
