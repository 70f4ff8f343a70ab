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
