// What a library card shows and how the grid orders, lays out and moves
// through its cards. Pure functions, shared with the list view.
import { isSpecialTag } from '@/library/query'
import type { UiGifItem } from '@/library/records'
import { convertFileSrc } from '@/lib/asset'
import { keepInside } from '@/lib/menuPlacement'
import type { InjectionKey } from 'vue'
import type { BulkEvent } from '@/components/library/bulkSelectionModel'
import type { Translate } from '@/i18n'

export type GridSize = 'S' | 'M' | 'L'

/** The narrowest a column may be, by grid size. */
export const COLUMN_MIN_WIDTH: Readonly<Record<GridSize, number>> = { S: 148, M: 200, L: 260 }

const EXTENSION = /\.(gif|webp)$/i

/** The file name without a final ".gif" or ".webp" (any case). */
export function baseName(fileName: string): string {
  return fileName.replace(EXTENSION, '')
}

/**
 * The title the back end gives a GIPHY result that has none. An item imported
 * from such a result keeps it as its stored title (the library file and the
 * search read it as stored); the screens show it in the window's language.
 */
export const UNTITLED_TITLE = 'Untitled GIF'

/** A stored title as shown: the back end's stand-in in the window's language, any other as it is. */
export function shownTitle(title: string | undefined, t: Translate): string | undefined {
  return title?.trim() === UNTITLED_TITLE ? t('library.external.grid.untitled') : title
}

/** What names an item on screen: its title as shown, else its file name (in full, or without the extension). */
export function itemName(item: Pick<UiGifItem, 'title' | 'fileName'>, t: Translate): string {
  return shownTitle(item.title, t) || item.fileName
}

export function displayName(item: Pick<UiGifItem, 'title' | 'fileName'>, t: Translate): string {
  return shownTitle(item.title, t) || baseName(item.fileName)
}

/** The file name under the title, only when the title says something else. */
export function secondLine(item: Pick<UiGifItem, 'title' | 'fileName'>): string | null {
  const title = item.title?.trim() ?? ''
  if (!title || title === item.fileName || title === baseName(item.fileName)) return null
  return item.fileName
}

export function typeBadge(item: Pick<UiGifItem, 'fileType' | 'fileName'>): 'GIF' | 'WEBP' {
  const type = item.fileType as string | undefined
  if (type) return type.toUpperCase() === 'WEBP' ? 'WEBP' : 'GIF'
  return /\.webp$/i.test(item.fileName) ? 'WEBP' : 'GIF'
}

export const isFavorite = (item: Pick<UiGifItem, 'tags'>): boolean => item.tags.includes('favorite')
export const isHidden = (item: Pick<UiGifItem, 'tags'>): boolean => item.tags.includes('hidden')
export const isStickerCandidate = (item: Pick<UiGifItem, 'hasTransparency' | 'isSticker'>): boolean =>
  item.hasTransparency === true || item.isSticker === true

export function userTags(item: Pick<UiGifItem, 'tags'>): string[] {
  return item.tags.filter((t) => !isSpecialTag(t))
}

/** The first three user tags and how many more there are. */
export function tagSummary(item: Pick<UiGifItem, 'tags'>): { shown: string[]; more: number } {
  const tags = userTags(item)
  return { shown: tags.slice(0, 3), more: Math.max(0, tags.length - 3) }
}

const WEB_ADDRESS = /^https?:\/\//i

/**
 * The address of a local file for an image. Only local paths are shown: an
 * http(s) address (which an imported library may carry; the indexer never
 * writes one) would be fetched from the network and is refused.
 */
export function localImageSrc(path: string | null | undefined): string | null {
  if (!path || WEB_ADDRESS.test(path)) return null
  return convertFileSrc(path)
}

/** The still preview's address: the preview address, else the preview file, else the file itself. */
export function stillSrc(item: Pick<UiGifItem, 'previewUrl' | 'previewPath' | 'filePath'>): string | null {
  return localImageSrc(item.previewUrl || item.previewPath || item.filePath)
}

/** The animated image's address: the preview address when set, else the file. */
export function animatedSrc(item: Pick<UiGifItem, 'previewUrl' | 'filePath'>): string | null {
  return localImageSrc(item.previewUrl || item.filePath)
}

export type ArrowKey = 'ArrowLeft' | 'ArrowRight' | 'ArrowUp' | 'ArrowDown'

/**
 * Whether the selection change being rendered comes from arrow steps in quick
 * succession. Read by the cards at render, not reactive: it changes nothing by itself.
 */
export interface StepState {
  quick: boolean
}
export const STEP_STATE: InjectionKey<StepState> = Symbol('grid step state')

/**
 * The card an arrow moves the selection to: the first card with none
 * selected, else one step (a row for up and down) clamped to the ends.
 */
