// The library as one document: what a load gives the store (with its
// defaults and the view preferences made whole) and the body of a save, its
// members in the snapshot's fixed order.
import {
  type AppSettings,
  type FilterMode,
  type GifItem,
  type GifLibrarySnapshot,
  type SearchSortOption,
  type ReplyPieces,
  type TagSortOption,
  withArgsText,
  withReplyReader,
} from '@/api'
import {
  type UiGifItem,
  type UiIndexedFolder,
  toGifItem,
  toIndexedFolder,
  toUiFolder,
  toUiGifItem,
} from './records'
import { Slicer, inStepsAhead, mapInSlices } from './slices'

export const SORT_OPTIONS: readonly SearchSortOption[] = ['DateAddedDescending', 'NameAscending', 'UsageCountDescending']
export const DEFAULT_SORT: SearchSortOption = 'DateAddedDescending'

export type ViewMode = 'grid' | 'list'

export interface UiViewPreferences {
  viewMode: ViewMode
  listColumns: string[]
}

export const LIBRARY_DEFAULT_KEY = '__library_default'
export const TAG_DEFAULT_KEY = '__tag_default'
export const FOLDER_DEFAULT_KEY = '__folder_default'
/** The views a library without stored preferences gets, in its base mode. */
export const BASE_VIEW_KEYS = ['All', 'Recent', 'Favorites', 'Hidden', 'Stickers'] as const

/** The store's copy of the loaded document. */
export interface UiSnapshot {
  version: 'V1' | 'V2'
  gifs: UiGifItem[]
  indexed_folders: UiIndexedFolder[]
  sort_preference: SearchSortOption
  autoplay_enabled: boolean
  query: string
  /** The filter in its text form ("All", "Tag:cats", …); "All" after every load. */
  filter_mode: string
  tag_colors: Record<string, string>
  tag_sort_preference: TagSortOption
  /** Kept as loaded and never read: the store's view-preference map takes its place. */
  view_preferences: unknown
}

export function emptySnapshot(): UiSnapshot {
  return {
    version: 'V2',
    gifs: [],
    indexed_folders: [],
    sort_preference: DEFAULT_SORT,
    autoplay_enabled: true,
    query: '',
    filter_mode: 'All',
    tag_colors: {},
    tag_sort_preference: 'name',
    view_preferences: {},
  }
}

export function defaultViewPreferences(): Record<string, UiViewPreferences> {
  return {
    [LIBRARY_DEFAULT_KEY]: { viewMode: 'grid', listColumns: [] },
    [TAG_DEFAULT_KEY]: { viewMode: 'grid', listColumns: [] },
    [FOLDER_DEFAULT_KEY]: { viewMode: 'grid', listColumns: [] },
  }
}

type Loose<T> = { [K in keyof T]?: unknown }

const isObject = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === 'object' && !Array.isArray(v)
const textList = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : [])

function versionOf(v: unknown): 'V1' | 'V2' {
  if (v === 'V1' || v === 'V2') return v
  if (isObject(v)) return 'V2' in v ? 'V2' : 'V1'
  return 'V2'
}

function storedViewPreferences(raw: unknown, baseMode: ViewMode): Record<string, UiViewPreferences> {
  const stored = isObject(raw) ? raw : {}
  const entry = (key: string) => (isObject(stored[key]) ? (stored[key] as Record<string, unknown>) : undefined)
  const modeOf = (v: unknown): ViewMode => (v === 'list' ? 'list' : 'grid')

  const lib = entry(LIBRARY_DEFAULT_KEY)
  const libraryMode = lib && typeof lib.view_mode === 'string' ? modeOf(lib.view_mode) : baseMode
  const prefs: Record<string, UiViewPreferences> = {
    [LIBRARY_DEFAULT_KEY]: { viewMode: libraryMode, listColumns: textList(lib?.list_columns) },
  }
  for (const key of [TAG_DEFAULT_KEY, FOLDER_DEFAULT_KEY]) {
    const e = entry(key)
    prefs[key] = {
      viewMode: e && typeof e.view_mode === 'string' ? modeOf(e.view_mode) : libraryMode,
      listColumns: textList(e?.list_columns),
    }
  }
  for (const [key, value] of Object.entries(stored)) {
    if (!key || key in prefs) continue
    const e = isObject(value) ? value : {}
    prefs[key] = { viewMode: modeOf(e.view_mode), listColumns: textList(e.list_columns) }
  }
  if (Object.keys(stored).length === 0) {
    for (const key of BASE_VIEW_KEYS) prefs[key] ??= { viewMode: baseMode, listColumns: [] }
  }
  return prefs
}

