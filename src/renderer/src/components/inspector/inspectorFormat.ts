// The inspector's metadata rows: which rows an item has and how each value
// reads. Pure functions, so the formats are tested without a component.
import { displayPath } from '@/library/cloudStorage'
import type { UiGifItem } from '@/library/records'

const SIZE_UNITS = ['Bytes', 'KB', 'MB', 'GB'] as const

/** Drops trailing zeros of a number rounded to two decimals ("1.50" → "1.5"). */
function twoDecimals(value: number): string {
  return String(Number(value.toFixed(2)))
}

/**
 * A file size in the largest power of 1024 that leaves it at least 1 (up to
 * GB), two decimals at most: 0 → "0 Bytes", 1,536 → "1.5 KB", 1,048,576 → "1 MB".
 */
export function formatFileSize(bytes: number | null | undefined): string {
  if (typeof bytes !== 'number' || !Number.isFinite(bytes) || bytes <= 0) return '0 Bytes'
  // Divide step by step: a logarithm can land just under a whole power.
  let unit = 0
  let value = bytes
  while (unit < SIZE_UNITS.length - 1 && value >= 1024) {
    value /= 1024
    unit++
  }
  return `${twoDecimals(value)} ${SIZE_UNITS[unit]}`
}

/** A duration as minutes and two-digit seconds, seconds rounded down: 61,999 ms → "1:01". */
export function formatLength(durationMs: number): string {
  const seconds = Math.floor(durationMs / 1000)
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`
}

const isSet = (n: number | null | undefined): n is number => typeof n === 'number' && Number.isFinite(n) && n !== 0

/** Frames per second rounded to a whole number, or null without both frame count and duration. */
export function framesPerSecond(frameCount: number | null | undefined, durationMs: number | null | undefined): number | null {
  if (!isSet(frameCount) || !isSet(durationMs)) return null
  return Math.round(frameCount / (durationMs / 1000))
}

/** The date an item was added, as a local date ("Jan 5, 2024"); "Unknown" when missing or invalid. */
export function formatAddedDate(dateAdded: string | null | undefined, locale?: string): string {
  if (typeof dateAdded !== 'string' || dateAdded.trim() === '') return 'Unknown'
  const date = new Date(dateAdded)
  if (Number.isNaN(date.getTime())) return 'Unknown'
  try {
    return date.toLocaleDateString(locale, { year: 'numeric', month: 'short', day: 'numeric' })
  } catch {
    // An unknown locale tag: the web view's own.
    return date.toLocaleDateString(undefined, { year: 'numeric', month: 'short', day: 'numeric' })
  }
}

export type MetadataKey = 'dimensions' | 'size' | 'frames' | 'length' | 'fps' | 'usage' | 'added' | 'path'

export interface MetadataRow {
  /** The row's catalog key under `library.inspector`. */
  key: MetadataKey
  value: string
  /** The full path, shown as the path row's tooltip. */
  title?: string
}

/** The rows shown for an item, in order; rows without their data are left out. */
export function metadataRows(item: UiGifItem, locale?: string): MetadataRow[] {
  const rows: MetadataRow[] = []
  if (item.width != null && item.height != null) rows.push({ key: 'dimensions', value: `${item.width} × ${item.height}` })
  rows.push({ key: 'size', value: formatFileSize(item.fileSize) })
  if (isSet(item.frameCount)) rows.push({ key: 'frames', value: String(item.frameCount) })
  if (isSet(item.durationMs)) rows.push({ key: 'length', value: formatLength(item.durationMs) })
  const fps = framesPerSecond(item.frameCount, item.durationMs)
  if (fps !== null) rows.push({ key: 'fps', value: String(fps) })
  rows.push({ key: 'usage', value: String(item.usageCount ?? 0) })
  rows.push({ key: 'added', value: formatAddedDate(item.dateAdded, locale) })
  rows.push({ key: 'path', value: displayPath(item.filePath ?? ''), title: item.filePath })
  return rows
}
