// GIPHY browsing, part of the library store: search or trending, GIFs or
// stickers, the results page by page, loading and error state, the shared
// key's rate limit, and importing a result into the library.
//
// Replies may arrive out of order (a slow reply to "ca" after the one to
// "cat"). Every request takes the next generation number and its reply is
// applied only while that number is still the latest, so the newest request
// always wins; a new first page thus also voids a load-more still under
// way, which would otherwise append the old query's page to the new
// results. Searches wait until typing has paused before they are sent.
import { type Ref, ref, shallowRef } from 'vue'
import { type AppSettings, type ExternalGifItem, type ExternalSearchResult, call, errorText, listen } from '@/api'
import { resultProperties } from '@/analytics'
import { type UiGifItem, toUiGifItem } from '@/library/records'
import { useExternalDownloads } from './externalDownloads'
import { reportFailure } from './services'

export type ExternalMode = 'none' | 'search' | 'trending'
export type ExternalContentType = 'gifs' | 'stickers'

export const GIPHY_PROVIDER = 'giphy'
export const EXTERNAL_PAGE_SIZE = 25
export const TRENDING_START_TOKENS = ['0', '25', '50', '75'] as const
export const IMPORT_HIGHLIGHT_MS = 1800
/** How long a search waits for typing to pause before it is sent. */
export const EXTERNAL_SEARCH_DEBOUNCE_MS = 300
/** The sidebar entry that flashes after an import. */
export const DOWNLOADED_VIEW_ID = 'external:downloaded'

const RATE_LIMIT = /Giphy API error \(429( Too Many Requests)?\)/i

/** Whether an error is GIPHY's answer that the key has reached its request limit. */
export function isGiphyRateLimitError(error: unknown): boolean {
  return RATE_LIMIT.test(errorText(error))
}

/**
 * The first trending page's start token: one of the first four pages of
 * 25, never the one this content type started at last time.
 */
export function pickTrendingStart(last: string | null, random: () => number): string {
  const others = TRENDING_START_TOKENS.filter((t) => t !== last)
  const pool: readonly string[] = others.length > 0 ? others : TRENDING_START_TOKENS
  const i = Math.min(pool.length - 1, Math.max(0, Math.floor(random() * pool.length)))
  return pool[i]
}

/**
 * The token of the page after this reply, or null when this was the last: the
 * provider gives a next offset even when it reaches or passes the total.
 */
export function nextPageToken(reply: Pick<ExternalSearchResult, 'total_count' | 'next_page_token'>): string | null {
  const token = reply.next_page_token ?? null
  if (token === null) return null
  const offset = /^\d+$/.test(token) ? Number(token) : NaN
  return reply.total_count != null && offset >= reply.total_count ? null : token
}

export interface ExternalBrowsingServices {
  track(event: string, properties?: Record<string, unknown>): void
  random(): number
}

export interface ExternalBrowsingDeps {
  appSettings: Ref<AppSettings>
  /** The store's write road for commands that change the stored library. */
  runLibraryCommand<T>(command: () => Promise<T>): Promise<T>
  /** Puts an imported item in the library: replaces the one with its id, else goes first. */
  takeImported(item: UiGifItem): void
  saveSnapshot(): Promise<void>
  services(): ExternalBrowsingServices
}

interface PageRequest {
  kind: 'search' | 'trending'
  query: string
  pageToken: string | null
  append: boolean
  contentType: ExternalContentType
  failure: { log: string; source: string; mode: ExternalMode }
}