export interface LoadedLibrary {
  snapshot: UiSnapshot
  viewPreferences: Record<string, UiViewPreferences>
  /** The reply's settings, when it carried any. */
  settings?: Partial<AppSettings>
}

type LoadReply = GifLibrarySnapshot | Loose<GifLibrarySnapshot>

const replyRecord = (reply: LoadReply) => (isObject(reply) ? reply : {}) as Loose<GifLibrarySnapshot>

/** A `load_snapshot` reply as the store takes it. */
export function fromLoadedSnapshot(reply: LoadReply): LoadedLibrary {
  const r = replyRecord(reply)
  return loadedWith(r, Array.isArray(r.gifs) ? r.gifs.map(toUiGifItem) : [])
}

/**
 * The same as `fromLoadedSnapshot`, its items converted in slices with the
 * page's work in between. A reply read in parts leaves its items' texts for
 * the next save (see `itemText`).
 */
export async function fromLoadedSnapshotInSlices(reply: LoadReply): Promise<LoadedLibrary> {
  const r = replyRecord(reply)
  if (!Array.isArray(r.gifs)) return loadedWith(r, [])
  const parts = replyItemParts.get(reply as object)
  const records = r.gifs as GifItem[]
  const canonical = parts ? new Uint8Array(records.length) : undefined
  let at = 0
  const gifs = await mapInSlices(records, (g) => {
    if (canonical && savedAsRead(g)) canonical[at] = 1
    at++
    return toUiGifItem(g)
  })
  loadedTexts = parts && canonical ? new LoadedItemTexts(gifs, parts, canonical) : null
  return loadedWith(r, gifs)
}

function loadedWith(r: Loose<GifLibrarySnapshot>, gifs: UiGifItem[]): LoadedLibrary {
  const folders = Array.isArray(r.indexed_folders) ? r.indexed_folders.map(toUiFolder) : []
  const sort = SORT_OPTIONS.includes(r.sort_preference as SearchSortOption)
    ? (r.sort_preference as SearchSortOption)
    : DEFAULT_SORT
  const tagSort = typeof r.tag_sort_preference === 'string' && r.tag_sort_preference !== ''
    ? (r.tag_sort_preference as TagSortOption)
    : 'name'
  const tagColors: Record<string, string> = {}
  if (isObject(r.tag_colors)) {
    for (const [k, v] of Object.entries(r.tag_colors)) if (typeof v === 'string') tagColors[k] = v
  }
  const baseMode: ViewMode = r.view_mode === 'list' ? 'list' : 'grid'
  return {
    snapshot: {
      version: versionOf(r.version),
      gifs,
      indexed_folders: folders,
      sort_preference: sort,
      autoplay_enabled: typeof r.autoplay_enabled === 'boolean' ? r.autoplay_enabled : true,
      // Neither the stored query nor the stored filter is used.
      query: '',
      filter_mode: 'All',
      tag_colors: tagColors,
      tag_sort_preference: tagSort,
      view_preferences: r.view_preferences,
    },
    viewPreferences: storedViewPreferences(r.view_preferences, baseMode),
    settings: isObject(r.settings) ? (r.settings as Partial<AppSettings>) : undefined,
  }
}

const GIFS_START = '"gifs":['
// Between two items of the list: the end of one, the start of the next with
// its first member. Its quotes stand unescaped, so it can stand in no string.
const ITEM_CUT = '},{"id":"'

/**
 * Items of a reply read in parts, as the back end wrote them: `text` (a
 * part as it was read, which JSON.parse made one flat string) holds `count`
 * items from `from` to `to`, one after another.
 */
interface ItemPart {
  text: string
  from: number
  to: number
  count: number
}

// The item parts of each reply read in parts, in order; the items of the
// part after the last (the list's end with the rest of the document) have none.
const replyItemParts = new WeakMap<object, ItemPart[]>()

