// The list view's columns, cell texts and sort keys. Pure functions.
import { isInFolder } from '@/components/sidebar/sidebarModel'
import type { UiGifItem, UiIndexedFolder } from '@/library/records'
import type { ScreenTexts } from '@/i18n'
import { type PictureFit, baseName, displayName, isStickerCandidate, pictureFit, tagSummary, typeBadge } from '../grid/gridModel'

export type ColumnKey =
  | 'preview'
  | 'name'
  | 'type'
  | 'filesize'
  | 'dimensions'
  | 'fps'
  | 'frames'
  | 'length'
  | 'transparent'
  | 'sticker'
  | 'folder'
  | 'tags'
  | 'added'
  | 'usage'

export interface ColumnDef {
  key: ColumnKey
  /** The header's catalog key. */
  header: string
  width: number
  sortable: boolean
}

export const COLUMNS: readonly ColumnDef[] = [
  { key: 'preview', header: 'library.list.column.preview', width: 70, sortable: false },
  { key: 'name', header: 'library.list.column.name', width: 200, sortable: true },
  { key: 'type', header: 'library.list.column.type', width: 80, sortable: true },
  { key: 'filesize', header: 'library.list.column.fileSize', width: 100, sortable: true },
  { key: 'dimensions', header: 'library.list.column.dimensions', width: 120, sortable: false },
  { key: 'fps', header: 'library.list.column.fps', width: 80, sortable: true },
  { key: 'frames', header: 'library.list.column.frames', width: 80, sortable: true },
  { key: 'length', header: 'library.list.column.length', width: 90, sortable: true },
  { key: 'transparent', header: 'library.list.column.transparent', width: 120, sortable: true },
  { key: 'sticker', header: 'library.list.column.sticker', width: 100, sortable: true },
  { key: 'folder', header: 'library.list.column.folder', width: 150, sortable: true },
  { key: 'tags', header: 'library.list.column.tags', width: 200, sortable: false },
  { key: 'added', header: 'library.list.column.added', width: 120, sortable: true },
  { key: 'usage', header: 'library.list.column.usage', width: 90, sortable: true },
]

export const MIN_COLUMN_WIDTH = 50

/** The preview cell's picture box, in CSS pixels (its size in the style sheet). */
export const PREVIEW_CELL = { width: 52, height: 38 } as const

/**
 * How a row's preview is drawn in its cell: as the grid and the inspector draw
 * theirs, a small picture enlarged by a whole factor, pixel by pixel, never
 * stretched smooth to the cell. `natural` is the picture's size when the item
 * does not carry it.
 */
export function previewCellFit(
  item: Pick<UiGifItem, 'width' | 'height'>,
  natural?: { width: number; height: number } | null,
): PictureFit {
  return pictureFit(item.width && item.height ? item : (natural ?? null), PREVIEW_CELL)
}
const DASH = '—'

/** The visible columns: all of them, or exactly those named, always in the fixed order. */
export function visibleColumns(keys: readonly string[]): ColumnDef[] {
  if (keys.length === 0) return [...COLUMNS]
  const wanted = new Set(keys)
  return COLUMNS.filter((c) => wanted.has(c.key))
}

/**
 * Frames per second, rounded; null when it cannot be computed. A duration
 * or frame count that is missing, zero or negative gives no rate rather
 * than an infinite one.
 */
export function framesPerSecond(item: Pick<UiGifItem, 'frameCount' | 'durationMs'>): number | null {
  const frames = item.frameCount
  const ms = item.durationMs
  if (frames === undefined || ms === undefined || !(frames > 0) || !(ms > 0)) return null
  return Math.round(frames / (ms / 1000))
}


/** The parent folder's name of a path, splitting at "/" and "\". */
function parentName(path: string): string | null {
  const parts = path.split(/[/\\]/)
  return parts.length >= 2 && parts[parts.length - 2] ? parts[parts.length - 2] : null
}

/**
 * The folder label of a row: the display name of the first library folder
 * that holds the file (at a separator boundary, so "/a/GIFs" does not claim
 * "/a/GIFs-old/x.gif"), else the name of the file's parent folder.
 */
export function folderLabelOf(item: Pick<UiGifItem, 'filePath'>, folders: readonly UiIndexedFolder[]): string {
  if (!item.filePath) return DASH
  const folder = folders.find((f) => f.path && isInFolder(item.filePath, f.path))
  if (folder?.displayName) return folder.displayName
  return parentName(item.filePath) ?? DASH
}

