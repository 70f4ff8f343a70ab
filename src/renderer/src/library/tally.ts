// What the sidebar and the tag lists count of the library: the views'
// counts, each user tag's count and newest date, the items by the folder
// text of their path. All of it in one pass, kept per list (lists are
// replaced whole, never changed in place), so that every count drawn from
// the same list shares it. A list made by an edit of a few items is counted
// from the list before it: the old items taken out, the new ones put in.
import { ITEM_FLAGS, type ItemKeys, changedPositions, isFirstUserTag, itemKeys } from './query'
import type { UiGifItem } from './records'
import type { Slicer } from './slices'

export interface LibraryCounts {
  all: number
  stickers: number
  untagged: number
  hidden: number
  downloaded: number
}

export interface TagCount {
  count: number
  /** The newest `dateAdded` among the visible items carrying it, in ms (0 when none can be read). */
  latest: number
}

/** Items between two looks at the clock, when counted in slices. */
const STEP = 512
/** How many parents an item's path is tried against before its own is cut from it. */
const RECENT_PARENTS = 8

export class Tally {
  readonly counts: LibraryCounts = { all: 0, stickers: 0, untagged: 0, hidden: 0, downloaded: 0 }
  /** The visible items' user tags. */
  readonly tags = new Map<string, TagCount>()
  /** Every item's user tags (hidden items too): how many items carry each. */
  readonly allTags = new Map<string, number>()
  /** Visible items by their path's text up to and with its last separator. */
  readonly parents = new Map<string, { n: number }>()
  /** Visible items whose path is one of `ownPaths` (a file added as a folder), by that path. */
  private own: { key: string; counts: Map<string, number> } | undefined
  /** The list this one was counted from, while its own-path counts may still be asked for. */
  private from: { tally: Tally; changed: readonly number[] } | undefined
  // The items of a folder mostly come one after another, or a few folders'
  // in turn: the parents of the last few items are tried first, without
  // making (and hashing) their texts again.
  private readonly recentParents: string[] = []
  private nextRecent = 0

  constructor(readonly items: readonly UiGifItem[]) {}

  /** Counts an item in (`sign` 1) or out (-1); `keys` are its keys when the caller holds them. */
  add(item: UiGifItem, sign: 1 | -1, keys: ItemKeys = itemKeys(item)): void {
    const flags = keys.flags
    const tags = item.tags
    if (flags & ITEM_FLAGS.userTag) {
      for (let i = 0; i < tags.length; i++) {
        if (isFirstUserTag(item, keys, i)) bump(this.allTags, tags[i], sign)
      }
    }
    const c = this.counts
    if (flags & ITEM_FLAGS.hidden) {
      c.hidden += sign
      return
    }
    c.all += sign
    if (flags & ITEM_FLAGS.sticker) c.stickers += sign
    if (!(flags & ITEM_FLAGS.userTag)) c.untagged += sign
    if (flags & ITEM_FLAGS.downloadTag) c.downloaded += sign
    if (flags & ITEM_FLAGS.userTag) {
      const date = Number.isFinite(keys.dateMs) ? keys.dateMs : 0
      for (let i = 0; i < tags.length; i++) {
        if (!isFirstUserTag(item, keys, i)) continue
        const s = this.tags.get(tags[i])
        if (sign < 0) {
          // `latest` is restored by the caller where the item was the newest.
          if (s && --s.count === 0) this.tags.delete(tags[i])
        } else if (s) {
          s.count++
          if (date > s.latest) s.latest = date
        } else {
          this.tags.set(tags[i], { count: 1, latest: date })
        }
      }
    }
    const parent = this.parentOf(item.filePath)
    if (parent !== null) {
      const p = this.parents.get(parent)
      if (p) {
        p.n += sign
        if (p.n === 0) this.parents.delete(parent)
      } else if (sign > 0) {
        this.parents.set(parent, { n: 1 })
      }
    }
  }

  /** The text of a path up to and with its last separator (a backslash counts only after the last slash); null when it has none. */
  private parentOf(path: string): string | null {
    const recent = this.recentParents
    for (let k = 0; k < recent.length; k++) {
      const p = recent[k]
      if (path.startsWith(p) && path.indexOf('/', p.length) < 0 && path.indexOf('\\', p.length) < 0) return p
    }
    // The search for a backslash reads the file name alone.
    const slash = path.lastIndexOf('/')
    const cut = (path.indexOf('\\', slash + 1) < 0 ? slash : path.lastIndexOf('\\')) + 1
    if (cut === 0) return null
    const parent = path.slice(0, cut)
    if (recent.length < RECENT_PARENTS) recent.push(parent)
    else recent[this.nextRecent++ % RECENT_PARENTS] = parent
    return parent
  }

