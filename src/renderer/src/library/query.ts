// The front end's own search, filters and sorting over the library in memory.
//
// Speed at a real library's size (100,000 items) comes from doing the work
// at the right time: each item's sort keys are made once per item object
// (cached by the object; items are immutable), the library is sorted once
// per order and library change, its lower-cased search texts once per
// library for every order (`searchTexts.ts`, made ahead of need after a
// load), and a keystroke only walks the pre-sorted list with a predicate
// compiled from the query.
import type { SearchSortOption } from '@/api'
import { mark } from '@/lib/marks'
import { ObjectSlot } from '@/lib/objectSlot'
import { dateOrder } from './dateOrder'
import { instantOf } from './instants'
import { nameOrder, nameOrderSteps } from './nameOrder'
import type { MediaType, UiGifItem } from './records'
import { downloadSet, isSpecialTag, specialSet } from './specialTags'
import { type LibraryTexts, type TextKind, SEP, ITEM_SEP, allTexts, markMatches, noTexts, textAt, textPart, textsAfterEdit } from './searchTexts'
import { Slicer, inStepsAhead, iterateAhead, mapInSlices, sortInSlices } from './slices'

// The special tags live in their own module; the filters here read them.
export { DOWNLOAD_TAGS, FAVORITE_TAG, HIDDEN_TAG, SPECIAL_TAGS, hasDownloadTag, isDownloadTag, isFavoriteItem, isHiddenItem, isSpecialTag } from './specialTags'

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

const keyCache = new ObjectSlot<UiGifItem, ItemKeys>('keys')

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

// ---- sorting -------------------------------------------------------------------

/** The library in one order, as flat lists: what a keystroke walks. */
interface SortedView {
  readonly items: readonly UiGifItem[]
  readonly flags: Uint16Array
  /** The lists without a query, by the flag test that made them (clearing the search is common). */
  readonly unqueried: Map<number, UiGifItem[]>
  /** Library positions in this order. */
  readonly order: Int32Array
}

/** The library with its keys and, made on demand, one sorted order (and view) per sort option. */
export interface PreparedLibrary {
  readonly items: readonly UiGifItem[]
  readonly keys: readonly ItemKeys[]
  /** Library positions in sorted order, per option; filled lazily. */
  readonly orders: Map<SortKind, Int32Array>
  readonly views: Map<SortKind, SortedView>
  /** Views of the library this one was made from, in orders it kept: patched with the changed items. */
  readonly before: Map<SortKind, SortedView>
  /** The search texts, in library order, for every order (see `searchTexts.ts`). */
  readonly texts: LibraryTexts
  /** The library positions whose items differ from that library's, when it had as many and few differ. */
  readonly changed: readonly number[] | null
  /** The order by name while it is made ahead of need, in steps (`keepNameOrderAhead`). */
  nameSteps?: Iterator<void, Int32Array>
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
  const orders = new Map<SortKind, Int32Array>()
  const before = new Map<SortKind, SortedView>()
  const changed = previous && previous.items.length === items.length ? changedPositions(previous.items, items) : null
  if (!previous || !changed) return { items, keys: items.map(itemKeys), orders, views: new Map(), before, changed, texts: noTexts(items.length) }
  // An edit of a few items: the keys and views before, with those items put in.
  const keys = previous.keys.slice()
  for (const i of changed) keys[i] = itemKeys(items[i])
  const valid = (kind: SortKind) => changed.every((i) => previous.items[i].id === items[i].id && sameSortKey(kind, previous.items[i], items[i]))
  for (const [kind, order] of previous.orders) {
    if (!valid(kind)) continue
    orders.set(kind, order)
    const view = previous.views.get(kind)
    if (view) before.set(kind, view)
  }
  const nameSteps = previous.nameSteps && valid('name') ? previous.nameSteps : undefined
  return { items, keys, orders, views: new Map(), before, changed, texts: textsAfterEdit(previous.texts, changed), nameSteps }
}

/** Most positions an edit changes for the lists before it to be patched rather than made anew. */
const FEW_CHANGES = 4096

/** The positions where two lists of the same length hold different items, if there are few. */
export function changedPositions(from: readonly UiGifItem[], to: readonly UiGifItem[]): number[] | null {
  const changed: number[] = []
  for (let i = 0; i < to.length; i++) {
    if (from[i] !== to[i] && changed.push(i) > FEW_CHANGES) return null
  }
  return changed
}