export function addedText(dateAdded: string | undefined, locale?: string): string {
  const ms = dateAdded ? Date.parse(dateAdded) : NaN
  if (Number.isNaN(ms)) return DASH
  return new Date(ms).toLocaleDateString(locale, { year: 'numeric', month: 'short', day: 'numeric' })
}

export function cellText(key: ColumnKey, item: UiGifItem, folders: readonly UiIndexedFolder[], { t, format }: ScreenTexts): string {
  switch (key) {
    case 'preview':
      return ''
    case 'name':
      return displayName(item, t)
    case 'type':
      return typeBadge(item)
    case 'filesize':
      return format.size(item.fileSize)
    case 'dimensions':
      return item.width && item.height ? `${item.width}×${item.height}` : DASH
    case 'fps': {
      const fps = framesPerSecond(item)
      return fps === null ? DASH : format.count(fps)
    }
    case 'frames':
      return item.frameCount === undefined ? DASH : format.count(item.frameCount)
    case 'length':
      return format.duration(item.durationMs) ?? DASH
    case 'transparent':
      return item.hasTransparency === undefined ? DASH : t(item.hasTransparency ? 'library.list.yes' : 'library.list.no')
    case 'sticker':
      return t(item.isSticker ? 'library.list.yes' : 'library.list.no')
    case 'folder':
      return folderLabelOf(item, folders)
    case 'tags': {
      const { shown, more } = tagSummary(item)
      return more > 0 ? `${shown.join(', ')} +${format.count(more)}` : shown.join(', ')
    }
    case 'added':
      return addedText(item.dateAdded, format.locale)
    case 'usage':
      return format.count(item.usageCount ?? 0)
  }
}

export type SortKey = number | string

export function sortKey(key: ColumnKey, item: UiGifItem, folders: readonly UiIndexedFolder[]): SortKey {
  switch (key) {
    case 'name':
      // By the stored name, whatever the window's language.
      return (item.title || baseName(item.fileName)).toLowerCase()
    case 'filesize':
      return item.fileSize ?? 0
    case 'type':
      return typeBadge(item)
    case 'fps':
      return framesPerSecond(item) ?? 0
    case 'frames':
      return item.frameCount ?? 0
    case 'transparent':
      return item.hasTransparency === undefined ? -1 : item.hasTransparency ? 1 : 0
    case 'sticker':
      return item.isSticker ? 1 : 0
    case 'folder':
      return folderLabelOf(item, folders).toLowerCase()
    case 'added': {
      const ms = item.dateAdded ? Date.parse(item.dateAdded) : NaN
      return Number.isNaN(ms) ? 0 : ms
    }
    case 'usage':
      return item.usageCount ?? 0
    case 'length':
      return item.durationMs ?? 0
    default:
      return 0
  }
}

/** A stable sort of a copy by the column's key; equal keys keep their order. */
export function sortRows(
  items: readonly UiGifItem[],
  key: ColumnKey | null,
  direction: 'asc' | 'desc',
  folders: readonly UiIndexedFolder[],
): readonly UiGifItem[] {
  if (key === null) return items
  const keyed = items.map((item, i) => ({ item, i, k: sortKey(key, item, folders) }))
  const sign = direction === 'asc' ? 1 : -1
  keyed.sort((a, b) => (a.k < b.k ? -sign : a.k > b.k ? sign : a.i - b.i))
  return keyed.map((x) => x.item)
}

export { isStickerCandidate }

/** The preview popover: right of the cell, clamped by its real size so it stays in the window. */
export function popoverPlacement(
  cell: { right: number; top: number },
  win: { width: number; height: number },
): { left: number; top: number; size: number } {
  const size = Math.max(0, Math.min(250, win.width - 16, win.height - 16))
  return {
    left: Math.max(0, Math.min(cell.right + 8, win.width - size)),
    top: Math.max(0, Math.min(cell.top, win.height - size)),
    size,
  }
}

/** The column menu: at the point, its left edge at most width − 260 and its top at most height − 320. */
export function columnMenuPlacement(x: number, y: number, win: { width: number; height: number }): { left: number; top: number } {
  return { left: Math.max(0, Math.min(x, win.width - 260)), top: Math.max(0, Math.min(y, win.height - 320)) }
}

