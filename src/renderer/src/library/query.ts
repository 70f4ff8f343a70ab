// The front end's own search, filters and sorting over the library in memory.
//
// Speed at a real library's size (100,000 items) comes from doing the work
// at the right time: each item's lower-cased search text and sort keys are
// made once per item object (cached by the object; items are immutable), the
// library is sorted once per order and library change, and a keystroke only
// walks the pre-sorted list with a predicate compiled from the query.
import type { SearchSortOption } from '@/api'
import { instantOf } from './instants'
import type { MediaType, UiGifItem } from './records'
import { Slicer, inStepsAhead, mapInSlices, sortInSlices } from './slices'
import { VIEWS, viewRow } from './views'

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

// One bit per yes/no fact a filter asks of an item.
const F_HIDDEN = 1 // the exact tag "hidden"
const F_FAVORITE = 2 // the exact tag "favorite"
const F_DOWNLOADED = 4 // the exact tag "downloaded"
const F_GIPHY = 8 // the exact tag "giphy"
const F_ANY_TAG = 16
const F_USER_TAG = 32 // a tag that is not special
const F_DOWNLOAD_TAG = 64 // a download tag, trimmed and lower-cased
const F_STICKER = 128
const F_WEBP = 256

/** The facts of `itemKeys(item).flags` the sidebar counts by. */
export const ITEM_FLAGS = { hidden: F_HIDDEN, userTag: F_USER_TAG, downloadTag: F_DOWNLOAD_TAG, sticker: F_STICKER } as const

const EXACT_SPECIAL: Readonly<Record<string, number>> = {
  hidden: F_HIDDEN,
  favorite: F_FAVORITE,
  downloaded: F_DOWNLOADED,
  giphy: F_GIPHY,
}

/** What the filters and sorts read of one item, made once per item object. */
export interface ItemKeys {
  readonly flags: number
  /** Bit i set: the item's tag i is a user tag (not special) and its first occurrence (tags past 31 are not marked). */
  readonly userTags: number
  /** The instant of `dateAdded`: milliseconds, then the nanoseconds within the millisecond. */
  readonly dateMs: number
  readonly dateSubMs: number
}

/** What a text search reads of one item, made once per item object when a search first needs it. */
export interface ItemSearchTexts {
  /** Lower-cased title, file name and tags, separated by U+0000 (one flat string). */
  readonly text: string
  /** Lower-cased tags, separated by U+0000. */
  readonly tagText: string
}

const SEP = '\u0000'
/** Between two items' texts in a joined search text. */
const ITEM_SEP = '\u0001'
const keyCache = new WeakMap<UiGifItem, ItemKeys>()
const textCache = new WeakMap<UiGifItem, ItemSearchTexts>()

export function itemKeys(item: UiGifItem): ItemKeys {
  let k = keyCache.get(item)
  if (k) return k
  const tags = item.tags
  let flags = 0
  let userTags = 0
  for (let i = 0; i < tags.length; i++) {
    const tag = tags[i]
    flags |= EXACT_SPECIAL[tag] ?? 0
    // As isSpecialTag and isDownloadTag have it, trimmed and lower-cased once.
    const normal = tag.trim().toLowerCase()
    if (!specialSet.has(normal)) {
      flags |= F_USER_TAG
      if (i < 31 && tags.indexOf(tag) === i) userTags |= 1 << i
    }
    flags |= downloadSet.has(normal) ? F_DOWNLOAD_TAG : 0
  }
  if (tags.length > 0) flags |= F_ANY_TAG
  if (item.isSticker) flags |= F_STICKER
  if (item.fileType === 'webp') flags |= F_WEBP
  const [dateMs, dateSubMs] = instantOf(item.dateAdded)
  k = { flags, userTags, dateMs, dateSubMs }
  keyCache.set(item, k)
  return k
}

/** Whether an item's tag `i` is a user tag (not special) where it first comes among the item's tags. */
export function isFirstUserTag(item: UiGifItem, keys: ItemKeys, i: number): boolean {
  if (i < 31) return (keys.userTags & (1 << i)) !== 0
  const tag = item.tags[i]
  return !isSpecialTag(tag) && item.tags.indexOf(tag) === i
}

export function itemSearchTexts(item: UiGifItem): ItemSearchTexts {
  let t = textCache.get(item)
  if (t) return t
  const lowerTags = item.tags.map((tag) => tag.toLowerCase())
  // A title inside the file name (the usual "clip" of "clip.gif") adds
  // nothing a search could find: leave it out and search half the text.
  const title = item.title.toLowerCase()
  const name = item.fileName.toLowerCase()
  const parts = name.includes(title) ? [name, ...lowerTags] : [title, name, ...lowerTags]
  // join() gives one flat string; "+" would give a rope that each search
  // must flatten first.
  t = { text: parts.join(SEP), tagText: lowerTags.join(SEP) }
  textCache.set(item, t)
  return t
}

