// The front end's own search, filters and sorting over the library in memory.
//
// Speed at a real library's size (100,000 items) comes from doing the work
// at the right time: each item's lower-cased search text and sort keys are
// made once per item object (cached by the object; items are immutable), the
// library is sorted once per order and library change, and a keystroke only
// walks the pre-sorted list with a predicate compiled from the query.
import type { SearchSortOption } from '@/api'
import type { MediaType, UiGifItem } from './records'

// ---- special tags --------------------------------------------------------------

export const HIDDEN_TAG = 'hidden'
export const FAVORITE_TAG = 'favorite'
export const SPECIAL_TAGS: readonly string[] = ['hidden', 'favorite', 'downloaded', 'giphy']
export const DOWNLOAD_TAGS: readonly string[] = ['downloaded', 'giphy']

const specialSet = new Set(SPECIAL_TAGS)
const downloadSet = new Set(DOWNLOAD_TAGS)

/** "hidden", "favorite", "downloaded", "giphy", after trimming and lower-casing. */
export function isSpecialTag(tag: string): boolean {
  return specialSet.has(tag.trim().toLowerCase())
}

/** "downloaded" or "giphy", after trimming and lower-casing. */
export function isDownloadTag(tag: string): boolean {
  return downloadSet.has(tag.trim().toLowerCase())
}

export function hasDownloadTag(tags: readonly string[]): boolean {
  return tags.some(isDownloadTag)
}

/** Hidden and favourite are the exact tag texts, wherever they are tested. */
export function isHiddenItem(item: Pick<UiGifItem, 'tags'>): boolean {
  return item.tags.includes(HIDDEN_TAG)
}

export function isFavoriteItem(item: Pick<UiGifItem, 'tags'>): boolean {
  return item.tags.includes(FAVORITE_TAG)
}

// ---- prepared keys -------------------------------------------------------------

/** What the filters and sorts read of one item, made once per item object. */
export interface ItemKeys {
  /** Lower-cased title, file name and tags, separated by U+0000. */
  readonly text: string
  /** Lower-cased tags, separated by U+0000. */
  readonly tagText: string
  readonly lowerTags: readonly string[]
  readonly hidden: boolean
  readonly hasAnyTag: boolean
  readonly hasUserTag: boolean
  readonly downloaded: boolean
  /** The instant of `dateAdded`: milliseconds, then the nanoseconds within the millisecond. */
  readonly dateMs: number
  readonly dateSubMs: number
}

const SEP = '\u0000'
const keyCache = new WeakMap<UiGifItem, ItemKeys>()

const RFC3339 = /^(\d{4})-(\d{2})-(\d{2})[Tt ](\d{2}):(\d{2}):(\d{2})(?:\.(\d+))?([Zz]|([+-])(\d{2}):(\d{2}))$/

/** An RFC 3339 text as [milliseconds since the epoch, nanoseconds within that millisecond]. */
export function instantOf(text: string): [number, number] {
  const m = RFC3339.exec(text)
  if (!m) {
    const ms = Date.parse(text)
    return [Number.isNaN(ms) ? Number.NEGATIVE_INFINITY : ms, 0]
  }
  const fraction = (m[7] ?? '').padEnd(9, '0').slice(0, 9)
  let ms = Date.UTC(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], +m[6], +fraction.slice(0, 3))
  if (m[9]) ms -= (m[9] === '+' ? 1 : -1) * (+m[10] * 60 + +m[11]) * 60000
  return [ms, +fraction.slice(3)]
}

export function itemKeys(item: UiGifItem): ItemKeys {
  let k = keyCache.get(item)
  if (k) return k
  const lowerTags = item.tags.map((t) => t.toLowerCase())
  const tagText = lowerTags.join(SEP)
  const [dateMs, dateSubMs] = instantOf(item.dateAdded)
  k = {
    text: item.title.toLowerCase() + SEP + item.fileName.toLowerCase() + SEP + tagText,
    tagText,
    lowerTags,
    hidden: item.tags.includes(HIDDEN_TAG),
    hasAnyTag: item.tags.length > 0,
    hasUserTag: item.tags.some((t) => !isSpecialTag(t)),
    downloaded: hasDownloadTag(item.tags),
    dateMs,
    dateSubMs,
  }
  keyCache.set(item, k)
  return k
}

