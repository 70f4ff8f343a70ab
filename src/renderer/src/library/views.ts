// The main window's fixed views, one row each: what the sidebar lists and
// calls them, the query and order a library view sets, how the usage events
// name it and which content area shows it. The tag and folder views
// ("tag:<name>", "folder:<path>") are made from the library and are no row.
// A new view is a row here and its component in the content area.
import type { SearchSortOption } from '@/api'

/** The sidebar section a view is listed in. */
export type ViewSection = 'library' | 'external'
/** What the main window's content shows for a view. */
export type ViewArea = 'library' | 'giphy' | 'duplicates'
/** The sidebar count a view's entry shows. */
export type ViewCount = 'all' | 'stickers' | 'untagged' | 'hidden' | 'downloaded'

export interface ViewRow {
  id: string
  /** The sidebar's label. */
  labelKey: string
  /** The view's title where it is not the label. */
  titleKey?: string
  icon: string
  /** The library query the view sets; null for a view that is no library query (GIPHY, the duplicates). */
  query: string | null
  /** The order the view sets (and saves), when it has one of its own. */
  sort?: SearchSortOption
  /** `destination_type` of the usage events. */
  destination: string
  section: ViewSection
  area: ViewArea
  count?: ViewCount
  /** The guided tour's marker on the sidebar entry. */
  tour?: string
  /** Listed only while this feature is on. */
  feature?: 'duplicates' | 'trending'
  /** The GIPHY browsing a GIPHY view opens. */
  browse?: 'search' | 'trending'
}

export const VIEWS: readonly ViewRow[] = [
  { id: 'all', labelKey: 'sidebar.library.all', icon: 'animated_images', query: '', destination: 'all', section: 'library', area: 'library', count: 'all' },
  {
    id: 'recent-added',
    labelKey: 'sidebar.library.recentAdded',
    icon: 'recent',
    query: '',
    sort: 'DateAddedDescending',
    destination: 'recent_added',
    section: 'library',
    area: 'library',
  },
  { id: 'favorites', labelKey: 'sidebar.library.favorites', icon: 'favorites', query: 'tag:favorite', destination: 'favorites', section: 'library', area: 'library' },
  {
    id: 'duplicates',
    labelKey: 'duplicates.title',
    icon: 'difference',
    query: null,
    destination: 'duplicates',
    section: 'library',
    area: 'duplicates',
    tour: 'manage-duplicates',
    feature: 'duplicates',
  },
  {
    id: 'stickers',
    labelKey: 'sidebar.library.stickers',
    icon: 'sticker',
    query: 'filter:stickers',
    destination: 'stickers',
    section: 'library',
    area: 'library',
    count: 'stickers',
  },
  {
    id: 'untagged',
    labelKey: 'sidebar.library.untagged',
    icon: 'tag',
    query: 'filter:untagged',
    destination: 'untagged',
    section: 'library',
    area: 'library',
    count: 'untagged',
  },
  { id: 'hidden', labelKey: 'sidebar.library.hidden', icon: 'eye-slash', query: 'tag:hidden', destination: 'hidden', section: 'library', area: 'library', count: 'hidden' },
  {
    id: 'external:search',
    labelKey: 'sidebar.external.search',
    icon: 'search',
    query: null,
    destination: 'external_search',
    section: 'external',
    area: 'giphy',
    browse: 'search',
    tour: 'giphy-search',
  },
  {
    id: 'external:trending',
    labelKey: 'sidebar.external.trending',
    titleKey: 'library.external.trendingTitle',
    icon: 'trending_up',
    query: null,
    destination: 'external_trending',
    section: 'external',
    area: 'giphy',
    browse: 'trending',
    feature: 'trending',
  },
  {
    id: 'external:downloaded',
    labelKey: 'sidebar.external.downloaded',
    icon: 'download',
    query: 'filter:downloaded',
    destination: 'external_downloaded',
    section: 'external',
    area: 'library',
    count: 'downloaded',
  },
]

const BY_ID = new Map(VIEWS.map((v) => [v.id, v]))

/** The GIPHY search view: where the trending view's visitors go when trending is turned off. */
export const SEARCH_VIEW_ID = VIEWS.find((v) => v.browse === 'search')!.id

/** The fixed view of that id; undefined for a tag's, a folder's or an unknown id. */
export function viewRow(id: string): ViewRow | undefined {
  return BY_ID.get(id)
}

/** The content area that shows a view: tag and folder views, and unknown ids, are the library's. */
export function viewArea(id: string): ViewArea {
  return BY_ID.get(id)?.area ?? 'library'
}

/** The features that decide whether a view is offered. */
export interface ViewFeatures {
  duplicates: boolean
  giphy: boolean
  trending: boolean
}

/** Whether a view is offered with these features on: the GIPHY section needs GIPHY, a row its own feature. */
export function viewOffered(row: ViewRow, features: ViewFeatures): boolean {
  if (row.section === 'external' && !features.giphy) return false
  return row.feature === undefined || features[row.feature]
}

// ---- the query a view sets, and the view a query shows -----------------------------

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