// ---- sorting -------------------------------------------------------------------

/** Texts of the items in one order joined into one string, and where each item's text starts. */
interface JoinedTexts {
  readonly all: string
  readonly starts: Int32Array
}

/** The library in one order, as flat lists: what a keystroke walks. */
interface SortedView {
  readonly items: readonly UiGifItem[]
  readonly flags: Uint16Array
  /** The lists without a query, by the flag test that made them (clearing the search is common). */
  readonly unqueried: Map<number, UiGifItem[]>
  /** The items' search texts in this order, once a search or the time after a load made them. */
  search?: ViewSearchTexts
}

interface ViewSearchTexts {
  readonly texts: readonly string[]
  readonly tagTexts: readonly string[]
  readonly joinedText: JoinedTexts
  readonly joinedTags: JoinedTexts
}

/** The library with its keys and, made on demand, one sorted order (and view) per sort option. */
export interface PreparedLibrary {
  readonly items: readonly UiGifItem[]
  readonly keys: readonly ItemKeys[]
  /** Library positions in sorted order, per option; filled lazily. */
  readonly orders: Map<SortKind, Int32Array>
  readonly views: Map<SortKind, SortedView>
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
  // The same list (lists are never changed in place): all of it still holds.
  if (previous && previous.items === items) return previous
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
  return { items, keys, orders, views: new Map() }
}

/** The order of two library positions for a sort: a total order, ties in library order. */
function comparePositions(lib: PreparedLibrary, kind: SortKind): (a: number, b: number) => number {
  const { items, keys } = lib
  if (kind === 'name') {
    const compare = nameCollator().compare
    return (a, b) => compare(items[a].fileName, items[b].fileName) || a - b
  }
  if (kind === 'usage') return (a, b) => items[b].usageCount - items[a].usageCount || a - b
  return (a, b) => {
    const ka = keys[a]
    const kb = keys[b]
    if (ka.dateMs !== kb.dateMs) return ka.dateMs < kb.dateMs ? 1 : -1
    if (ka.dateSubMs !== kb.dateSubMs) return kb.dateSubMs - ka.dateSubMs
    return a - b
  }
}

/** Library positions in the option's order: stable, ties in library order. */
export function sortedOrder(lib: PreparedLibrary, option: string): Int32Array {
  const kind = sortKind(option)
  const cached = lib.orders.get(kind)
  if (cached) return cached
  const positions: number[] = []
  for (let i = 0; i < lib.items.length; i++) positions.push(i)
  positions.sort(comparePositions(lib, kind))
  const order = Int32Array.from(positions)
  lib.orders.set(kind, order)
  return order
}

function sortedView(lib: PreparedLibrary, option: string): SortedView {
  const kind = sortKind(option)
  const cached = lib.views.get(kind)
  if (cached) return cached
  const order = sortedOrder(lib, option)
  const view = emptyView(order.length)
  for (let j = 0; j < order.length; j++) addToView(lib, view, order, j)
  // Joined now, with the order, so that no keystroke pays for it.
  viewSearchTexts(view)
  lib.views.set(kind, view)
  return view
}

/** A sorted view while it is filled. */
interface ViewParts {
  items: UiGifItem[]
  flags: Uint16Array
  unqueried: Map<number, UiGifItem[]>
  search?: ViewSearchTexts
}

// Filled by push: a large pre-sized array can land in a slow sparse
// storage in this web view's engine, and every keystroke reads these.
function emptyView(n: number): ViewParts {
  return { items: [], flags: new Uint16Array(n), unqueried: new Map() }
}

function addToView(lib: PreparedLibrary, view: ViewParts, order: Int32Array, j: number): void {
  const i = order[j]
  view.items.push(lib.items[i])
  view.flags[j] = lib.keys[i].flags
}

/** The view's search texts, made and joined on first need. */
function viewSearchTexts(view: SortedView): ViewSearchTexts {
  if (view.search) return view.search
  const texts: string[] = []
  const tagTexts: string[] = []
  for (const item of view.items) {
    const t = itemSearchTexts(item)
    texts.push(t.text)
    tagTexts.push(t.tagText)
  }
  view.search = { texts, tagTexts, joinedText: joinTexts(texts), joinedTags: joinTexts(tagTexts) }
  return view.search
}

/**
 * The same as `prepareLibrary(items)` with the option's order and view made
 * ready, in slices (see `slices.ts`): what a load does before it puts a large
 * library in place, so that the first list shown costs nothing more. The
 * view's search texts are left to `keepSearchTextsAhead`, or to the first search.
 */