  /** How many visible items have each of these paths as their own path. */
  ownCounts(paths: readonly string[]): Map<string, number> {
    const key = paths.join('\u0000')
    if (this.own?.key === key) return this.own.counts
    const from = this.from
    const before = from?.tally.own
    let counts: Map<string, number>
    if (from && before?.key === key) {
      counts = new Map(before.counts)
      const bump1 = (item: UiGifItem, sign: 1 | -1) => {
        if (!(itemKeys(item).flags & ITEM_FLAGS.hidden) && counts.has(item.filePath)) counts.set(item.filePath, counts.get(item.filePath)! + sign)
      }
      for (const i of from.changed) {
        bump1(from.tally.items[i], -1)
        bump1(this.items[i], 1)
      }
    } else {
      counts = new Map(paths.map((p) => [p, 0]))
      for (const item of this.items) {
        const n = counts.get(item.filePath)
        if (n !== undefined && !(itemKeys(item).flags & ITEM_FLAGS.hidden)) counts.set(item.filePath, n + 1)
      }
    }
    this.own = { key, counts }
    this.from = undefined
    return counts
  }

  /** This list counted from `before` where `changed` are the positions whose items differ; false when a tag's newest date is lost and must be counted anew. */
  patchFrom(before: Tally, changed: readonly number[]): boolean {
    Object.assign(this.counts, before.counts)
    copyInto(this.tags, before.tags, (s) => ({ ...s }))
    copyInto(this.allTags, before.allTags, (n) => n)
    copyInto(this.parents, before.parents, (p) => ({ ...p }))
    // The newest date of each tag an item taken out held.
    const lost = new Map<string, number>()
    for (const i of changed) {
      const item = before.items[i]
      const keys = itemKeys(item)
      if (keys.flags & ITEM_FLAGS.hidden || !(keys.flags & ITEM_FLAGS.userTag)) continue
      const date = Number.isFinite(keys.dateMs) ? keys.dateMs : 0
      for (let k = 0; k < item.tags.length; k++) {
        const s = isFirstUserTag(item, keys, k) ? this.tags.get(item.tags[k]) : undefined
        if (s && date >= s.latest) lost.set(item.tags[k], s.latest)
      }
    }
    for (const i of changed) this.add(before.items[i], -1)
    // The tags put in again where they were newest keep their date; for the
    // others the newest date left is not known without a look at every item.
    const latestLost = new Map<string, number>()
    for (const [tag, latest] of lost) {
      const s = this.tags.get(tag)
      if (s) {
        latestLost.set(tag, latest)
        s.latest = 0
      }
    }
    for (const i of changed) this.add(this.items[i], 1)
    for (const [tag, latest] of latestLost) {
      const s = this.tags.get(tag)
      if (s && s.latest < latest) return false
    }
    this.from = before.own ? { tally: before, changed } : undefined
    before.from = undefined
    return true
  }
}

function bump(map: Map<string, number>, key: string, sign: 1 | -1): void {
  const n = (map.get(key) ?? 0) + sign
  if (n === 0) map.delete(key)
  else map.set(key, n)
}

function copyInto<T>(to: Map<string, T>, from: ReadonlyMap<string, T>, copy: (v: T) => T): void {
  for (const [k, v] of from) to.set(k, copy(v))
}

const tallies = new WeakMap<readonly UiGifItem[], Tally>()
/** The list counted last: an edit's list is counted from it. */
let lastTally: Tally | undefined

function kept(t: Tally): Tally {
  tallies.set(t.items, t)
  lastTally = t
  return t
}

/** The counts of a list, made once per list. */
export function tallyOf(items: readonly UiGifItem[]): Tally {
  const cached = tallies.get(items)
  if (cached) return cached
  const before = lastTally
  const changed = before && before.items.length === items.length ? changedPositions(before.items, items) : null
  if (before && changed) {
    const t = new Tally(items)
    if (t.patchFrom(before, changed)) return kept(t)
  }
  const t = new Tally(items)
  for (const item of items) t.add(item, 1)
  return kept(t)
}

/**
 * `tallyOf(items)` made in slices, so that a load leaves nothing of it for
 * the first draw; `keys`, when given, are the items' keys in the same order
 * (a load has just made them), so none is looked up again.
 */
export async function tallyInSlices(items: readonly UiGifItem[], slicer: Slicer, keys?: readonly ItemKeys[]): Promise<Tally> {
  const cached = tallies.get(items)
  if (cached) return cached
  const t = new Tally(items)
  const known = keys && keys.length === items.length ? keys : undefined
  for (let i = 0; i < items.length; ) {
    const end = Math.min(items.length, i + STEP)
    for (; i < end; i++) t.add(items[i], 1, known ? known[i] : itemKeys(items[i]))
    if (i < items.length) await slicer.turn()
  }
  return kept(t)
}

/** Every distinct user tag of the library, hidden items' too, in code-unit order (capitals first). */
export function allUserTags(items: readonly UiGifItem[]): string[] {
  return [...tallyOf(items).allTags.keys()].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0))
}