export function arrowTarget(current: number, key: ArrowKey, columns: number, count: number): number {
  if (count <= 0) return -1
  if (current < 0 || current >= count) return 0
  const step = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -columns, ArrowDown: columns }[key]
  return Math.max(0, Math.min(count - 1, current + step))
}

/**
 * The shown order after the items changed while some are pinned: pinned
 * items keep their slots, the others fill the free slots in their new
 * order, and empty slots close up.
 */
export function pinnedOrder(previous: readonly string[], next: readonly string[], pins: ReadonlySet<string>): string[] {
  const present = new Set(next)
  const slots: (string | null)[] = previous.map((id) => (pins.has(id) && present.has(id) ? id : null))
  const kept = new Set(slots.filter((id): id is string => id !== null))
  const rest = next.filter((id) => !kept.has(id))
  let r = 0
  for (let i = 0; i < slots.length && r < rest.length; i++) if (slots[i] === null) slots[i] = rest[r++]
  while (r < rest.length) slots.push(rest[r++])
  return slots.filter((id): id is string => id !== null)
}


/**
 * The ids among `items` (the few cards in the page) that `before` does not
 * hold, without a set of every id it holds (100,000 in a large library):
 * each card's item is looked for as the same object (the lists of one
 * library share them, and the engine's own search of an array for an
 * object is quick), and only those not found by id (an item the library
 * has replaced since, by an edit).
 */
export function idsNotIn<T extends { readonly id: string }>(items: readonly T[], before: readonly T[]): Set<string> {
  const ids = new Set<string>()
  for (const item of items) if (!before.includes(item)) ids.add(item.id)
  for (let i = 0; i < before.length && ids.size > 0; i++) ids.delete(before[i].id)
  return ids
}

/**
 * Where an id stands in a list, looked for when asked and remembered: the
 * keys ask for the selection's and the focused card's places, again and
 * again, and a map of every id would cost more than the walk each time the
 * list changes.
 */
export class ListIndex {
  /** The last few ids asked for or told, with their places. */
  private readonly known = new Map<string, number>()

  constructor(private readonly list: readonly { readonly id: string }[]) {}

  get(id: string): number | undefined {
    let at = this.known.get(id)
    if (at === undefined || this.list[at]?.id !== id) {
      at = this.list.findIndex((item) => item.id === id)
      this.note(id, at)
    }
    return at < 0 ? undefined : at
  }

  /** The id known to stand at `at` (an arrow step has just moved there). */
  remember(id: string, at: number): void {
    this.note(id, at)
  }

  private note(id: string, at: number): void {
    this.known.delete(id)
    if (this.known.size >= 4) this.known.delete(this.known.keys().next().value!)
    this.known.set(id, at)
  }
}

/** How many columns fit: the given count, else as many of at least `min` px as the width holds. */
export function columnCount(width: number, min: number, gap: number, fixed?: number | null): number {
  if (fixed && fixed > 0) return Math.floor(fixed)
  if (width <= 0) return 1
  return Math.max(1, Math.floor((width + gap) / (min + gap)))
}

export interface WindowRange {
  first: number
  last: number
}

/** The rows that exist in the page: those in view and `overscan` rows either side. */
export function visibleRows(scrollTop: number, viewport: number, rowHeight: number, rows: number, overscan: number): WindowRange {
  if (rows <= 0 || rowHeight <= 0) return { first: 0, last: -1 }
  const first = Math.max(0, Math.floor(scrollTop / rowHeight) - overscan)
  const last = Math.min(rows - 1, Math.ceil((scrollTop + Math.max(viewport, 0)) / rowHeight) + overscan)
  return { first, last }
}

/**
 * Element keys for the cards in the window. An item that stays in the window
 * keeps its key, so a new order moves its card instead of making another;
 * items coming in take the keys of those that left, so scrolling hands the
 * cards it leaves behind to the items it reaches instead of destroying and
 * creating them (the page's memory grew with every card ever made).
 */
export function recycleKeys(previous: ReadonlyMap<string, number>, ids: readonly string[]): Map<string, number> {
  const next = new Map<string, number>()
  const taken = new Set<number>()
  for (const id of ids) {
    const key = previous.get(id)
    if (key !== undefined && !next.has(id)) {
      next.set(id, key)
      taken.add(key)
    }
  }
  const freed = [...previous.values()].filter((k) => !taken.has(k)).sort((a, b) => a - b)
  let f = 0
  let fresh = 0
  for (const id of ids) {
    if (next.has(id)) continue
    let key: number
    if (f < freed.length) key = freed[f++]
    else {
      while (taken.has(fresh)) fresh++
      key = fresh
    }
    taken.add(key)
    next.set(id, key)
  }
  return next
}