/** The order of two library positions for a sort: a total order, ties in library order. */
function comparePositions(lib: PreparedLibrary, kind: Exclude<SortKind, 'name'>): (a: number, b: number) => number {
  const { items, keys } = lib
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
  let order: Int32Array
  if (kind === 'name') {
    order = lib.nameSteps ? finish(lib.nameSteps) : nameOrder(lib.items.map((item) => item.fileName), nameCollator())
    lib.nameSteps = undefined
  } else {
    const quick = kind === 'date' ? dateOrder(lib.keys) : null
    if (quick) {
      order = quick
    } else {
      const positions: number[] = []
      for (let i = 0; i < lib.items.length; i++) positions.push(i)
      positions.sort(comparePositions(lib, kind))
      order = Int32Array.from(positions)
    }
  }
  lib.orders.set(kind, order)
  return order
}

/** The rest of work made in steps, now. */
function finish<T>(steps: Iterator<void, T>): T {
  for (;;) {
    const step = steps.next()
    if (step.done) return step.value
  }
}

function sortedView(lib: PreparedLibrary, option: string): SortedView {
  const kind = sortKind(option)
  const cached = lib.views.get(kind)
  if (cached) return cached
  mark(`view:${kind}:start`)
  const order = sortedOrder(lib, option)
  mark(`view:${kind}:order`)
  const before = lib.before.get(kind)
  const view = emptyView(order)
  if (before && lib.changed) {
    // The list before with the edited items put in: a copy, not 100,000 pushes.
    view.items = before.items.slice()
    view.flags = before.flags.slice()
    const inverse = inverseOf(order)
    for (const i of lib.changed) {
      view.items[inverse[i]] = lib.items[i]
      view.flags[inverse[i]] = lib.keys[i].flags
    }
  } else {
    for (let j = 0; j < order.length; j++) addToView(lib, view, order, j)
  }
  lib.before.delete(kind)
  lib.views.set(kind, view)
  mark(`view:${kind}:list`)
  return view
}

/** A sorted view while it is filled. */
interface ViewParts {
  items: UiGifItem[]
  flags: Uint16Array
  unqueried: Map<number, UiGifItem[]>
  order: Int32Array
}

// Filled by push: a large pre-sized array can land in a slow sparse
// storage in this web view's engine, and every keystroke reads these.
function emptyView(order: Int32Array): ViewParts {
  return { items: [], flags: new Uint16Array(order.length), unqueried: new Map(), order }
}

/** Where each library position stands in `order`. */
function inverseOf(order: Int32Array): Int32Array {
  const inverse = new Int32Array(order.length)
  for (let j = 0; j < order.length; j++) inverse[order[j]] = j
  return inverse
}

function addToView(lib: PreparedLibrary, view: ViewParts, order: Int32Array, j: number): void {
  const i = order[j]
  view.items.push(lib.items[i])
  view.flags[j] = lib.keys[i].flags
}

/**
 * The same as `prepareLibrary(items)` with the option's order and view made
 * ready in slices (see `slices.ts`): what a load does before it puts a large
 * library in place, so that the first list shown costs nothing more (the
 * search texts follow in steps, `keepSearchTextsAhead`). A `slicer` shared
 * with the work after it keeps the two from running as one slice.
 */
export async function prepareLibraryInSlices(
  items: readonly UiGifItem[],
  option: string,
  slicer = new Slicer(),
): Promise<PreparedLibrary> {
  const keys = await mapInSlices(items, itemKeys, slicer)
  performance.mark('lk:load:keys')
  const lib: PreparedLibrary = { items, keys, orders: new Map(), views: new Map(), before: new Map(), changed: null, texts: noTexts(items.length) }
  const kind = sortKind(option)
  let order: Int32Array
  if (kind === 'name') {
    // Far quicker than a sort by the collator, and in one piece.
    order = sortedOrder(lib, option)
    await slicer.turn()
  } else {
    const quick = kind === 'date' ? dateOrder(keys) : null
    if (quick) {
      order = quick
      await slicer.turn()
    } else {
      const positions = new Int32Array(items.length)
      for (let i = 0; i < positions.length; i++) positions[i] = i
      order = await sortInSlices(positions, comparePositions(lib, kind), slicer)
    }
    lib.orders.set(kind, order)
  }
  performance.mark('lk:load:sorted')
  const view = emptyView(order)
  for (let j = 0; j < order.length; j++) {
    addToView(lib, view, order, j)
    if ((j & 4095) === 4095) await slicer.turn()
  }
  performance.mark('lk:load:view')
  lib.views.set(kind, view)
  return lib
}

