// What the GIPHY results grid shows, apart from the component: which of its
// states wins, a failure in the user's words, how many masonry columns the
// window allows, which image a card shows, what a card says of its
// download, and which address its link button may open.
import { type ExternalGifItem, errorText } from '@/api'
import { formatterFor } from '@/lib/format'
import type { ExternalDownloadState } from '@/stores/externalDownloads'
import { UNTITLED_TITLE } from '@/components/library/grid/gridModel'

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

/** A catalog text and its arguments. */
export interface Said {
  key: string
  args?: Record<string, string>
}

/**
 * A failed page of results in the user's words: the back end's texts name a
 * kind of failure and an address, which tell a user nothing to do.
 */
export function listFailure(error: unknown): Said {
  const text = errorText(error)
  const refused = /^Giphy API error \((\d{3}[^)]*)\)/.exec(text)
  if (refused) return { key: 'library.external.grid.errors.refused', args: { status: refused[1] } }
  if (text.startsWith('GIPHY require API Key')) return { key: 'library.external.grid.errors.noKey' }
  if (text.startsWith('error sending request')) return { key: 'library.external.grid.errors.unreachable' }
  if (text.startsWith('error decoding response body')) return { key: 'library.external.grid.errors.incomplete' }
  return { key: 'library.external.grid.errors.failed' }
}

export interface CardDownloadView {
  kind: ExternalDownloadState['kind']
  icon: string
  said: Said
  /** How much has come, from 0 to 1, when the answer stated its length. */
  fraction: number | null
  cancellable: boolean
  retry: boolean
}

const DOWNLOAD = 'library.external.download'

function percentText(fraction: number, locale: string): string {
  const options: Intl.NumberFormatOptions = { style: 'percent', maximumFractionDigits: 0 }
  try {
    return new Intl.NumberFormat(locale, options).format(fraction)
  } catch {
    return new Intl.NumberFormat(undefined, options).format(fraction)
  }
}

/** What a card says of its download: none while it has none. */
export function cardDownloadView(state: ExternalDownloadState | undefined, locale: string): CardDownloadView | null {
  if (!state) return null
  switch (state.kind) {
    case 'queued':
      return { kind: 'queued', icon: 'schedule', said: { key: `${DOWNLOAD}.queued` }, fraction: null, cancellable: true, retry: false }
    case 'downloading': {
      const fraction = state.total && state.total > 0 ? Math.min(1, state.received / state.total) : null
      const said: Said =
        fraction !== null
          ? { key: `${DOWNLOAD}.downloadingPercent`, args: { percent: percentText(fraction, locale) } }
          : state.received > 0
            ? { key: `${DOWNLOAD}.downloadingSize`, args: { received: formatterFor(locale).size(state.received) } }
            : { key: `${DOWNLOAD}.downloading` }
      return { kind: 'downloading', icon: 'download', said, fraction, cancellable: true, retry: false }
    }
    case 'done':
      return { kind: 'done', icon: 'check_circle', said: { key: `${DOWNLOAD}.done` }, fraction: null, cancellable: false, retry: false }
    case 'cancelled':
      return { kind: 'cancelled', icon: 'close', said: { key: `${DOWNLOAD}.cancelled` }, fraction: null, cancellable: false, retry: false }
    case 'failed':
      return {
        kind: 'failed',
        icon: 'error',
        said: { key: `${DOWNLOAD}.errors.${state.failure}`, args: { status: state.status ?? '' } },
        fraction: null,
        cancellable: false,
        retry: true,
      }
  }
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
/** A failure that a GIPHY key of the user's own ends: the grid offers the way to Settings with it. */
export const needsGiphyKey = (error: unknown): boolean => listFailure(error).key === 'library.external.grid.errors.noKey'

/** A result's own title, or null when it has none (blank, or the back end's stand-in). */
export function ownTitle(item: Pick<ExternalGifItem, 'title'>): string | null {
  const title = item.title?.trim()
  return title && title !== UNTITLED_TITLE ? item.title : null
}
