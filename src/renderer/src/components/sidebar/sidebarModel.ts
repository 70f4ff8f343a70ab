// What the sidebar lists, as plain data: the counts of the library views,
// the tag list with its three orders and its cut at ten, and the folder
// entries with their labels and counts. Counts are over visible items (not
// tagged exactly "hidden"), except the hidden count.
import type { TagSortOption } from '@/api'
import { folderIcon, folderLabel } from '@/library/cloudStorage'
import type { UiGifItem, UiIndexedFolder } from '@/library/records'
import { type LibraryCounts, tallyOf } from '@/library/tally'

export const TAG_LIST_LIMIT = 10
export const SHOW_MORE_TAGS_ID = 'show-more-tags'

export type { LibraryCounts }

/** The counts of the library views, from the list's one count of everything. */
export function libraryCounts(items: readonly UiGifItem[]): LibraryCounts {
  return { ...tallyOf(items).counts }
}

export interface TagStat {
  tag: string
  count: number
  /** The newest `dateAdded` among the items carrying it, in ms (0 when none can be read). */
  latest: number
}

/** Every user tag of the visible items with how many items carry it and the newest date among them. */
export function tagStats(items: readonly UiGifItem[]): TagStat[] {
  return [...tallyOf(items).tags].map(([tag, s]) => ({ tag, count: s.count, latest: s.latest }))
}

// Tags the locale holds equal (one written composed, one not) in code-unit
// order, so that the order does not hang on which came first in the library.
const byName = (a: TagStat, b: TagStat) => a.tag.localeCompare(b.tag) || (a.tag < b.tag ? -1 : a.tag > b.tag ? 1 : 0)

/** The tags in the chosen order; ties, and any unknown order, by the locale-aware comparison of the names. */
export function sortTags(stats: readonly TagStat[], order: TagSortOption | string): TagStat[] {
  const list = [...stats]
  if (order === 'recent') return list.sort((a, b) => b.latest - a.latest || byName(a, b))
  if (order === 'most-used') return list.sort((a, b) => b.count - a.count || byName(a, b))
  return list.sort(byName)
}

export interface TagList {
  shown: TagStat[]
  /** How many tags the cut left out (0 when everything is shown). */
  hiddenCount: number
}

/** The first ten tags unless all are asked for. */
export function cutTagList(sorted: readonly TagStat[], showAll: boolean): TagList {
  if (showAll || sorted.length <= TAG_LIST_LIMIT) return { shown: [...sorted], hiddenCount: 0 }
  return { shown: sorted.slice(0, TAG_LIST_LIMIT), hiddenCount: sorted.length - TAG_LIST_LIMIT }
}

export { isInFolder } from '@/library/cloudStorage'

export interface FolderEntry {
  id: string
  folderId: string
  path: string
  label: string
  icon: string
  count: number
  /** Why the last rescan could not read the folder whole (its drive not connected, …); null when it could. */
  error: string | null
}

const isSeparator = (c: string) => c === '/' || c === '\\'

/**
 * The folders holding a folder-level text (a parent path ending with its
 * separator), by index: a folder is one of the text's own prefixes, cut just
 * before a separator (the folder named without one) or just after it (named
 * with one), so each prefix is looked up once whatever the number of folders.
 */
function holdersOf(parent: string, plain: Map<string, number[]>, trailing: Map<string, number[]>, out: (i: number) => void): void {
  for (let k = 0; k < parent.length; k++) {
    if (!isSeparator(parent[k])) continue
    for (const i of plain.get(parent.slice(0, k)) ?? []) out(i)
    for (const i of trailing.get(parent.slice(0, k + 1)) ?? []) out(i)
  }
}

/** The folder entries, in library order, each counting the visible items inside it. */
export function folderEntries(folders: readonly UiIndexedFolder[], items: readonly UiGifItem[]): FolderEntry[] {
  const counts = new Array<number>(folders.length).fill(0)
  // The folders by their path, those named with a closing separator apart.
  const plain = new Map<string, number[]>()
  const trailing = new Map<string, number[]>()
  folders.forEach((f, i) => {
    const by = f.path !== '' && isSeparator(f.path[f.path.length - 1]) ? trailing : plain
    const list = by.get(f.path)
    if (list) list.push(i)
    else by.set(f.path, [i])
  })
  // Whether a folder holds an item depends only on the text up to and with
  // the item's last separator, unless the folder is the item's own path:
  // the list's count has the items by that text, and each text is looked up once.
  const tally = tallyOf(items)
  for (const [parent, { n }] of tally.parents) holdersOf(parent, plain, trailing, (i) => (counts[i] += n))
  // A folder whose path is an item's own (a file added as a folder).
  const own = tally.ownCounts([...plain.keys()])
  for (const [path, n] of own) for (const i of plain.get(path) ?? []) counts[i] += n
  return folders.map((f, i) => new LazyFolderEntry(f, counts[i]))
}

/** A folder's entry; its label and icon (a look at the path for a cloud service) are worked out when first read, as a list of thousands draws only a few rows. */
class LazyFolderEntry implements FolderEntry {
  readonly id: string
  readonly folderId: string
  readonly path: string
  readonly error: string | null
  private shownLabel: string | undefined
  private shownIcon: string | undefined

  constructor(
    private readonly folder: UiIndexedFolder,
    readonly count: number,
  ) {
    this.id = `folder:${folder.path}`
    this.folderId = folder.id
    this.path = folder.path
    this.error = folder.error || null
  }

  get label(): string {
    return (this.shownLabel ??= folderLabel(this.folder))
  }

  get icon(): string {
    return (this.shownIcon ??= folderIcon(this.folder))
  }
}

/** Each row's top in a list of rows of these heights with `gap` between them, and after the last the whole height and a gap. */
export function rowOffsets(heights: readonly number[], gap: number): Float64Array {
  const out = new Float64Array(heights.length + 1)
  for (let i = 0; i < heights.length; i++) out[i + 1] = out[i] + heights[i] + gap
  return out
}

/** The rows [start, end) that reach into the band from `top` to `bottom` (in the list's own pixels), by their tops. */
export function rowsInBand(offsets: Float64Array, top: number, bottom: number): { start: number; end: number } {
  const n = offsets.length - 1
  // The first row whose end lies below the band's top, then the first whose top lies at or below its bottom.
  let lo = 0
  let hi = n
  while (lo < hi) {
    const mid = (lo + hi) >> 1
    if (offsets[mid + 1] > top) hi = mid
    else lo = mid + 1
  }
  const start = lo
  hi = n
  while (lo < hi) {
    const mid = (lo + hi) >> 1
    if (offsets[mid] >= bottom) hi = mid
    else lo = mid + 1
  }
  return { start, end: Math.max(start, lo) }
}