export async function prepareLibraryInSlices(items: readonly UiGifItem[], option: string): Promise<PreparedLibrary> {
  const slicer = new Slicer()
  const keys = await mapInSlices(items, itemKeys, slicer)
  const lib: PreparedLibrary = { items, keys, orders: new Map(), views: new Map() }
  const kind = sortKind(option)
  const positions = new Int32Array(items.length)
  for (let i = 0; i < positions.length; i++) positions[i] = i
  const order = await sortInSlices(positions, comparePositions(lib, kind), slicer)
  lib.orders.set(kind, order)
  const view = emptyView(order.length)
  for (let j = 0; j < order.length; j++) {
    addToView(lib, view, order, j)
    if ((j & 4095) === 4095) await slicer.turn()
  }
  lib.views.set(kind, view)
  return lib
}

/**
 * Makes the search texts of a freshly loaded library's views a few
 * milliseconds at a time, with the page's own work in between, so that the
 * first keystroke of a search finds them made. Stops once `current()` says
 * the library was replaced; a search that comes first makes what is left.
 */
export async function keepSearchTextsAhead(lib: PreparedLibrary, current: () => boolean): Promise<void> {
  for (const view of lib.views.values()) {
    await inStepsAhead(view.items.length, (i) => itemSearchTexts(view.items[i]), () => current() && !view.search)
    if (!current()) return
    // The texts are all made: what is left is joining them, one step.
    viewSearchTexts(view)
  }
}

// ---- the query -----------------------------------------------------------------

export type MediaTypeFilter = 'all' | MediaType

export interface QueryOptions {
  query: string
  mediaType: MediaTypeFilter
  sort: SearchSortOption | string
  hideStickers: boolean
}

/** Whether the item at a position of the sorted view is selected by the query. */
type Select = (j: number) => boolean

/** A containment search over the joined texts of the view. */
interface Scan {
  texts: JoinedTexts
  needle: string
}

interface CompiledQuery {
  select: Select | null
  scan?: Scan
  /** "tag:hidden": only hidden items; otherwise hidden items are left out. */
  hiddenOnly: boolean
  /** "filter:stickers" shows stickers whatever the sticker setting. */
  ignoreStickerSetting: boolean
}

function joinTexts(texts: readonly string[]): JoinedTexts {
  const starts = new Int32Array(texts.length)
  let at = 0
  for (let j = 0; j < texts.length; j++) {
    starts[j] = at
    at += texts[j].length + 1
  }
  return { all: texts.join(ITEM_SEP), starts }
}

/**
 * Containment of `needle` in each item's text. Searching one joined string
 * is several times faster here than a search per item (whose strings lie all
 * over a large heap). A needle holding a separator could match across two
 * parts, so it is looked for part by part instead.
 */
function containment(v: SortedView, which: 'text' | 'tags', needle: string): Pick<CompiledQuery, 'select' | 'scan'> {
  const search = viewSearchTexts(v)
  const texts = which === 'text' ? search.texts : search.tagTexts
  if (needle.includes(SEP) || needle.includes(ITEM_SEP)) {
    return { select: (j) => texts[j].split(SEP).some((p) => p.includes(needle)) }
  }
  return { select: null, scan: { texts: which === 'text' ? search.joinedText : search.joinedTags, needle } }
}

function compileQuery(query: string, v: SortedView): CompiledQuery {
  const q = query.trim()
  const l = q.toLowerCase()
  const plain = { hiddenOnly: l === 'tag:hidden', ignoreStickerSetting: l === 'filter:stickers' }
  const hasFlag = (bit: number): Select => (j) => (v.flags[j] & bit) !== 0
  if (q === '') return { ...plain, select: null }
  if (l === 'filter:untagged') return { ...plain, select: (j) => (v.flags[j] & F_USER_TAG) === 0 }
  if (l === 'filter:stickers') return { ...plain, select: hasFlag(F_STICKER) }
  if (l === 'filter:downloaded') return { ...plain, select: hasFlag(F_DOWNLOAD_TAG) }
  if (l.startsWith('tag:')) {
    const t = q.slice(4).trim().toLowerCase()
    if (t === '') return { ...plain, select: hasFlag(F_ANY_TAG) }
    // A special tag means its exact text, as everywhere else in the app:
    // the favourites view does not show "unfavorite" or "favorites".
    const exact = EXACT_SPECIAL[t]
    if (exact !== undefined) return { ...plain, select: hasFlag(exact) }
    return { ...plain, ...containment(v, 'tags', t) }
  }
  if (l.startsWith('folder:')) {
    const p = q.slice(7).trim().replace(/[\\/]+$/, '')
    const a = p + '\\'
    const b = p + '/'
    return {
      ...plain,
      select: (j) => {
        const path = v.items[j].filePath
        return path === p || path.startsWith(a) || path.startsWith(b)
      },
    }
  }
  return { ...plain, ...containment(v, 'text', l) }
}

