import { describe, expect, it } from 'vitest'
import type { UiGifItem } from '@/library/records'
import { uiGifItem } from '@/testing/uiItems'
import { translate } from '@/i18n'
import { createFormatter } from '@/lib/format'
import { formatAddedDate, framesPerSecond, metadataRows } from './inspectorFormat'

const item = (over: Partial<UiGifItem> = {}): UiGifItem =>
  uiGifItem('a', {
    filePath: '/home/me/GIFs/a.gif',
    fileSize: 1536,
    dateAdded: '2024-01-05T10:00:00Z',
    usageCount: 3,
    width: 480,
    height: 270,
    frameCount: 30,
    durationMs: 1500,
    ...over,
  })

const english = { t: translate, format: createFormatter('en-US', (v) => `${v} s`) }
const swedish = { t: translate, format: createFormatter('sv', (v) => `${v} s`) }
const rowValue = (key: string, over: Partial<UiGifItem>, texts = english) =>
  metadataRows(item(over), texts).find((r) => r.key === key)?.value

describe('inspector formats', () => {
  it.each([
    [0, '0 kB'],
    [1, '0 kB'],
    [1536, '1.5 kB'],
    // Just under 1 MiB: a megabyte, never "1,024 kB".
    [1048575, '1 MB'],
    [1048576, '1 MB'],
    [1073741824 * 5, '5 GB'],
    [-5, '0 kB'],
    [Number.NaN, '0 kB'],
  ])('size %d reads "%s"', (bytes, text) => {
    expect(rowValue('size', { fileSize: bytes })).toBe(text)
  })

  it.each([
    // A GIF shorter than a second has a length, not "0:00".
    [300, '0.3 s', '0,3 s'],
    [999, '1 s', '1 s'],
    [1500, '1.5 s', '1,5 s'],
    [61999, '1:01', '1:01'],
    [3600000, '60:00', '60:00'],
  ])('length of %d ms reads "%s" (sv "%s")', (ms, text, sv) => {
    expect(rowValue('length', { durationMs: ms })).toBe(text)
    expect(rowValue('length', { durationMs: ms }, swedish)).toBe(sv)
  })

  it('counts follow the language', () => {
    expect(rowValue('usage', { usageCount: 40000 })).toBe('40,000')
    expect(rowValue('usage', { usageCount: 40000 }, swedish)?.replace(/\s/g, ' ')).toBe('40 000')
    expect(rowValue('size', { fileSize: 70_963 }, swedish)).toBe('69,3 kB')
  })

  it.each([
    [30, 1500, 20],
    [10, 3000, 3],
    [25, 1000, 25],
    [7, 2000, 4],
    [undefined, 1000, null],
    [10, undefined, null],
    [0, 1000, null],
    [10, 0, null],
  ])('FPS of %s frames over %s ms is %s', (frames, ms, fps) => {
    expect(framesPerSecond(frames, ms)).toBe(fps)
  })

  it.each([undefined, '', 'yesterday', '2024-13-45T00:00:00Z'])('an added date of %j reads "Unknown"', (date) => {
    expect(formatAddedDate(date)).toBeNull()
    expect(rowValue('added', { dateAdded: date })).toBe('Unknown')
  })

  it('the added date is a local date with numeric year, short month and numeric day', () => {
    expect(formatAddedDate('2024-01-05T10:00:00Z', 'en-US')).toBe('Jan 5, 2024')
    expect(formatAddedDate('2024-01-05T10:00:00Z', 'de')).toBe('5. Jan. 2024')
  })
})

describe('metadata rows', () => {
  const rows = (over: Partial<UiGifItem> = {}) => metadataRows(item(over), english).map((r) => [r.key, r.value])

  it('a fully indexed item has the eight rows in order', () => {
    expect(rows()).toEqual([
      ['dimensions', '480 × 270'],
      ['size', '1.5 kB'],
      ['frames', '30'],
      ['length', '1.5 s'],
      ['fps', '20'],
      ['usage', '3'],
      ['added', 'Jan 5, 2024'],
      ['path', '/home/me/GIFs/a.gif'],
    ])
  })

  it('leaves out the rows whose data is missing; size, usage, added and path always show', () => {
    // No frame count: neither frames nor FPS, the length stays.
    expect(rows({ frameCount: undefined }).map(([k]) => k)).toEqual(['dimensions', 'size', 'length', 'usage', 'added', 'path'])
    expect(rows({ durationMs: 0 }).map(([k]) => k)).toEqual(['dimensions', 'size', 'frames', 'usage', 'added', 'path'])
    const bare = rows({ width: undefined, frameCount: undefined, durationMs: undefined, fileSize: 0, usageCount: 0, dateAdded: '' })
    expect(bare).toEqual([
      ['size', '0 kB'],
      ['usage', '0'],
      ['added', 'Unknown'],
      ['path', '/home/me/GIFs/a.gif'],
    ])
  })

  it('the path row shows the display path, with the full path as its tooltip', () => {
    const path = metadataRows(item({ filePath: 'C:\\Users\\me\\Dropbox\\GIFs\\a.gif' }), english).find((r) => r.key === 'path')
    expect(path).toEqual({ key: 'path', value: '/Dropbox/GIFs/a.gif', title: 'C:\\Users\\me\\Dropbox\\GIFs\\a.gif' })
  })
})
