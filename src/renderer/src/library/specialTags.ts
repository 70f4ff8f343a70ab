// The special tags: state kept as tags (hidden, favourite, downloaded from
// GIPHY), never listed, counted or offered as the user's tags.
import type { UiGifItem } from './records'

export const HIDDEN_TAG = 'hidden'
export const FAVORITE_TAG = 'favorite'
export const SPECIAL_TAGS: readonly string[] = ['hidden', 'favorite', 'downloaded', 'giphy']
export const DOWNLOAD_TAGS: readonly string[] = ['downloaded', 'giphy']

/** The special and the download tags as sets, for the filters' look-ups. */
export const specialSet: ReadonlySet<string> = new Set(SPECIAL_TAGS)
export const downloadSet: ReadonlySet<string> = new Set(DOWNLOAD_TAGS)

/** "hidden", "favorite", "downloaded", "giphy", after trimming and lower-casing. */
export function isSpecialTag(tag: string): boolean {
  return specialSet.has(tag.trim().toLowerCase())
}

/** "downloaded" or "giphy", after trimming and lower-casing. */
export function isDownloadTag(tag: string): boolean {
  return downloadSet.has(tag.trim().toLowerCase())
}

export function hasDownloadTag(tags: readonly string[]): boolean {
  return tags.some(isDownloadTag)
}

/** Hidden and favourite are the exact tag texts, wherever they are tested. */
export function isHiddenItem(item: Pick<UiGifItem, 'tags'>): boolean {
  return item.tags.includes(HIDDEN_TAG)
}

export function isFavoriteItem(item: Pick<UiGifItem, 'tags'>): boolean {
  return item.tags.includes(FAVORITE_TAG)
}