export function useExternalBrowsing(deps: ExternalBrowsingDeps) {
  const externalMode = ref<ExternalMode>('none')
  const externalQuery = ref('')
  const externalContentType = ref<ExternalContentType>('gifs')
  const visibleExternalResults = shallowRef<ExternalGifItem[]>([])
  const externalNextPageToken = ref<string | null>(null)
  const externalLoading = ref(false)
  const externalError = ref<string | null>(null)
  const giphyDefaultKeyRateLimited = ref(false)
  const highlightedTag = ref<string | null>(null)

  const lastTrendingStart: Record<ExternalContentType, string | null> = { gifs: null, stickers: null }
  let highlightTimer: ReturnType<typeof setTimeout> | undefined
  /** The latest request's number; a reply to an older one is dropped. */
  let generation = 0
  /** A search waiting for typing to pause, and how to call it off. */
  let pendingSearch: { timer: ReturnType<typeof setTimeout>; resolve: (go: boolean) => void } | null = null
  /** What the shown results are, so the next page continues exactly them. */
  let shown: { kind: 'search' | 'trending'; query: string; contentType: ExternalContentType } | null = null
  /** The request whose failure is shown, for a retry. */
  let failed: PageRequest | null = null

  const downloads = useExternalDownloads<UiGifItem>({
    download: async (item) => {
      await call('download_external_gif', { item })
    },
    cancel: (item) => call('cancel_external_download', { item }),
    follow: (handler) => {
      listen('external_download_progress', handler).catch((error) => console.error('Failed to follow GIF downloads:', error))
    },
  })

  function userHasOwnKey(): boolean {
    const key = deps.appSettings.value.giphy_api_key
    return typeof key === 'string' && key.trim() !== ''
  }

  function callOffPendingSearch(): void {
    if (!pendingSearch) return
    const { timer, resolve } = pendingSearch
    pendingSearch = null
    clearTimeout(timer)
    resolve(false)
  }

  function quietPause(): Promise<boolean> {
    callOffPendingSearch()
    return new Promise((resolve) => {
      const timer = setTimeout(() => {
        pendingSearch = null
        resolve(true)
      }, EXTERNAL_SEARCH_DEBOUNCE_MS)
      pendingSearch = { timer, resolve }
    })
  }

  function startRequest(): number {
    externalError.value = null
    giphyDefaultKeyRateLimited.value = false
    externalLoading.value = true
    return ++generation
  }

  function fetchPage(req: PageRequest): Promise<ExternalSearchResult> {
    const { pageToken, contentType } = req
    return req.kind === 'search'
      ? call('search_external_provider', { provider: GIPHY_PROVIDER, query: req.query, limit: EXTERNAL_PAGE_SIZE, pageToken, contentType })
      : call('get_trending_gifs', { provider: GIPHY_PROVIDER, limit: EXTERNAL_PAGE_SIZE, pageToken, contentType })
  }

  /** Sends one page request; resolves true when its reply is the one now shown. */
  async function runPage(req: PageRequest, mine: number): Promise<boolean> {
    const { services } = deps
    try {
      const reply = await fetchPage(req)
      if (mine !== generation) return false
      const items = reply.items ?? []
      visibleExternalResults.value = req.append ? [...visibleExternalResults.value, ...items] : items
      externalNextPageToken.value = nextPageToken(reply)
      shown = { kind: req.kind, query: req.query, contentType: req.contentType }
      failed = null
      services().track('external_search_completed', {
        mode: req.kind,
        provider: GIPHY_PROVIDER,
        content_type: req.contentType,
        query_length: req.kind === 'search' ? req.query.trim().length : undefined,
        ...resultProperties(items.length),
        appended: req.append,
        next_page_available: externalNextPageToken.value !== null,
      })
      return true
    } catch (error) {
      if (mine !== generation) {
        console.warn('A superseded GIPHY request failed:', error)
        return false
      }
      externalError.value = errorText(error)
      failed = req
      if (isGiphyRateLimitError(error) && !userHasOwnKey()) giphyDefaultKeyRateLimited.value = true
      reportFailure(req.failure.source, error, req.failure.log, { mode: req.failure.mode, content_type: req.contentType })
      return false
    } finally {
      if (mine === generation) externalLoading.value = false
    }
  }

  function setExternalContentType(type: ExternalContentType): void {
    if (type === 'gifs' || type === 'stickers') externalContentType.value = type
  }

  /**
   * The first page of a search for `query` (sent as typed). It is sent once
   * no other search has been asked for during the pause; `immediate` sends
   * it at once. Resolves true when its results are the ones shown.
   */
  async function searchExternal(query: string, options: { immediate?: boolean } = {}): Promise<boolean> {
    externalMode.value = 'search'
    externalQuery.value = query
    callOffPendingSearch()
    const mine = startRequest()
    if (!options.immediate && !(await quietPause())) return false
    if (mine !== generation) return false
    return runPage(
      {
        kind: 'search',
        query,
        pageToken: null,
        append: false,
        contentType: externalContentType.value,
        failure: { log: 'Failed external search:', source: 'store_search_external', mode: 'search' },
      },
      mine,
    )
  }

  /** The first page of trending items, from a start other than last time's. */
  async function loadExternalTrending(): Promise<boolean> {
    externalMode.value = 'trending'
    callOffPendingSearch()
    const mine = startRequest()
    const contentType = externalContentType.value
    const start = pickTrendingStart(lastTrendingStart[contentType], () => deps.services().random())
    lastTrendingStart[contentType] = start
    return runPage(
      {
        kind: 'trending',
        query: '',
        pageToken: start === '0' ? null : start,
        append: false,
        contentType,
        failure: { log: 'Failed external trending load:', source: 'store_load_external_trending', mode: 'trending' },
      },
      mine,
    )
  }

  /** The next page of what is shown; nothing while a request runs or when there is no next page. */
  async function loadMoreExternal(_provider?: string): Promise<boolean> {
    const token = externalNextPageToken.value
    if (externalLoading.value || !token) return false
    const what = shown ?? {
      kind: externalMode.value === 'search' ? ('search' as const) : ('trending' as const),
      query: externalQuery.value,
      contentType: externalContentType.value,
    }
    const mine = startRequest()
    return runPage(
      {
        kind: what.kind,
        query: what.query,
        pageToken: token,
        append: true,
        contentType: what.contentType,
        failure: { log: 'Failed to load more external results:', source: 'store_load_more_external', mode: externalMode.value },
      },
      mine,
    )
  }

  /** The request whose failure is shown, once more; false when none failed. */
  async function retryExternal(): Promise<boolean> {
    const req = failed
    if (!req) return false
    callOffPendingSearch()
    const mine = startRequest()
    return runPage(req, mine)
  }

  function flashHighlight(id: string): void {
    if (highlightTimer !== undefined) clearTimeout(highlightTimer)
    highlightedTag.value = id
    highlightTimer = setTimeout(() => {
      highlightTimer = undefined
      highlightedTag.value = null
    }, IMPORT_HIGHLIGHT_MS)
  }

  /**
   * Downloads a result into the library and returns the new library item;
   * while the result's download is queued or runs, its promise again (one
   * download per result at a time). Failures of the import reach the
   * caller, which shows them; a cancelled one rejects with
   * `DownloadCancelled`.
   */
  function importExternal(item: ExternalGifItem, copyAfterImport = false): Promise<UiGifItem> {
    const contentType = externalContentType.value
    return downloads.start(item, () => takeDownloaded(item, copyAfterImport, contentType))
  }

  async function takeDownloaded(item: ExternalGifItem, copyAfterImport: boolean, contentType: ExternalContentType): Promise<UiGifItem> {
    const reply = await deps.runLibraryCommand(() =>
      call('import_external_gif', { item, copyAfterImport, contentType, downloaded: true }),
    )
    const imported = toUiGifItem(reply)
    deps.takeImported(imported)
    try {
      await deps.saveSnapshot()
    } catch {
      // The item is in the stored library already (the import saved it); the
      // failed save of the rest has been logged and reported by the save.
    }
    flashHighlight(DOWNLOADED_VIEW_ID)
    deps.services().track('external_gif_imported', {
      provider: item.provider,
      content_type: contentType,
      copy_after_import: copyAfterImport,
      tag_count: imported.tags.length,
    })
    return imported
  }

  return {
    externalMode,
    externalQuery,
    externalContentType,
    visibleExternalResults,
    externalNextPageToken,
    externalLoading,
    externalError,
    giphyDefaultKeyRateLimited,
    highlightedTag,
    setExternalContentType,
    searchExternal,
    loadExternalTrending,
    loadMoreExternal,
    retryExternal,
    importExternal,
    /** Each result's download, by its key ("<provider>:<external id>"). */
    externalDownloads: downloads.states,
    cancelExternalDownload: downloads.cancel,
    isExternalDownloadRunning: downloads.isRunning,
  }
}
