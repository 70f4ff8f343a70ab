// The library as one document: what a load gives the store (with its
// defaults and the view preferences made whole) and the body of a save, its
// members in the snapshot's fixed order.
import {
  type AppSettings,
  type FilterMode,
  type GifItem,
  type GifLibrarySnapshot,
  type SearchSortOption,
  type TagSortOption,
  withReplyReader,
} from '@/api'
import { loadedItemsInSlices, parseLibraryText, saveArgumentsOf } from './libraryText'
import {
  type UiGifItem,
  type UiIndexedFolder,
  toGifItem,
  toIndexedFolder,
  toUiFolder,
  toUiGifItem,
} from './records'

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
 * page's work in between (see `loadedItemsInSlices`).
 */
export async function fromLoadedSnapshotInSlices(reply: LoadReply): Promise<LoadedLibrary> {
  const r = replyRecord(reply)
  if (!Array.isArray(r.gifs)) return loadedWith(r, [])
  return loadedWith(r, await loadedItemsInSlices(reply as object, r.gifs as GifItem[]))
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

/**
 * The arguments of `save_snapshot`: `{ snapshot }` with the items' copies
 * made only when something reads them (see `saveArgumentsOf`).
 */
export function saveArguments(s: SaveState): { snapshot: GifLibrarySnapshot } {
  return saveArgumentsOf(saveBodyWithoutItems(s), s.gifs)
}
