// Icon names: the eleven sprite icons of our own, the aliases onto the icon
// font's glyphs, and the glyphs the front end draws.

export const SPRITE_ICON_NAMES = [
  'custom-google-drive',
  'onedrive',
  'dropbox',
  'icloud',
  'box',
  'mega',
  'pcloud',
  'nextcloud',
  'sticker',
  'sticker_add',
  'sticker_remove',
] as const

export type SpriteIconName = (typeof SPRITE_ICON_NAMES)[number]

export interface IconAlias {
  glyph: string
  fill: 0 | 1
}

export const ICON_ALIASES: Readonly<Record<string, IconAlias>> = {
  favorites: { glyph: 'favorite', fill: 0 },
  favorite_filled: { glyph: 'heart_minus', fill: 1 },
  folder: { glyph: 'folder', fill: 0 },
  recent: { glyph: 'schedule', fill: 0 },
  refresh: { glyph: 'refresh', fill: 0 },
  search: { glyph: 'search', fill: 0 },
  tag: { glyph: 'sell', fill: 0 },
  trash: { glyph: 'delete', fill: 0 },
  eye: { glyph: 'visibility', fill: 0 },
  'eye-slash': { glyph: 'visibility_off', fill: 0 },
}

/**
 * Every glyph the front end draws from the icon font, after aliasing: the
 * build keeps these alone in the font (scripts/vite-icon-font.ts), and a test
 * checks that this list is what the code names.
 */
export const MATERIAL_GLYPH_NAMES = [
  'add',
  'animated_images',
  'arrow_downward',
  'arrow_upward',
  'aspect_ratio',
  'bug_report',
  'check',
  'check_box',
  'check_box_outline_blank',
  'check_circle',
  'chevron_right',
  'close',
  'content_copy',
  'data_usage',
  'delete',
  'description',
  'difference',
  'download',
  'draft',
  'error',
  'expand_more',
  'extension',
  'favorite',
  'folder',
  'folder_open',
  'grid_view',
  'heart_minus',
  'help',
  'left_panel_close',
  'link',
  'list',
  'menu',
  'more_horiz',
  'more_vert',
  'preview',
  'refresh',
  'release_alert',
  'schedule',
  'search',
  'select',
  'select_check_box',
  'sell',
  'settings',
  'sort',
  'sort_by_alpha',
  'speed',
  'spellcheck',
  'table_edit',
  'trending_up',
  'tune',
  'view_timeline',
  'visibility',
  'visibility_off',
] as const

const spriteNames: ReadonlySet<string> = new Set(SPRITE_ICON_NAMES)

export function isSpriteIconName(name: string): name is SpriteIconName {
  return spriteNames.has(name)
}

/** Glyph drawn for an icon name: the alias's glyph, else the name itself. */
export function glyphNameFor(name: string): string {
  return Object.prototype.hasOwnProperty.call(ICON_ALIASES, name) ? ICON_ALIASES[name].glyph : name
}

/** Default fill of an icon name: the alias's fill, else none. */
export function defaultFillFor(name: string): 0 | 1 | undefined {
  return Object.prototype.hasOwnProperty.call(ICON_ALIASES, name) ? ICON_ALIASES[name].fill : undefined
}

/** A number of pixels becomes "<n>px"; a CSS length text stays as it is. */
export function iconSizeText(size: number | string): string {
  return typeof size === 'number' ? `${size}px` : size
}

/** Size class of a sprite icon: only numeric sizes get one. */
export function iconSizeClass(size: number | string): 'icon-small' | 'icon-medium' | 'icon-large' | null {
  if (typeof size !== 'number') return null
  if (size <= 16) return 'icon-small'
  if (size <= 24) return 'icon-medium'
  return 'icon-large'
}
