import { describe, expect, it } from 'vitest'
import type { UiGifItem } from '@/library/records'
import { uiGifItem } from '@/testing/uiItems'
import { formatAddedDate, formatFileSize, formatLength, framesPerSecond, metadataRows } from './inspectorFormat'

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

describe('inspector formats', () => {
  it.each([
    [0, '0 Bytes'],
    [1, '1 Bytes'],
    [1023, '1023 Bytes'],
    [1024, '1 KB'],
    [1536, '1.5 KB'],
    [1234, '1.21 KB'],
    // Rounds to 1024 within its power: the unit is chosen before rounding.
    [1048575, '1024 KB'],
    [1048576, '1 MB'],
    [1073741824 * 5, '5 GB'],
    // GB is the largest unit.
    [1099511627776 * 2, '2048 GB'],
    [-5, '0 Bytes'],
    [Number.NaN, '0 Bytes'],
  ])('size %d reads "%s"', (bytes, text) => {
    expect(formatFileSize(bytes)).toBe(text)
  })

  it.each([
    [999, '0:00'],
    [1000, '0:01'],
    [59999, '0:59'],
    [61999, '1:01'],
    [600000, '10:00'],
    [3600000, '60:00'],
  ])('length of %d ms reads "%s" (seconds rounded down)', (ms, text) => {
    expect(formatLength(ms)).toBe(text)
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
    expect(formatAddedDate(date)).toBe('Unknown')
  })

  it('the added date is a local date with numeric year, short month and numeric day', () => {
    expect(formatAddedDate('2024-01-05T10:00:00Z', 'en-US')).toBe('Jan 5, 2024')
    expect(formatAddedDate('2024-01-05T10:00:00Z', 'de')).toBe('5. Jan. 2024')
  })
})

describe('metadata rows', () => {
  const rows = (over: Partial<UiGifItem> = {}) => metadataRows(item(over), 'en-US').map((r) => [r.key, r.value])

  it('a fully indexed item has the eight rows in order', () => {
    expect(rows()).toEqual([
      ['dimensions', '480 × 270'],
      ['size', '1.5 KB'],
      ['frames', '30'],
      ['length', '0:01'],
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
      ['size', '0 Bytes'],
      ['usage', '0'],
      ['added', 'Unknown'],
      ['path', '/home/me/GIFs/a.gif'],
    ])
  })

  it('the path row shows the display path, with the full path as its tooltip', () => {
    const path = metadataRows(item({ filePath: 'C:\\Users\\me\\Dropbox\\GIFs\\a.gif' })).find((r) => r.key === 'path')
    expect(path).toEqual({ key: 'path', value: '/Dropbox/GIFs/a.gif', title: 'C:\\Users\\me\\Dropbox\\GIFs\\a.gif' })
  })
})