// ---- sorting -------------------------------------------------------------------

/** The library with its keys and, made on demand, one sorted order per sort option. */
export interface PreparedLibrary {
  readonly items: readonly UiGifItem[]
  readonly keys: readonly ItemKeys[]
  /** Library positions in sorted order, per option; filled lazily. */
  readonly orders: Map<SortKind, Int32Array>
}

type SortKind = 'date' | 'name' | 'usage'

function sortKind(option: string): SortKind {
  if (option === 'NameAscending') return 'name'
  if (option === 'UsageCountDescending') return 'usage'
  return 'date'
}

// The web view's default locale, as localeCompare without arguments uses.
let collator: Intl.Collator | undefined
const nameCollator = () => (collator ??= new Intl.Collator())

function sameSortKey(kind: SortKind, a: UiGifItem, b: UiGifItem): boolean {
  if (kind === 'name') return a.fileName === b.fileName
  if (kind === 'usage') return a.usageCount === b.usageCount
  return a.dateAdded === b.dateAdded
}

/**
 * Keys for every item, reusing from `previous` each sorted order that the
 * change left valid (same items in the same places, or only changes that do
 * not touch that order's key, such as a tag edit).
 */
export function prepareLibrary(items: readonly UiGifItem[], previous?: PreparedLibrary): PreparedLibrary {
  const keys = items.map(itemKeys)
  const orders = new Map<SortKind, Int32Array>()
  if (previous && previous.items.length === items.length) {
    for (const [kind, order] of previous.orders) {
      let valid = true
      for (let i = 0; i < items.length; i++) {
        const a = previous.items[i]
        const b = items[i]
        if (a !== b && (a.id !== b.id || !sameSortKey(kind, a, b))) {
          valid = false
          break
        }
      }
      if (valid) orders.set(kind, order)
    }
  }
  return { items, keys, orders }
}

/** Library positions in the option's order: stable, ties in library order. */
export function sortedOrder(lib: PreparedLibrary, option: string): Int32Array {
  const kind = sortKind(option)
  const cached = lib.orders.get(kind)
  if (cached) return cached
  const { items, keys } = lib
  const positions = Array.from({ length: items.length }, (_, i) => i)
  if (kind === 'name') {
    const compare = nameCollator().compare
    positions.sort((a, b) => compare(items[a].fileName, items[b].fileName) || a - b)
  } else if (kind === 'usage') {
    positions.sort((a, b) => items[b].usageCount - items[a].usageCount || a - b)
  } else {
    positions.sort((a, b) => {
      const ka = keys[a]
      const kb = keys[b]
      if (ka.dateMs !== kb.dateMs) return ka.dateMs < kb.dateMs ? 1 : -1
      if (ka.dateSubMs !== kb.dateSubMs) return kb.dateSubMs - ka.dateSubMs
      return a - b
    })
  }
  const order = Int32Array.from(positions)
  lib.orders.set(kind, order)
  return order
}

// ---- the query -----------------------------------------------------------------

export type MediaTypeFilter = 'all' | MediaType

export interface QueryOptions {
  query: string
  mediaType: MediaTypeFilter
  sort: SearchSortOption | string
  hideStickers: boolean
}

type Select = (k: ItemKeys, item: UiGifItem) => boolean

interface CompiledQuery {
  select: Select
  /** "tag:hidden": only hidden items; otherwise hidden items are left out. */
  hiddenOnly: boolean
  /** "filter:stickers" shows stickers whatever the sticker setting. */
  ignoreStickerSetting: boolean
}

const everything: Select = () => true

/** Containment in a U+0000-joined text, per part when the needle could straddle parts. */
function contains(joined: string, parts: () => readonly string[], needle: string): boolean {
  if (!needle.includes(SEP)) return joined.includes(needle)
  return parts().some((p) => p.includes(needle))
}

