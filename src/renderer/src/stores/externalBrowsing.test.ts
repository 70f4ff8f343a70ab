import { type Mock, afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import type { ExternalGifItem, ExternalSearchResult, GifLibrarySnapshot } from '@/api'
import { externalItem as external, externalPage as page, seededRandom as seeded } from '@/testing/externalRecords'
import { type FakeBackend, deferred, fakeBackend, gifRecord, settingsRecord, settle, snapshotRecord, uuidOf } from '@/testing/fakeBackend'
import { EXTERNAL_SEARCH_DEBOUNCE_MS, IMPORT_HIGHLIGHT_MS, isGiphyRateLimitError, nextPageToken, pickTrendingStart } from './externalBrowsing'
import { type GifStoreServices, configureGifStoreServices, useGifStore } from './gif'

const RATE_LIMITED = 'Giphy API error (429 Too Many Requests): {"meta":{"msg":"API rate limit exceeded"}}'

function library(key: string | null): GifLibrarySnapshot {
  return snapshotRecord({ gifs: [gifRecord(1)], settings: settingsRecord({ giphy_api_key: key }) })
}

let be: FakeBackend
let report: Mock<GifStoreServices['report']>
let track: Mock<GifStoreServices['track']>
let random: () => number

beforeEach(() => {
  setActivePinia(createPinia())
  report = vi.fn()
  track = vi.fn()
  random = seeded(20)
  configureGifStoreServices({ report, track, notify: () => 1, dismiss: () => {}, random: () => random() })
  vi.spyOn(console, 'error').mockImplementation(() => {})
  vi.spyOn(console, 'warn').mockImplementation(() => {})
})

afterEach(() => {
  be?.restore()
  configureGifStoreServices()
  vi.useRealTimers()
  vi.restoreAllMocks()
})

async function loadedStore(key: string | null = null) {
  be = fakeBackend({
    load_snapshot: () => library(key),
    save_snapshot: () => null,
    get_external_provider_status: () => [],
    search_external_provider: (a) => page(['s1', 's2'], '25', String(a.query)),
    get_trending_gifs: () => page(['t1', 't2'], '25', 'trending'),
    download_external_gif: () => null,
    cancel_external_download: () => true,
  })
  const store = useGifStore()
  await store.loadSnapshot()
  be.calls.length = 0
  return store
}

const shownIds = (store: ReturnType<typeof useGifStore>) => store.visibleExternalResults.map((g) => g.external_id)

describe('isGiphyRateLimitError', () => {
  it.each([
    [RATE_LIMITED, true],
    ['Giphy API error (429): ', true],
    ['GIPHY API ERROR (429 TOO MANY REQUESTS): x', true],
    [new Error('Giphy API error (429 Too Many Requests): x'), true],
    [{ message: 'Giphy API error (429)' }, true],
    ['Giphy API error (403 Forbidden): {"message":"Invalid authentication credentials"}', false],
    ['Giphy API error (4290): x', false],
    ['Giphy API error (429 Too Many): x', false],
    ['HTTP 429 Too Many Requests', false],
    ['GIPHY rejected this API key', false],
    [null, false],
  ])('%j → %s', (error, expected) => {
    expect(isGiphyRateLimitError(error)).toBe(expected)
  })
})

describe('first pages', () => {
  it('a search sends the text as typed, shows the page and records it', async () => {
    const store = await loadedStore()
    await store.searchExternal('  cats ', { immediate: true })
    expect(be.callsOf('search_external_provider').map((c) => c.args)).toEqual([
      { provider: 'giphy', query: '  cats ', limit: 25, pageToken: null, contentType: 'gifs' },
    ])
    expect(store.externalMode).toBe('search')
    expect(store.externalQuery).toBe('  cats ')
    expect(shownIds(store)).toEqual(['s1', 's2'])
    expect(store.externalNextPageToken).toBe('25')
    expect(store.externalLoading).toBe(false)
    expect(track).toHaveBeenCalledWith('external_search_completed', {
      mode: 'search',
      provider: 'giphy',
      content_type: 'gifs',
      query_length: 4,
      result_count: 2,
      result_count_bucket: '2_5',
      zero_results: false,
      appended: false,
      next_page_available: true,
    })
  })

  it('a page with no items and no next token shows nothing and offers no more', async () => {
    const store = await loadedStore()
    be.on('get_trending_gifs', () => ({ items: [], query: 'trending', provider: 'giphy', total_count: 0, next_page_token: null }))
    store.setExternalContentType('stickers')
    await store.loadExternalTrending()
    expect(be.callsOf('get_trending_gifs')[0].args.contentType).toBe('stickers')
    expect(shownIds(store)).toEqual([])
    expect(store.externalNextPageToken).toBeNull()
    expect(track.mock.calls.at(-1)![1]).toMatchObject({ mode: 'trending', query_length: undefined, zero_results: true })
  })

  // Failures by action: where they are reported and with what.
  const FAILURES = [
    ['searchExternal', 'store_search_external', 'search', 'Failed external search:'],
    ['loadExternalTrending', 'store_load_external_trending', 'trending', 'Failed external trending load:'],
    ['loadMoreExternal', 'store_load_more_external', 'trending', 'Failed to load more external results:'],
  ] as const

  it.each(FAILURES)('%s: a failure keeps the results, shows its text and reports %s', async (action, source, mode, log) => {
    const store = await loadedStore()
    await store.loadExternalTrending()
    const fail = () => Promise.reject(RATE_LIMITED)
    be.on('search_external_provider', fail)
    be.on('get_trending_gifs', fail)
    if (action === 'searchExternal') await store.searchExternal('dogs', { immediate: true })
    else await store[action]()
    expect(shownIds(store)).toEqual(['t1', 't2'])
    expect(store.externalError).toBe(RATE_LIMITED)
    expect(store.externalLoading).toBe(false)
    expect(report).toHaveBeenCalledWith(source, RATE_LIMITED, { mode, content_type: 'gifs' })
    expect(console.error).toHaveBeenCalledWith(log, RATE_LIMITED)
  })

  it.each(FAILURES)('%s: a retry sends the failed request again and shows its page', async (action) => {
    const store = await loadedStore()
    expect(await store.retryExternal()).toBe(false) // nothing failed
    await store.loadExternalTrending()
    const ok = { search: be.callsOf('search_external_provider').length, trending: be.callsOf('get_trending_gifs').length }
    const fail = () => Promise.reject('Failed to search external provider: error sending request for url (https://api.giphy.com/v1/gifs/search)')
    be.on('search_external_provider', fail)
    be.on('get_trending_gifs', fail)
    if (action === 'searchExternal') await store.searchExternal('dogs', { immediate: true })
    else await store[action]()
    const name = action === 'searchExternal' ? 'search_external_provider' : 'get_trending_gifs'
    const sent = be.callsOf(name).at(-1)!.args
    be.on('search_external_provider', (a) => page(['r1'], '50', String(a.query)))
    be.on('get_trending_gifs', () => page(['r1'], '50', 'trending'))
    expect(await store.retryExternal()).toBe(true)
    expect(be.callsOf(name).at(-1)!.args).toEqual(sent)
    expect(be.callsOf(name)).toHaveLength((action === 'searchExternal' ? ok.search : ok.trending) + 2)
    expect(store.externalError).toBeNull()
    expect(shownIds(store)).toEqual(action === 'loadMoreExternal' ? ['t1', 't2', 'r1'] : ['r1'])
    expect(await store.retryExternal()).toBe(false) // it answered
  })

  it.each([
    [RATE_LIMITED, null, true],
    ['Giphy API error (429): ', '   ', true],
    [RATE_LIMITED, 'my-own-key', false],
    ['Giphy API error (403 Forbidden): no', null, false],
    ['error sending request', null, false],
  ])('%j with the user key %j: rate-limit prompt %s', async (error, key, expected) => {
    const store = await loadedStore(key)
    be.on('search_external_provider', () => Promise.reject(error))
    await store.searchExternal('cats', { immediate: true })
    expect(store.giphyDefaultKeyRateLimited).toBe(expected)
    expect(store.externalError).toBe(error)
    // The next request starts with the prompt cleared.
    be.on('search_external_provider', () => page(['ok'], null))
    await store.searchExternal('cats', { immediate: true })
    expect(store.giphyDefaultKeyRateLimited).toBe(false)
    expect(store.externalError).toBeNull()
  })
})

describe('trending start', () => {
  it.each([
    [null, 0, '0'],
    [null, 0.999, '75'],
    ['0', 0, '25'],
    ['75', 0.999, '50'],
    ['25', 0.5, '50'],
    ['junk', 0.3, '25'],
  ])('after %j, a draw of %s starts at %s', (last, draw, expected) => {
    expect(pickTrendingStart(last, () => draw)).toBe(expected)
  })

  it('opening trending again never starts where the last opening of that content type started', async () => {
    const store = await loadedStore()
    const starts: Record<string, (string | null)[]> = { gifs: [], stickers: [] }
    for (let i = 0; i < 120; i++) {
      const type = random() < 0.5 ? 'gifs' : 'stickers'
      store.setExternalContentType(type)
      await store.loadExternalTrending()
      starts[type].push(be.callsOf('get_trending_gifs').at(-1)!.args.pageToken as string | null)
    }
    for (const list of Object.values(starts)) {
      expect(list.length).toBeGreaterThan(20)
      for (let i = 1; i < list.length; i++) expect(list[i]).not.toBe(list[i - 1])
      // The first page of 25 is sent as no token at all.
      expect(new Set(list)).toEqual(new Set([null, '25', '50', '75']))
    }
  })
})

describe('load more', () => {
  it.each([
    // total, next token → the next page's token
    [1000, '25', '25'],
    [50, '50', null], // the next offset reaches the total: this was the last page
    [30, '55', null],
    [0, '0', null], // nothing found
    [null, '25', '25'], // without a total, the token alone decides
    [1000, null, null],
    [10, 'abc', 'abc'], // a token that is no offset is passed back as it came
  ])('a total of %s with next token %s: %s', (total, token, expected) => {
    expect(nextPageToken({ total_count: total, next_page_token: token })).toBe(expected)
  })

  it('the last page offers no more: a click after it fetches nothing', async () => {
    const store = await loadedStore()
    be.on('search_external_provider', (a) =>
      a.pageToken ? { ...page(['c26', 'c27'], '27'), total_count: 27 } : { ...page(['c1'], '25'), total_count: 27 },
    )
    await store.searchExternal('cats', { immediate: true })
    expect(store.externalNextPageToken).toBe('25')
    expect(await store.loadMoreExternal()).toBe(true)
    expect(store.externalNextPageToken).toBeNull()
    be.calls.length = 0
    await store.loadMoreExternal()
    expect(be.calls).toEqual([])
  })

  it('does nothing without a next page or while a request runs', async () => {
    const store = await loadedStore()
    await store.loadMoreExternal()
    expect(be.calls).toEqual([])
    be.on('get_trending_gifs', () => page(['t1'], null))
    await store.loadExternalTrending()
    be.calls.length = 0
    await store.loadMoreExternal('giphy')
    expect(be.calls).toEqual([])

    be.on('get_trending_gifs', () => page(['t1'], '25'))
    await store.loadExternalTrending()
    const slow = deferred<ExternalSearchResult>()
    be.on('get_trending_gifs', () => slow.promise)
    be.calls.length = 0
    const first = store.loadMoreExternal()
    const second = store.loadMoreExternal()
    slow.resolve(page(['t2'], '50'))
    expect(await Promise.all([first, second])).toEqual([true, false])
    expect(be.calls.map((c) => c.args.pageToken)).toEqual(['25'])
    expect(shownIds(store)).toEqual(['t1', 't2'])
    expect(store.externalNextPageToken).toBe('50')
  })

  it('continues the results shown, not a query typed or a content type chosen since', async () => {
    const store = await loadedStore()
    await store.searchExternal('cats', { immediate: true })
    store.externalQuery = 'dogs'
    store.setExternalContentType('stickers')
    be.on('search_external_provider', (a) => page([`more-${String(a.query)}`], null))
    await store.loadMoreExternal()
    expect(be.callsOf('search_external_provider').at(-1)!.args).toEqual({
      provider: 'giphy',
      query: 'cats',
      limit: 25,
      pageToken: '25',
      contentType: 'gifs',
    })
    expect(shownIds(store)).toEqual(['s1', 's2', 'more-cats'])
    expect(track.mock.calls.at(-1)![1]).toMatchObject({ appended: true, next_page_available: false, result_count: 1 })
  })
})

describe('replies out of order', () => {
  it('reply 2 before reply 1: the results of 2 stay, and the late reply 1 changes nothing', async () => {
    const store = await loadedStore()
    const replies = [deferred<ExternalSearchResult>(), deferred<ExternalSearchResult>()]
    let n = 0
    be.on('search_external_provider', () => replies[n++].promise)
    const one = store.searchExternal('ca', { immediate: true })
    const two = store.searchExternal('cat', { immediate: true })
    replies[1].resolve(page(['cat1', 'cat2'], '25', 'cat'))
    await expect(two).resolves.toBe(true)
    expect(store.externalLoading).toBe(false)
    replies[0].resolve(page(['ca1'], '99', 'ca'))
    await expect(one).resolves.toBe(false)
    expect(shownIds(store)).toEqual(['cat1', 'cat2'])
    expect(store.externalNextPageToken).toBe('25')
    expect(track.mock.calls.filter((c) => c[0] === 'external_search_completed')).toHaveLength(1)
  })

  it('a superseded request that fails shows no error, and one still running keeps the loading state', async () => {
    const store = await loadedStore()
    const old = deferred<ExternalSearchResult>()
    const current = deferred<ExternalSearchResult>()
    const queue = [old, current]
    be.on('search_external_provider', () => queue.shift()!.promise)
    const one = store.searchExternal('ca', { immediate: true })
    const two = store.searchExternal('cat', { immediate: true })
    old.reject(RATE_LIMITED)
    await one
    expect(store.externalError).toBeNull()
    expect(store.giphyDefaultKeyRateLimited).toBe(false)
    expect(store.externalLoading).toBe(true)
    expect(report).not.toHaveBeenCalled()
    current.resolve(page(['cat1'], null))
    await two
    expect(store.externalLoading).toBe(false)
  })

  it('a new first page voids a pending load-more of the old results', async () => {
    const store = await loadedStore()
    await store.searchExternal('cats', { immediate: true })
    const more = deferred<ExternalSearchResult>()
    be.on('search_external_provider', () => more.promise)
    const loadMore = store.loadMoreExternal()
    be.on('get_trending_gifs', () => page(['t1'], '25'))
    await store.loadExternalTrending()
    more.resolve(page(['cats-page-2'], '50'))
    await expect(loadMore).resolves.toBe(false)
    expect(shownIds(store)).toEqual(['t1'])
    expect(store.externalNextPageToken).toBe('25')
  })
})

describe('search pause', () => {
  it('keystrokes in quick succession send one search, for the last text, once typing pauses', async () => {
    vi.useFakeTimers()
    const store = await loadedStore()
    const calls = ['c', 'ca', 'cat'].map((text) => {
      const p = store.searchExternal(text)
      vi.advanceTimersByTime(EXTERNAL_SEARCH_DEBOUNCE_MS - 100)
      return p
    })
    expect(store.externalQuery).toBe('cat')
    expect(store.externalLoading).toBe(true)
    expect(be.callsOf('search_external_provider')).toEqual([])
    // A load-more meanwhile would continue the old results: not while loading.
    await store.loadMoreExternal()
    expect(be.calls).toEqual([])
    await vi.advanceTimersByTimeAsync(100)
    expect(be.callsOf('search_external_provider').map((c) => c.args.query)).toEqual(['cat'])
    expect(await Promise.all(calls)).toEqual([false, false, true])
    expect(store.externalLoading).toBe(false)
  })

  it('opening trending during the pause calls the search off', async () => {
    vi.useFakeTimers()
    const store = await loadedStore()
    const search = store.searchExternal('cat')
    await store.loadExternalTrending()
    await vi.advanceTimersByTimeAsync(EXTERNAL_SEARCH_DEBOUNCE_MS * 2)
    await expect(search).resolves.toBe(false)
    expect(be.names()).toEqual(['get_trending_gifs'])
    expect(store.externalMode).toBe('trending')
  })
})

describe('import', () => {
  it('puts each import first, replaces an item it already has, saves, flashes Downloaded and records it', async () => {
    vi.useFakeTimers()
    const store = await loadedStore()
    let n = 30
    be.on('import_external_gif', (a) =>
      gifRecord(n++, { file_path: `/data/imports/giphy_${(a.item as ExternalGifItem).external_id}.gif`, tags: ['downloaded', 'funny', 'cat'], is_sticker: a.contentType === 'stickers' }),
    )
    store.setExternalContentType('stickers')
    const first = await store.importExternal(external('abc'))
    // Downloaded first, outside the library's writes, then taken in.
    expect(be.names()).toEqual(['download_external_gif', 'import_external_gif', 'save_snapshot'])
    expect(be.callsOf('download_external_gif')[0].args).toEqual({ item: external('abc') })
    expect(be.callsOf('import_external_gif')[0].args).toEqual({ item: external('abc'), copyAfterImport: false, contentType: 'stickers', downloaded: true })
    expect(store.externalDownloads.get('giphy:abc')).toEqual({ kind: 'done' })
    expect(first).toMatchObject({ id: uuidOf(30), isSticker: true })
    expect(store.highlightedTag).toBe('external:downloaded')
    await vi.advanceTimersByTimeAsync(IMPORT_HIGHLIGHT_MS - 500)
    // The same item again: the back end makes a second item; the flash starts over.
    await store.importExternal(external('abc'))
    expect(store.gifs.map((g) => g.id)).toEqual([uuidOf(31), uuidOf(30), uuidOf(1)])
    await vi.advanceTimersByTimeAsync(IMPORT_HIGHLIGHT_MS - 1)
    expect(store.highlightedTag).toBe('external:downloaded')
    await vi.advanceTimersByTimeAsync(1)
    expect(store.highlightedTag).toBeNull()

    be.on('import_external_gif', () => gifRecord(1, { title: 'replaced', tags: ['downloaded'] }))
    await store.importExternal(external('zzz'))
    expect(store.gifs.map((g) => [g.id, g.title])).toEqual([
      [uuidOf(31), 'clip31'],
      [uuidOf(30), 'clip30'],
      [uuidOf(1), 'replaced'],
    ])
    const saved = be.callsOf('save_snapshot').map((c) => (c.args.snapshot as GifLibrarySnapshot).gifs.map((g) => g.id))
    expect(saved.at(-1)).toEqual([uuidOf(31), uuidOf(30), uuidOf(1)])
    expect(track).toHaveBeenCalledWith('external_gif_imported', { provider: 'giphy', content_type: 'stickers', copy_after_import: false, tag_count: 3 })
  })

  it('a failed import reaches the caller unreported and changes nothing', async () => {
    const store = await loadedStore()
    be.on('download_external_gif', () => Promise.reject('Failed to download external GIF: HTTP 404 Not Found'))
    await expect(store.importExternal(external('gone'))).rejects.toBe('Failed to download external GIF: HTTP 404 Not Found')
    expect(store.externalDownloads.get('giphy:gone')).toEqual({ kind: 'failed', failure: 'refused', status: '404 Not Found' })
    be.on('download_external_gif', () => null)
    be.on('import_external_gif', () => Promise.reject('No space left on device'))
    await expect(store.importExternal(external('full'))).rejects.toBe('No space left on device')
    expect(store.externalDownloads.get('giphy:full')).toEqual({ kind: 'failed', failure: 'notSaved', status: null })
    expect(report).not.toHaveBeenCalled()
    expect(store.gifs.map((g) => g.id)).toEqual([uuidOf(1)])
    expect(store.highlightedTag).toBeNull()
    expect(be.callsOf('save_snapshot')).toEqual([])
  })

  it('a library that could not be loaded takes no import', async () => {
    be = fakeBackend({ load_snapshot: () => Promise.reject('Permission denied'), get_external_provider_status: () => [], download_external_gif: () => null })
    const store = useGifStore()
    await store.loadSnapshot()
    await expect(store.importExternal(external('x'))).rejects.toMatch(/not saved/)
    expect(be.callsOf('import_external_gif')).toEqual([])
    await settle()
  })
})

describe('downloads', () => {
  it('two quick Downloads of one result make one download and one item', async () => {
    const store = await loadedStore()
    const held = deferred<null>()
    be.on('download_external_gif', () => held.promise)
    be.on('import_external_gif', () => gifRecord(30, { tags: ['downloaded'] }))
    const first = store.importExternal(external('twice'))
    const second = store.importExternal(external('twice'))
    expect(store.isExternalDownloadRunning(external('twice'))).toBe(true)
    held.resolve(null)
    const [a, b] = await Promise.all([first, second])
    expect(b).toBe(a)
    expect(be.callsOf('download_external_gif')).toHaveLength(1)
    expect(be.callsOf('import_external_gif')).toHaveLength(1)
    expect(store.gifs).toHaveLength(2)
  })

  it('shows the back end\'s progress and stops a download on cancel, with no item and no save', async () => {
    const store = await loadedStore()
    const held = new Map<string, ReturnType<typeof deferred<null>>>()
    be.on('download_external_gif', (a) => {
      const d = deferred<null>()
      held.set((a.item as ExternalGifItem).external_id, d)
      return d.promise
    })
    be.on('cancel_external_download', (a) => {
      held.get((a.item as ExternalGifItem).external_id)?.reject('Failed to download external GIF: cancelled')
      return true
    })
    const ids = ['a', 'b', 'c', 'd']
    const done = ids.map((id) => store.importExternal(external(id)))
    await settle()
    expect(be.callsOf('download_external_gif').map((c) => (c.args.item as ExternalGifItem).external_id)).toEqual(['a', 'b', 'c'])
    be.emit('external_download_progress', { key: 'giphy:b', received: 40, total: 100 })
    expect(store.externalDownloads.get('giphy:b')).toEqual({ kind: 'downloading', received: 40, total: 100 })
    expect(store.externalDownloads.get('giphy:d')).toEqual({ kind: 'queued' })
    store.cancelExternalDownload(external('b'))
    await expect(done[1]).rejects.toMatchObject({ name: 'DownloadCancelled' })
    expect(store.externalDownloads.get('giphy:b')).toEqual({ kind: 'cancelled' })
    await settle()
    expect(be.callsOf('download_external_gif')).toHaveLength(4) // d took b's place
    for (const id of ['a', 'c', 'd']) store.cancelExternalDownload(external(id))
    await Promise.allSettled(done)
    expect([...store.externalDownloads.values()].map((d) => d.kind)).toEqual(['cancelled', 'cancelled', 'cancelled', 'cancelled'])
    expect(be.callsOf('import_external_gif')).toEqual([])
    expect(be.callsOf('save_snapshot')).toEqual([])
    expect(store.gifs.map((g) => g.id)).toEqual([uuidOf(1)])
    expect(report).not.toHaveBeenCalled()
  })
})