/**
 * A `load_snapshot` reply's JSON text read into the value JSON.parse gives,
 * a part of the item list at a time with the page's work in between (one
 * parse of a library of 100,000 items holds the page for a long while).
 * The list is the top-level member "gifs" and comes after the folders, the
 * only other list of records that begin with "id"; the text is cut between
 * items and each part read as JSON of its own. A reply in pieces is read as
 * its pieces come, each part as soon as it is whole. A text that is not of
 * that form does not read in parts, and is read whole.
 */
export async function parseLibraryText(
  reply: string | ReplyPieces,
  partLength = 1 << 20,
  slicer = new Slicer(),
): Promise<unknown> {
  if (typeof reply === 'string' && (reply.length < 2 * partLength || reply.indexOf(GIFS_START) < 0)) {
    return JSON.parse(reply)
  }
  const pieces = typeof reply === 'string' ? [reply] : reply
  const texts: string[] = []
  // What is not read yet: once the head is read, it starts at the comma
  // before the next item.
  let rest = ''
  let head: Record<string, unknown> | null = null
  let gifs: unknown[] = []
  let inParts = true
  const itemParts: ItemPart[] = []
  for (const piece of pieces) {
    const text = await piece
    texts.push(text)
    if (!inParts) continue
    rest += text
    try {
      if (!head) {
        const start = rest.indexOf(GIFS_START)
        const at = start < 0 ? -1 : rest.indexOf(ITEM_CUT, start + partLength)
        if (at < 0) continue
        const headText = rest.slice(0, at + 1) + ']}'
        head = JSON.parse(headText) as Record<string, unknown>
        gifs = head.gifs as unknown[]
        itemParts.push({ text: headText, from: start + GIFS_START.length, to: at + 1, count: gifs.length })
        rest = rest.slice(at + 1)
      }
      for (let at = rest.indexOf(ITEM_CUT, partLength); at >= 0; at = rest.indexOf(ITEM_CUT, partLength)) {
        await slicer.turn()
        const partText = '[' + rest.slice(1, at + 1) + ']'
        const part = JSON.parse(partText) as unknown[]
        for (const item of part) gifs.push(item)
        itemParts.push({ text: partText, from: 1, to: partText.length - 1, count: part.length })
        rest = rest.slice(at + 1)
      }
    } catch {
      inParts = false
    }
  }
  if (head && inParts) {
    try {
      await slicer.turn()
      const tail = JSON.parse('{"gifs":[' + rest.slice(1)) as Record<string, unknown>
      for (const item of tail.gifs as unknown[]) gifs.push(item)
      for (const [key, value] of Object.entries(tail)) {
        // As JSON.parse makes members: own ones, whatever their name.
        if (key !== 'gifs') Object.defineProperty(head, key, { value, writable: true, enumerable: true, configurable: true })
      }
      replyItemParts.set(head, itemParts)
      return head
    } catch {
      // Read whole below.
    }
  }
  // Not of the form the parts assume: the text as a whole says what it holds.
  return JSON.parse(texts.length === 1 ? texts[0] : texts.join(''))
}

/** The arguments of `load_snapshot`: none, its reply read by `parseLibraryText`. */
export function loadArguments(): Record<string, never> {
  return withReplyReader({}, (text) => parseLibraryText(text))
}

/** `current` overlaid by every key of `incoming`, except that an unset skin tone keeps the current one. */
export function mergeSettings(current: AppSettings, incoming: Partial<AppSettings>): AppSettings {
  const next = { ...current, ...incoming } as AppSettings
  if (incoming.emoji_skin_tone == null) next.emoji_skin_tone = current.emoji_skin_tone
  return next
}

/** The filter's text form turned back into the snapshot's value. */
export function filterModeFromText(text: string): FilterMode {
  if (text === 'All' || text === 'Recent' || text === 'Favorites' || text === 'Hidden') return text
  if (text.startsWith('Tag:')) return { Tag: text.slice(4) }
  if (text.startsWith('Folder:')) return { Folder: text.slice(7) }
  return 'All'
}

export interface SaveState {
  gifs: readonly UiGifItem[]
  folders: readonly UiIndexedFolder[]
  sortOption: SearchSortOption
  autoplayEnabled: boolean
  viewPreferences: Readonly<Record<string, UiViewPreferences>>
  query: string
  filterMode: string
  tagColors: Readonly<Record<string, string>>
  settings: AppSettings
  tagSortPreference: TagSortOption | ''
}