function compileQuery(query: string): CompiledQuery {
  const q = query.trim()
  const l = q.toLowerCase()
  const plain = { hiddenOnly: l === 'tag:hidden', ignoreStickerSetting: l === 'filter:stickers' }
  if (q === '') return { ...plain, select: everything }
  if (l === 'filter:untagged') return { ...plain, select: (k) => !k.hasUserTag }
  if (l === 'filter:stickers') return { ...plain, select: (_, item) => item.isSticker }
  if (l === 'filter:downloaded') return { ...plain, select: (k) => k.downloaded }
  if (l.startsWith('tag:')) {
    const t = q.slice(4).trim().toLowerCase()
    if (t === '') return { ...plain, select: (k) => k.hasAnyTag }
    // A special tag means its exact text, as everywhere else in the app:
    // the favourites view does not show "unfavorite" or "favorites".
    if (specialSet.has(t)) return { ...plain, select: (_, item) => item.tags.includes(t) }
    return { ...plain, select: (k) => contains(k.tagText, () => k.lowerTags, t) }
  }
  if (l.startsWith('folder:')) {
    const p = q.slice(7).trim().replace(/[\\/]+$/, '')
    const a = p + '\\'
    const b = p + '/'
    return {
      ...plain,
      select: (_, item) => item.filePath === p || item.filePath.startsWith(a) || item.filePath.startsWith(b),
    }
  }
  return {
    ...plain,
    select: (k, item) =>
      contains(k.text, () => [item.title.toLowerCase(), item.fileName.toLowerCase(), ...k.lowerTags], l),
  }
}

/** The items the query and filters let through, in the chosen order. */
export function queryLibrary(lib: PreparedLibrary, options: QueryOptions): UiGifItem[] {
  const { select, hiddenOnly, ignoreStickerSetting } = compileQuery(options.query)
  const dropStickers = options.hideStickers && !ignoreStickerSetting
  const type = options.mediaType === 'all' ? null : options.mediaType
  const order = sortedOrder(lib, options.sort)
  const { items, keys } = lib
  const out: UiGifItem[] = []
  for (let n = 0; n < order.length; n++) {
    const i = order[n]
    const item = items[i]
    const k = keys[i]
    if (k.hidden !== hiddenOnly) continue
    if (dropStickers && item.isSticker) continue
    if (type !== null && (item.fileType ?? 'gif') !== type) continue
    if (select(k, item)) out.push(item)
  }
  return out
}

/** `filteredGifs` as a plain function of its inputs (prepares the library on the way). */
export function filterGifs(items: readonly UiGifItem[], options: QueryOptions): UiGifItem[] {
  return queryLibrary(prepareLibrary(items), options)
}

// ---- derived lists ---------------------------------------------------------------

/** Every distinct user tag of the library, in code-unit order (capitals first). */
export function allUserTags(items: readonly UiGifItem[]): string[] {
  const seen = new Set<string>()
  for (const item of items) for (const t of item.tags) if (!seen.has(t) && !isSpecialTag(t)) seen.add(t)
  return [...seen].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0))
}

export interface ViewSelection {
  query: string
  /** Set (and saved) by the view, when it has an order of its own. */
  sort?: SearchSortOption
}

/** The query each library view of the sidebar sets. */
export function viewQuery(viewId: string): ViewSelection {
  switch (viewId) {
    case 'all':
      return { query: '' }
    case 'recent-added':
      return { query: '', sort: 'DateAddedDescending' }
    case 'favorites':
      return { query: 'tag:favorite' }
    case 'stickers':
      return { query: 'filter:stickers' }
    case 'untagged':
      return { query: 'filter:untagged' }
    case 'hidden':
      return { query: 'tag:hidden' }
    case 'external:downloaded':
      return { query: 'filter:downloaded' }
  }
  if (viewId.startsWith('tag:') || viewId.startsWith('folder:')) return { query: viewId }
  return { query: '' }
}