/**
 * Makes the order by name of the current library (`current()`) in steps
 * between frames, so that the first sort by name finds it made; a sort that
 * comes first makes the rest at once. Stops when `current()` gives a library
 * whose names changed (an edit's library of the same names goes on with it).
 */
export async function keepNameOrderAhead(current: () => PreparedLibrary | undefined): Promise<void> {
  const lib = current()
  if (!lib || lib.orders.has('name')) return
  const steps = (lib.nameSteps = nameOrderSteps(lib.items.map((item) => item.fileName), nameCollator()))
  const order = await iterateAhead(steps, () => current()?.nameSteps === steps)
  const now = current()
  if (!order || now?.nameSteps !== steps) return
  now.orders.set('name', order)
  now.nameSteps = undefined
  // Its list too, for a library that has none to patch (a sort after an edit makes its own quickly).
  if (now.changed || now.views.has('name')) return
  const view = emptyView(order)
  const go = () => current() === now && !now.views.has('name')
  if ((await iterateAhead(fillViewSteps(now, view, order), go)) && go()) now.views.set('name', view)
}

/** The items of a view filled in from the order, a step at a time; true when done. */
function* fillViewSteps(lib: PreparedLibrary, view: ViewParts, order: Int32Array): Generator<void, boolean, void> {
  for (let j = 0; j < order.length; j++) {
    addToView(lib, view, order, j)
    if ((j & 8191) === 8191) yield
  }
  return true
}

/**
 * Makes the search texts of the current library (`current()`, which may be
 * replaced by an edit meanwhile) a part at a time, ahead of the first search,
 * with a frame's length between parts; stops when `current()` gives none. A
 * search that comes first makes the parts still missing itself.
 */
export async function keepSearchTextsAhead(current: () => PreparedLibrary | undefined): Promise<void> {
  const parts = () => current()?.texts.length ?? 0
  const n = parts()
  // The time spent making them, steps alone, for the benchmarks.
  let ms = 0
  const done = await inStepsAhead(
    n,
    (k) => {
      const lib = current()
      if (!lib || k >= lib.texts.length) return
      const t = performance.now()
      textPart(lib.items, lib.texts, k)
      ms += performance.now() - t
    },
    () => current() !== undefined,
    1,
  )
  if (done === n) mark('load:texts', { ms })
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

/** A containment search over the library's joined texts. */
interface Scan {
  which: TextKind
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

/**
 * Containment of `needle` in each item's text: a scan of the joined texts,
 * or, for a needle holding a separator (which could match across two parts),
 * a look at each item's text.
 */
function containment(lib: PreparedLibrary, v: SortedView, which: TextKind, needle: string): Pick<CompiledQuery, 'select' | 'scan'> {
  if (needle.includes(SEP) || needle.includes(ITEM_SEP)) {
    const chunks = allTexts(lib.items, lib.texts)
    return { select: (j) => textAt(chunks, which, v.order[j]).split(SEP).some((p) => p.includes(needle)) }
  }
  return { select: null, scan: { which, needle } }
}

function compileQuery(query: string, lib: PreparedLibrary, v: SortedView): CompiledQuery {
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
    return { ...plain, ...containment(lib, v, 'tags', t) }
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
  return { ...plain, ...containment(lib, v, 'text', l) }
}

/** The items the query and filters let through, in the chosen order. */
export function queryLibrary(lib: PreparedLibrary, options: QueryOptions): UiGifItem[] {
  const v = sortedView(lib, options.sort)
  const { select, scan, hiddenOnly, ignoreStickerSetting } = compileQuery(options.query, lib, v)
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
    // The matches marked by library position, then taken in this order.
    const hit = new Uint8Array(lib.items.length)
    markMatches(allTexts(lib.items, lib.texts), scan.which, scan.needle, hit)
    const { order } = v
    for (let j = 0, n = flags.length; j < n; j++) if (hit[order[j]] && (flags[j] & mask) === want) out.push(items[j])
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