/** The `snapshot` argument of `save_snapshot`, members in the document's order. */
export function saveBody(s: SaveState): GifLibrarySnapshot {
  const body = saveBodyWithoutItems(s)
  body.gifs = s.gifs.map(toGifItem)
  return body
}

function saveBodyWithoutItems(s: SaveState): GifLibrarySnapshot {
  const viewMode =
    s.viewPreferences.All?.viewMode ?? s.viewPreferences[LIBRARY_DEFAULT_KEY]?.viewMode ?? 'grid'
  const viewPreferences: GifLibrarySnapshot['view_preferences'] = {}
  for (const [key, p] of Object.entries(s.viewPreferences)) {
    viewPreferences[key] = { view_mode: p.viewMode, list_columns: [...p.listColumns] }
  }
  return {
    version: 'V2',
    gifs: [],
    indexed_folders: s.folders.map(toIndexedFolder),
    sort_preference: s.sortOption,
    autoplay_enabled: s.autoplayEnabled,
    view_mode: viewMode === 'list' ? 'list' : 'grid',
    view_preferences: viewPreferences,
    query: s.query,
    filter_mode: filterModeFromText(s.filterMode),
    tag_colors: { ...s.tagColors },
    // Plain copies: the page's state may be reactive proxies, which cannot travel.
    settings: { ...s.settings, duplicate_rules: { ...s.settings.duplicate_rules } },
    tag_sort_preference: s.tagSortPreference || 'name',
  }
}

const pastLatin1 = /[\u0100-\uffff]/
const pastLatin1Runs = /[\u0100-\uffff]+/g

/**
 * The same JSON text with every character past U+00FF written as a \u
 * escape, held one byte a character. One such character (an emoji tag)
 * makes the engine hold the whole joined library at two bytes a character,
 * which the way to the back end pays for twice over.
 */
export function narrowJsonText(text: string): string {
  if (!pastLatin1.test(text)) return text
  const escaped = text.replace(pastLatin1Runs, (run) => {
    let out = ''
    for (let i = 0; i < run.length; i++) out += '\\u' + run.charCodeAt(i).toString(16).padStart(4, '0')
    return out
  })
  // replace() keeps the two-byte form; single characters joined make the one-byte one.
  return Array.from(escaped).join('')
}

// Each item's JSON text as saved, kept for the item object: items are never
// changed in place, so an unchanged item is turned into text once, not at
// every save of the library.
const itemTexts = new WeakMap<UiGifItem, string>()

/**
 * Whether a save writes of this record what it was read from: every field
 * the page's item keeps as it is (a file type it knows, both flags given, no
 * null where the page would leave the member out, a size a number holds
 * exactly).
 */
function savedAsRead(g: GifItem): boolean {
  return (
    (g.file_type === 'gif' || g.file_type === 'webp') &&
    typeof g.is_sticker === 'boolean' &&
    typeof g.indexed === 'boolean' &&
    Number.isSafeInteger(g.file_size) &&
    g.width !== null &&
    g.height !== null &&
    g.frame_count !== null &&
    g.duration_ms !== null &&
    g.preview_path !== null &&
    g.preview_url !== null &&
    g.has_transparency !== null
  )
}

/**
 * The texts the back end wrote of a loaded library's items, cut from the
 * reply as a save first asks for them: a save right after a large load then
 * turns no item into text. Its texts are one byte a character, as a reply of
 * more than a megabyte comes with every character past ASCII escaped.
 */
class LoadedItemTexts {
  private readonly starts: number[] = []
  private readonly cut: (string[] | null | undefined)[]

  constructor(
    readonly items: readonly UiGifItem[],
    private readonly parts: readonly ItemPart[],
    private readonly canonical: Uint8Array,
  ) {
    let start = 0
    for (const p of parts) {
      this.starts.push(start)
      start += p.count
    }
    this.cut = new Array(parts.length)
  }

  /** The text of the item at `at` of the loaded list, if `u` is that item and it reads back as it is. */
  textOf(u: UiGifItem, at: number): string | undefined {
    if (this.items[at] !== u || !this.canonical[at]) return undefined
    let k = this.starts.length - 1
    while (k > 0 && this.starts[k] > at) k--
    const i = at - this.starts[k]
    if (i >= this.parts[k].count) return undefined
    if (this.cut[k] === undefined) this.cut[k] = cutItems(this.parts[k])
    return this.cut[k]?.[i]
  }
}