/** The scroll position that brings [top, top + height) into view at the nearest edge, or null when it is in view. */
export function scrollToShow(scrollTop: number, viewport: number, top: number, height: number): number | null {
  if (top < scrollTop) return top
  if (top + height > scrollTop + viewport) return Math.max(0, top + height - viewport)
  return null
}

/**
 * The item menu: right edge at x and bottom 8 px above y, or 8 px below y
 * when there is no room above; then kept inside the window.
 */
export function moreMenuPlacement(
  x: number,
  y: number,
  menu: { width: number; height: number },
  win: { width: number; height: number },
): { left: number; top: number } {
  let top = y - 8 - menu.height
  if (top < 0) top = y + 8
  return keepInside({ left: x - menu.width, top }, menu, win)
}

/** The tag quick menu: at the point, its left edge at most width − 280 and its top at most height − 400. */
export function tagMenuPlacement(x: number, y: number, win: { width: number; height: number }): { left: number; top: number } {
  return { left: Math.max(0, Math.min(x, win.width - 280)), top: Math.max(0, Math.min(y, win.height - 400)) }
}

/**
 * The tag list after adding `text` from the quick menu's field, or null when
 * nothing is to be added (blank, a special tag, or a tag the item has).
 */
export function tagsWithAdded(tags: readonly string[], text: string): string[] | null {
  const tag = text.trim().toLowerCase()
  if (!tag || isSpecialTag(tag) || tags.includes(tag)) return null
  return [...tags, tag]
}

/** The largest whole factor a small picture is enlarged by; more turns pixel art into blocks. */
export const MAX_ENLARGEMENT = 4

export interface PictureFit {
  /** Width and height to draw at, in CSS pixels; null lets the picture shrink to fit the box (contained). */
  size: { width: number; height: number } | null
  /** Drawn with nearest-neighbour sampling: enlarged by a whole factor above 1. */
  pixelated: boolean
}

/**
 * How a picture of `natural` size is drawn in a box: whole, and centred by the
 * caller. A picture larger than the box shrinks to fit; a smaller one is
 * enlarged only by a whole factor up to MAX_ENLARGEMENT, so each source pixel
 * stays a sharp square instead of a smoothed blur.
 */
export function pictureFit(
  natural: { width?: number | null; height?: number | null } | null,
  box: { width: number; height: number } | null,
): PictureFit {
  const w = natural?.width ?? 0
  const h = natural?.height ?? 0
  if (!(w > 0 && h > 0) || !box || !(box.width > 0 && box.height > 0)) return { size: null, pixelated: false }
  const fit = Math.min(box.width / w, box.height / h)
  if (fit <= 1) return { size: null, pixelated: false }
  const factor = Math.min(Math.floor(fit), MAX_ENLARGEMENT)
  return { size: { width: w * factor, height: h * factor }, pixelated: factor > 1 }
}

export type SortOption = 'DateAddedDescending' | 'NameAscending' | 'UsageCountDescending'
export const GRID_SORTS: readonly { value: SortOption; key: string }[] = [
  { value: 'DateAddedDescending', key: 'library.grid.sortRecent' },
  { value: 'NameAscending', key: 'library.grid.sortName' },
  { value: 'UsageCountDescending', key: 'library.grid.sortMostUsed' },
]
export const GRID_SIZES: readonly { size: GridSize; key: string }[] = [
  { size: 'S', key: 'library.grid.gridSmall' },
  { size: 'M', key: 'library.grid.gridMedium' },
  { size: 'L', key: 'library.grid.gridLarge' },
]

/** The squares of a grid size's button picture, in a 16 px box: 4, 3 or 2 a side. */
export function gridSizeSquares(size: GridSize): { x: number; y: number; s: number }[] {
  const n = { S: 4, M: 3, L: 2 }[size]
  const gap = n === 4 ? 1 : 1.5
  const s = (16 - gap * (n - 1)) / n
  const out = []
  for (let r = 0; r < n; r++) for (let c = 0; c < n; c++) out.push({ x: c * (s + gap), y: r * (s + gap), s })
  return out
}

export const GRID_BULK_KEYS: Readonly<Record<BulkEvent, string>> = {
  'bulk-copy': 'library.grid.bulkCopy',
  'bulk-favorite': 'library.grid.bulkFavorite',
  'bulk-unfavorite': 'library.grid.bulkUnfavorite',
  'bulk-hide': 'library.grid.bulkHide',
  'bulk-show': 'library.grid.bulkShow',
  'bulk-add-stickers': 'library.grid.bulkAddStickers',
  'bulk-remove-stickers': 'library.grid.bulkRemoveStickers',
  'bulk-tags': 'library.grid.bulkTags',
  'bulk-delete': 'library.grid.bulkDelete',
}
