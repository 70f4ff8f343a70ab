// The inspector's metadata rows: which rows an item has and how each value
// reads. Pure functions, so the formats are tested without a component.
import { displayPath } from '@/library/cloudStorage'
import type { ScreenTexts } from '@/i18n'
import type { UiGifItem } from '@/library/records'

const isSet = (n: number | null | undefined): n is number => typeof n === 'number' && Number.isFinite(n) && n !== 0

/** Frames per second rounded to a whole number, or null without both frame count and duration. */
export function framesPerSecond(frameCount: number | null | undefined, durationMs: number | null | undefined): number | null {
  if (!isSet(frameCount) || !isSet(durationMs)) return null
  return Math.round(frameCount / (durationMs / 1000))
}

/** The date an item was added, as a local date ("Jan 5, 2024"); null when missing or invalid. */
export function formatAddedDate(dateAdded: string | null | undefined, locale?: string): string | null {
  if (typeof dateAdded !== 'string' || dateAdded.trim() === '') return null
  const date = new Date(dateAdded)
  if (Number.isNaN(date.getTime())) return null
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
export function metadataRows(item: UiGifItem, { t, format }: ScreenTexts): MetadataRow[] {
  const rows: MetadataRow[] = []
  if (item.width != null && item.height != null) rows.push({ key: 'dimensions', value: `${item.width} × ${item.height}` })
  rows.push({ key: 'size', value: format.size(item.fileSize) })
  if (isSet(item.frameCount)) rows.push({ key: 'frames', value: format.count(item.frameCount) })
  const length = isSet(item.durationMs) ? format.duration(item.durationMs) : null
  if (length !== null) rows.push({ key: 'length', value: length })
  const fps = framesPerSecond(item.frameCount, item.durationMs)
  if (fps !== null) rows.push({ key: 'fps', value: format.count(fps) })
  rows.push({ key: 'usage', value: format.count(item.usageCount ?? 0) })
  rows.push({ key: 'added', value: formatAddedDate(item.dateAdded, format.locale) ?? t('common.unknown') })
  rows.push({ key: 'path', value: displayPath(item.filePath ?? ''), title: item.filePath })
  return rows
}