// A part's item texts: each item ends where an ITEM_CUT begins and the next
// one begins after its comma. Null when the cuts do not give its count.
function cutItems(p: ItemPart): string[] | null {
  const out: string[] = []
  let start = p.from
  for (let at = p.text.indexOf(ITEM_CUT, start); at >= 0 && at < p.to; at = p.text.indexOf(ITEM_CUT, start)) {
    out.push(p.text.slice(start, at + 1))
    start = at + 2
  }
  out.push(p.text.slice(start, p.to))
  return out.length === p.count ? out : null
}

// The last load's item texts, until a pass over its items has kept them all.
let loadedTexts: LoadedItemTexts | null = null

/** An item's text, kept; `at` is its place in the list, where a loaded item's text is found. */
function itemText(u: UiGifItem, at: number): string {
  let text = itemTexts.get(u)
  if (text === undefined) {
    text = loadedTexts?.textOf(u, at) ?? narrowJsonText(JSON.stringify(toGifItem(u)))
    itemTexts.set(u, text)
  }
  return text
}

/**
 * The JSON text of the `save_snapshot` arguments, `{"snapshot": body}`, the
 * same as JSON.stringify gives (characters past U+00FF as escapes, see
 * narrowJsonText): the items' kept texts joined into the rest.
 * Items without a text yet are turned into text in slices, with the page's
 * other work in between.
 */
export async function saveArgumentsText(body: GifLibrarySnapshot, items: readonly UiGifItem[]): Promise<string> {
  const texts: string[] = new Array(items.length)
  const slicer = new Slicer()
  for (let i = 0; i < items.length; i++) {
    texts[i] = itemText(items[i], i)
    if ((i & 1023) === 1023) await slicer.turn()
  }
  const rest = narrowJsonText(JSON.stringify({ snapshot: { ...body, gifs: [] } }))
  const head = '{"snapshot":{"version":"V2","gifs":['
  if (!rest.startsWith(head + ']')) return JSON.stringify({ snapshot: { ...body, gifs: items.map(toGifItem) } })
  const tail = rest.slice(head.length)
  if (texts.length === 0) return head + tail
  // One join gives the whole text in one flat string: joined first and then
  // put between the head and the tail, it would be made twice, as the
  // engine flattens such a sum again to send it.
  texts[0] = head + texts[0]
  texts[texts.length - 1] += tail
  return texts.join(',')
}

/** How long the page waits after a load before keeping texts ahead (ms). */
const AHEAD_DELAY_MS = 1000

/**
 * Turns the items of a freshly loaded library into their kept texts ahead of
 * the first save, a few milliseconds at a time with the page's own work in
 * between: without this, the first save after loading a large library pays
 * for every item's text at once. Stops once `current()` says the list was
 * replaced; the texts are the ones a save would make, so stopping anywhere
 * leaves nothing wrong. `first`, when given, runs before, once the wait is over.
 */
export async function keepItemTextsAhead(
  items: readonly UiGifItem[],
  current: () => boolean,
  first?: () => Promise<void>,
): Promise<void> {
  await new Promise<void>((resolve) => setTimeout(resolve, AHEAD_DELAY_MS))
  // Work of the same kind that is to come before (a search's texts), in the same time after the load.
  if (first && current()) await first()
  const i = await inStepsAhead(items.length, (at) => itemText(items[at], at), current)
  // Every loaded item's text is kept now: the cut reply has nothing more to give.
  if (i >= items.length && loadedTexts?.items === items) loadedTexts = null
}

/**
 * The arguments of `save_snapshot`: `{ snapshot }` with the items' copies
 * made only when something reads them; to the shell they travel as the
 * text `saveArgumentsText` builds.
 */
export function saveArguments(s: SaveState): { snapshot: GifLibrarySnapshot } {
  const body = saveBodyWithoutItems(s)
  const items = s.gifs
  const forText = { ...body }
  let copies: GifItem[] | undefined
  Object.defineProperty(body, 'gifs', {
    enumerable: true,
    configurable: true,
    get: () => (copies ??= items.map(toGifItem)),
    set: (value: GifItem[]) => {
      copies = value
    },
  })
  return withArgsText({ snapshot: body }, () => saveArgumentsText(forText, items))
}
