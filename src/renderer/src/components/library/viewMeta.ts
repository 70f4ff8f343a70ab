// What each view of the main window is called and drawn with, and how the
// usage events name it: the fixed views from their table (library/views.ts),
// a tag's and a folder's from the library.
import { readDecoration, storedDecoration } from '@/emoji'
import { viewArea, viewRow } from '@/library/views'

export type Translate = (key: string) => string

export interface ViewMeta {
  title: string
  icon: string
  /** The tag's decoration emoji, for a decorated tag view. */
  emoji?: string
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
  const fixed = viewRow(viewId)
  if (fixed) return { title: ctx.t(fixed.titleKey ?? fixed.labelKey), icon: fixed.icon }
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

/** A view of GIPHY's (searching or trending), not of the library. */
export function isExternalView(viewId: string): boolean {
  return viewArea(viewId) === 'giphy'
}

/** The destination properties of usage events for a view (never the tag or folder itself). */
export function destinationOf(viewId: string): { destination_type: string; scope: 'external' | 'library' } {
  const type = viewRow(viewId)?.destination ?? (viewId.startsWith('tag:') ? 'tag' : viewId.startsWith('folder:') ? 'folder' : 'unknown')
  return { destination_type: type, scope: isExternalView(viewId) ? 'external' : 'library' }
}
