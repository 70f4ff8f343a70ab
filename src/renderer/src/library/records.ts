// The front end's camelCase copies of the back end's library records, and the
// converters both ways. Items are treated as immutable: a change makes a new
// object, so caches keyed by the item stay valid for every unchanged one.
import type { AppSettings, GifItem, IndexedFolder } from '@/api'
import { primaryModifierName } from '@/lib/platform'

export type MediaType = 'gif' | 'webp'

export interface UiGifItem {
  id: string
  filePath: string
  fileName: string
  fileSize: number
  /** RFC 3339 text. */
  dateAdded: string
  title: string
  tags: string[]
  usageCount: number
  fileType: MediaType
  width?: number
  height?: number
  frameCount?: number
  durationMs?: number
  previewPath?: string
  previewUrl?: string
  hasTransparency?: boolean
  isSticker: boolean
  indexed: boolean
}

export interface UiIndexedFolder {
  id: string
  path: string
  dateAdded: string
  lastScan: string | null
  error: string | null
  displayName?: string
}

const orUndefined = <T>(v: T | null | undefined): T | undefined => (v === null ? undefined : v)

/**
 * One item as the front end holds it. Every key is always present (unset
 * details as undefined) so all items share one shape.
 */
export function toUiGifItem(g: GifItem): UiGifItem {
  return {
    id: g.id,
    filePath: g.file_path,
    fileName: g.file_name,
    fileSize: g.file_size,
    dateAdded: g.date_added,
    title: g.title,
    tags: g.tags,
    usageCount: g.usage_count,
    fileType: g.file_type === 'webp' ? 'webp' : 'gif',
    width: orUndefined(g.width),
    height: orUndefined(g.height),
    frameCount: orUndefined(g.frame_count),
    durationMs: orUndefined(g.duration_ms),
    previewPath: orUndefined(g.preview_path),
    previewUrl: orUndefined(g.preview_url),
    hasTransparency: orUndefined(g.has_transparency),
    isSticker: g.is_sticker === true,
    indexed: g.indexed ?? true,
  }
}

/** The back end's form, members in field order; unset details are left out. */
export function toGifItem(u: UiGifItem): GifItem {
  const g: GifItem = {
    id: u.id,
    file_path: u.filePath,
    file_name: u.fileName,
    file_size: u.fileSize,
    date_added: u.dateAdded,
    title: u.title,
    tags: u.tags,
    usage_count: u.usageCount,
    file_type: u.fileType ?? 'gif',
  } as GifItem
  if (u.width != null) g.width = u.width
  if (u.height != null) g.height = u.height
  if (u.frameCount != null) g.frame_count = u.frameCount
  if (u.durationMs != null) g.duration_ms = u.durationMs
  if (u.previewPath != null) g.preview_path = u.previewPath
  if (u.previewUrl != null) g.preview_url = u.previewUrl
  if (u.hasTransparency != null) g.has_transparency = u.hasTransparency
  g.is_sticker = u.isSticker === true
  g.indexed = u.indexed ?? true
  return g
}

export function toUiFolder(f: IndexedFolder): UiIndexedFolder {
  const folder: UiIndexedFolder = {
    id: f.id,
    path: f.path,
    dateAdded: f.date_added,
    lastScan: f.last_scan ?? null,
    error: f.error ?? null,
  }
  if (f.display_name != null) folder.displayName = f.display_name
  return folder
}

export function toIndexedFolder(u: UiIndexedFolder): IndexedFolder {
  const f: IndexedFolder = {
    id: u.id,
    path: u.path,
    date_added: u.dateAdded,
    last_scan: u.lastScan ?? null,
    error: u.error ?? null,
  }
  if (u.displayName != null) f.display_name = u.displayName
  return f
}

/** Whether two items hold the same values (tags compared element by element). */
export function sameItem(a: UiGifItem, b: UiGifItem): boolean {
  if (a === b) return true
  if (
    a.id !== b.id ||
    a.filePath !== b.filePath ||
    a.fileName !== b.fileName ||
    a.fileSize !== b.fileSize ||
    a.dateAdded !== b.dateAdded ||
    a.title !== b.title ||
    a.usageCount !== b.usageCount ||
    a.fileType !== b.fileType ||
    a.width !== b.width ||
    a.height !== b.height ||
    a.frameCount !== b.frameCount ||
    a.durationMs !== b.durationMs ||
    a.previewPath !== b.previewPath ||
    a.previewUrl !== b.previewUrl ||
    a.hasTransparency !== b.hasTransparency ||
    a.isSticker !== b.isSticker ||
    a.indexed !== b.indexed ||
    a.tags.length !== b.tags.length
  )
    return false
  for (let i = 0; i < a.tags.length; i++) if (a.tags[i] !== b.tags[i]) return false
  return true
}

/** Settings until a load supplies them; the search shortcut follows the system's modifier. */
export function defaultAppSettings(modifier: 'Cmd' | 'Ctrl' = primaryModifierName()): AppSettings {
  return {
    autostart_enabled: false,
    disable_lazy_loading: false,
    search_shortcut: `${modifier}+F`,
    update_mode: 'Manual',
    language: null,
    emoji_skin_tone: 'Light',
    hide_stickers_from_all: false,
    gif_hover_delay_ms: 0,
    giphy_api_key: null,
    duplicate_rules: {
      similar_file_name: false,
      same_frames: true,
      same_fps: false,
      same_dimensions: true,
      same_length: true,
      same_file_size: true,
      same_file_type: true,
    },
  }
}
