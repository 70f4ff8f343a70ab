// What each view of the main window is called and drawn with, and how the
// usage events name it.
import { readDecoration, storedDecoration } from '@/emoji'

export type Translate = (key: string) => string

export interface ViewMeta {
  title: string
  icon: string
  /** The tag's decoration emoji, for a decorated tag view. */
  emoji?: string
}

const FIXED: Record<string, { key: string; icon: string }> = {
  all: { key: 'sidebar.library.all', icon: 'animated_images' },
  'recent-added': { key: 'sidebar.library.recentAdded', icon: 'recent' },
  favorites: { key: 'sidebar.library.favorites', icon: 'favorites' },
  stickers: { key: 'sidebar.library.stickers', icon: 'sticker' },
  duplicates: { key: 'duplicates.title', icon: 'difference' },
  untagged: { key: 'sidebar.library.untagged', icon: 'tag' },
  hidden: { key: 'sidebar.library.hidden', icon: 'eye-slash' },
  'external:search': { key: 'sidebar.external.search', icon: 'search' },
  'external:trending': { key: 'library.external.trendingTitle', icon: 'trending_up' },
  'external:downloaded': { key: 'sidebar.external.downloaded', icon: 'download' },
}

export interface ViewContext {
  folders: readonly { path: string; displayName?: string | null }[]
  tagColors: Readonly<Record<string, string>>
  t: Translate
}

/** The last segment of a path after its last "\" or "/". */
function lastSegment(path: string): string {
  const i = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'))
  return path.slice(i + 1)
}

export function viewMeta(viewId: string, ctx: ViewContext): ViewMeta {
  const fixed = FIXED[viewId]
  if (fixed) return { title: ctx.t(fixed.key), icon: fixed.icon }
  if (viewId.startsWith('tag:')) {
    const tag = viewId.slice(4)
    const stored = storedDecoration(tag, ctx.tagColors)
    return stored === undefined ? { title: tag, icon: 'tag' } : { title: tag, icon: 'tag', emoji: readDecoration(stored) }
  }
  if (viewId.startsWith('folder:')) {
    const path = viewId.slice(7)
    const folder = ctx.folders.find((f) => f.path === path)
    const title = folder?.displayName?.trim() || lastSegment(path) || 'Folder'
    return { title, icon: 'folder' }
  }
  return { title: ctx.t('sidebar.library.all'), icon: 'animated_images' }
}

export function isExternalView(viewId: string): boolean {
  return viewId === 'external:search' || viewId === 'external:trending'
}

const DESTINATION: Record<string, string> = {
  all: 'all',
  'recent-added': 'recent_added',
  favorites: 'favorites',
  stickers: 'stickers',
  duplicates: 'duplicates',
  untagged: 'untagged',
  hidden: 'hidden',
  'external:search': 'external_search',
  'external:trending': 'external_trending',
  'external:downloaded': 'external_downloaded',
}

/** The destination properties of usage events for a view. */
export function destinationOf(viewId: string): { destination_type: string; scope: 'external' | 'library' } {
  const type =
    DESTINATION[viewId] ?? (viewId.startsWith('tag:') ? 'tag' : viewId.startsWith('folder:') ? 'folder' : 'unknown')
  return { destination_type: type, scope: isExternalView(viewId) ? 'external' : 'library' }
}