/** The items the query and filters let through, in the chosen order. */
export function queryLibrary(lib: PreparedLibrary, options: QueryOptions): UiGifItem[] {
  const v = sortedView(lib, options.sort)
  const { select, scan, hiddenOnly, ignoreStickerSetting } = compileQuery(options.query, v)
  // Every rule but the query is a test of the flags: mask, then compare.
  let mask = F_HIDDEN
  let want = hiddenOnly ? F_HIDDEN : 0
  if (options.hideStickers && !ignoreStickerSetting) mask |= F_STICKER
  if (options.mediaType !== 'all') {
    mask |= F_WEBP
    if (options.mediaType === 'webp') want |= F_WEBP
  }
  const { items, flags } = v
  const unqueriedKey = mask * 65536 + want
  if (select === null && !scan) {
    const cached = v.unqueried.get(unqueriedKey)
    if (cached) return cached
  }
  const out: UiGifItem[] = []
  if (scan) {
    // Each match in the joined text names the item whose text holds it;
    // the next search starts at the following item.
    const { all, starts } = scan.texts
    const { needle } = scan
    const n = starts.length
    let j = 0
    for (let at = all.indexOf(needle); at >= 0; ) {
      while (j + 1 < n && starts[j + 1] <= at) j++
      if ((flags[j] & mask) === want) out.push(items[j])
      if (++j >= n) break
      at = all.indexOf(needle, starts[j])
    }
    return out
  }
  for (let j = 0, n = flags.length; j < n; j++) {
    if ((flags[j] & mask) !== want) continue
    if (select === null || select(j)) out.push(items[j])
  }
  if (select === null) v.unqueried.set(unqueriedKey, out)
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
  for (const item of items) {
    const k = itemKeys(item)
    if (!(k.flags & F_USER_TAG)) continue
    for (let i = 0; i < item.tags.length; i++) if (isFirstUserTag(item, k, i)) seen.add(item.tags[i])
  }
  return [...seen].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0))
}

export interface ViewSelection {
  query: string
  /** Set (and saved) by the view, when it has an order of its own. */
  sort?: SearchSortOption
}

/** The query each library view of the sidebar sets. */
export function viewQuery(viewId: string): ViewSelection {
  const row = viewRow(viewId)
  if (row && row.query !== null) return row.sort ? { query: row.query, sort: row.sort } : { query: row.query }
  if (viewId.startsWith('tag:') || viewId.startsWith('folder:')) return { query: viewId }
  return { query: '' }
}

/** Where the sidebar's tag and folder views lead: the library's tags and folder paths. */
export interface KnownViews {
  tags: readonly string[]
  folderPaths: readonly string[]
}

/** The fixed library views by the query each sets (compared lower-cased); a view with an order of its own is found by its id only. */
const VIEW_BY_QUERY = new Map(VIEWS.flatMap((v) => (v.query !== null && !v.sort ? [[v.query, v.id] as const] : [])))

/** A query as the filter reads it: trimmed, lower-cased but for a folder's path, which keeps its case. */
function queryKey(query: string): string {
  const q = query.trim()
  const l = q.toLowerCase()
  if (l.startsWith('folder:')) return 'folder:' + q.slice(7).trim().replace(/[\\/]+$/, '')
  if (l.startsWith('tag:')) return 'tag:' + l.slice(4).trim()
  return l
}

/**
 * The library view a query shows: the current view while the query is that
 * view's own, else the view whose query it is (a fixed view, a tag of the
 * library or one of its folders), else "all", whose search it then is. So the
 * title and the sidebar's highlight follow what the user typed.
 */
export function viewOfQuery(query: string, currentViewId: string, known: KnownViews): string {
  const key = queryKey(query)
  if (queryKey(viewQuery(currentViewId).query) === key && isLibraryViewId(currentViewId)) return currentViewId
  const fixed = VIEW_BY_QUERY.get(key)
  if (fixed !== undefined) return fixed
  if (key.startsWith('tag:')) {
    const tag = key.slice(4)
    const own = known.tags.find((t) => t.toLowerCase() === tag)
    if (own !== undefined) return `tag:${own}`
  } else if (key.startsWith('folder:')) {
    const path = key.slice(7)
    const own = known.folderPaths.find((p) => p.replace(/[\\/]+$/, '') === path)
    if (own !== undefined) return `folder:${own}`
  }
  return 'all'
}

/** A view of the library itself (its query and the sidebar's entries), not GIPHY's nor the duplicates. */
function isLibraryViewId(viewId: string): boolean {
  return (viewRow(viewId)?.query ?? null) !== null || viewId.startsWith('tag:') || viewId.startsWith('folder:')
}
