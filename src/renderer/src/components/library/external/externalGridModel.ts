// What the GIPHY results grid shows, apart from the component: which of its
// states wins, how many masonry columns the window allows, which image a
// card shows, and which address its link button may open.
import type { ExternalGifItem } from '@/api'
import { GIPHY_KEY_REQUIRED } from '@/i18n/backendText'

export type ExternalGridState = 'loading' | 'error' | 'empty-search' | 'empty' | 'cards'

/** Loading wins over an error, an error over the empty states, and those over the cards. */
export function externalGridState(p: {
  loading: boolean
  error: string | null | undefined
  itemCount: number
  showEmptySearchCta: boolean
}): ExternalGridState {
  if (p.loading) return 'loading'
  if (p.error) return 'error'
  if (p.itemCount === 0) return p.showEmptySearchCta ? 'empty-search' : 'empty'
  return 'cards'
}

export interface MasonryColumns {
  maxColumns: number
  minWidth: number
}

/** Up to 4 columns of at least 220 px; 3 of 180 px at most 1,000 px wide; 2 of 160 px at most 760 px. */
export function masonryColumns(windowWidth: number): MasonryColumns {
  if (windowWidth <= 760) return { maxColumns: 2, minWidth: 160 }
  if (windowWidth <= 1000) return { maxColumns: 3, minWidth: 180 }
  return { maxColumns: 4, minWidth: 220 }
}

export function externalKey(item: Pick<ExternalGifItem, 'provider' | 'external_id'>): string {
  return `${item.provider}:${item.external_id}`
}

/** The animated file under the pointer, else the still preview (or the animated file when there is none). */
export function cardImage(item: Pick<ExternalGifItem, 'gif_url' | 'preview_url'>, hovered: boolean): string {
  return hovered ? item.gif_url : item.preview_url || item.gif_url
}

// The shell opens only addresses that begin with the scheme and a word
// character; an address carrying blanks or control characters is no
// address a provider page would have.
const OPENABLE = /^https?:\/\/[\p{L}\p{N}_][^\s\p{Cc}]*$/u

/** The address the link button opens: the source page, else the file; null when neither is an http(s) address. */
export function sourceAddress(item: Pick<ExternalGifItem, 'source_url' | 'gif_url'>): string | null {
  const address = item.source_url || item.gif_url
  if (!address || !OPENABLE.test(address)) return null
  try {
    const url = new URL(address)
    return (url.protocol === 'http:' || url.protocol === 'https:') && url.hostname !== '' ? address : null
  } catch {
    return null
  }
}

/** Whether the error is the provider's "no key" refusal, which the Settings button answers. */
export const needsGiphyKey = (error: string | null | undefined): boolean => error?.trim() === GIPHY_KEY_REQUIRED

/** The title the back end gives a result that has none. */
const UNTITLED = 'Untitled GIF'

/** A result's own title, or null when it has none (blank, or the back end's stand-in). */
export function ownTitle(item: Pick<ExternalGifItem, 'title'>): string | null {
  const title = item.title?.trim()
  return title && title !== UNTITLED ? item.title : null
}
