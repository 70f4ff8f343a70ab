// The page's GIPHY download queue: one download per result, a few side by
// side, each card's state, cancels, and failures in the user's words.
import { describe, expect, it, vi } from 'vitest'
import type { DownloadProgress, ExternalGifItem } from '@/api'
import { externalItem } from '@/testing/externalRecords'
import { deferred, settle } from '@/testing/fakeBackend'
import { DOWNLOADS_AT_ONCE, DownloadCancelled, OUTCOME_SHOWN_MS, downloadFailure, downloadKey, useExternalDownloads } from './externalDownloads'

/** A queue whose back end holds every download until the test settles it. */
function queue() {
  const held = new Map<string, ReturnType<typeof deferred<void>>>()
  const started: string[] = []
  const cancelled: string[] = []
  let progress: (p: DownloadProgress) => void = () => {}
  const q = useExternalDownloads<string>({
    download: (item) => {
      started.push(item.external_id)
      const d = deferred<void>()
      held.set(item.external_id, d)
      return d.promise
    },
    cancel: async (item) => {
      cancelled.push(item.external_id)
      return true
    },
    follow: (handler) => {
      progress = handler
    },
  })
  const kinds = () => Object.fromEntries([...q.states.value].map(([k, s]) => [k, s.kind]))
  return { q, held, started, cancelled, kinds, progress: (p: DownloadProgress) => progress(p) }
}

const item = (id: string): ExternalGifItem => externalItem(id)
const take = (id: string) => vi.fn(async () => `imported ${id}`)

describe('the download queue', () => {
  it('runs one download per result: a second start while it runs is the same promise', async () => {
    const { q, held, started } = queue()
    const importA = take('a')
    const first = q.start(item('a'), importA)
    const second = q.start(item('a'), take('again'))
    expect(second).toBe(first)
    expect(started).toEqual(['a'])
    expect(q.isRunning(item('a'))).toBe(true)
    held.get('a')!.resolve()
    await expect(first).resolves.toBe('imported a')
    expect(importA).toHaveBeenCalledTimes(1)
    expect(q.states.value.get('giphy:a')).toEqual({ kind: 'done' })
    expect(q.isRunning(item('a'))).toBe(false)
    // Done, the result may be downloaded again.
    void q.start(item('a'), take('a'))
    expect(started).toEqual(['a', 'a'])
  })

  it(`runs ${DOWNLOADS_AT_ONCE} side by side; the others wait their turn`, async () => {
    const { q, held, started, kinds } = queue()
    const ids = ['a', 'b', 'c', 'd', 'e']
    const done = ids.map((id) => q.start(item(id), take(id)))
    // Followed from the start: a rejection left unfollowed over a turn is an error of its own.
    const settled = Promise.allSettled(done)
    expect(started).toEqual(['a', 'b', 'c'])
    expect(kinds()).toEqual({ 'giphy:a': 'downloading', 'giphy:b': 'downloading', 'giphy:c': 'downloading', 'giphy:d': 'queued', 'giphy:e': 'queued' })
    held.get('b')!.resolve()
    await settle()
    expect(started).toEqual(['a', 'b', 'c', 'd'])
    held.get('a')!.reject('Failed to download external GIF: HTTP 404 Not Found')
    await settle()
    expect(started).toEqual(['a', 'b', 'c', 'd', 'e'])
    for (const id of ['c', 'd', 'e']) held.get(id)!.resolve()
    const outcomes = await settled
    expect(outcomes.map((o) => o.status)).toEqual(['rejected', 'fulfilled', 'fulfilled', 'fulfilled', 'fulfilled'])
    expect(kinds()).toEqual({ 'giphy:a': 'failed', 'giphy:b': 'done', 'giphy:c': 'done', 'giphy:d': 'done', 'giphy:e': 'done' })
    expect(q.states.value.get('giphy:a')).toEqual({ kind: 'failed', failure: 'refused', status: '404 Not Found' })
  })

  it('shows the progress the back end tells of a running download only', async () => {
    const { q, held, progress } = queue()
    for (const id of ['a', 'b', 'c', 'd']) void q.start(item(id), take(id))
    progress({ key: 'giphy:a', received: 500, total: 2000 })
    progress({ key: 'giphy:b', received: 10, total: null })
    progress({ key: 'giphy:d', received: 1, total: 2 }) // still queued
    progress({ key: 'giphy:zz', received: 1, total: 2 }) // nobody's
    expect(Object.fromEntries(q.states.value)).toEqual({
      'giphy:a': { kind: 'downloading', received: 500, total: 2000 },
      'giphy:b': { kind: 'downloading', received: 10, total: null },
      'giphy:c': { kind: 'downloading', received: 0, total: null },
      'giphy:d': { kind: 'queued' },
    })
    held.get('a')!.resolve()
    await settle()
    progress({ key: 'giphy:a', received: 2000, total: 2000 }) // late
    expect(q.states.value.get('giphy:a')).toEqual({ kind: 'done' })
  })

  it('a cancel drops a queued download and asks the back end to stop a running one; no failure is told', async () => {
    const { q, held, started, cancelled, kinds } = queue()
    const ids = ['a', 'b', 'c', 'd']
    const imports = ids.map((id) => take(id))
    const done = ids.map((id, i) => q.start(item(id), imports[i]))
    q.cancel(item('d'))
    await expect(done[3]).rejects.toBeInstanceOf(DownloadCancelled)
    expect(cancelled).toEqual([]) // never sent
    q.cancel(item('a'))
    q.cancel(item('a')) // once is enough
    expect(cancelled).toEqual(['a'])
    held.get('a')!.reject('Failed to download external GIF: cancelled')
    await expect(done[0]).rejects.toBeInstanceOf(DownloadCancelled)
    // The freed place goes to no one: nothing waits.
    expect(started).toEqual(['a', 'b', 'c'])
    // A cancel that came as the download finished: its bytes are dropped, nothing is imported.
    q.cancel(item('b'))
    held.get('b')!.resolve()
    await expect(done[1]).rejects.toBeInstanceOf(DownloadCancelled)
    expect(cancelled).toEqual(['a', 'b', 'b'])
    held.get('c')!.resolve()
    await done[2]
    expect(imports.map((f) => f.mock.calls.length)).toEqual([0, 0, 1, 0])
    expect(kinds()).toEqual({ 'giphy:a': 'cancelled', 'giphy:b': 'cancelled', 'giphy:c': 'done', 'giphy:d': 'cancelled' })
    q.cancel(item('zz')) // nothing runs: nothing asked
    expect(cancelled).toEqual(['a', 'b', 'b'])
  })

  it('an import the user cancelled while it waited for the library is no failure either', async () => {
    const { q, held } = queue()
    const waiting = deferred<string>()
    const done = q.start(item('a'), () => waiting.promise)
    held.get('a')!.resolve()
    await settle()
    expect(q.states.value.get('giphy:a')?.kind).toBe('downloading')
    q.cancel(item('a'))
    waiting.reject('Failed to import GIF file: its download is not finished, was cancelled or has expired')
    await expect(done).rejects.toBeInstanceOf(DownloadCancelled)
    expect(Object.fromEntries(q.states.value)).toEqual({ 'giphy:a': { kind: 'cancelled' } })
  })

  it('a done or cancelled download is told for a while, a failure until it is tried again', async () => {
    vi.useFakeTimers()
    try {
      const { q, held, kinds } = queue()
      for (const id of ['a', 'b', 'c']) q.start(item(id), take(id)).catch(() => {})
      held.get('a')!.resolve()
      held.get('c')!.reject('Failed to download external GIF: error sending request for url (https://media.giphy.com/c.gif): timed out')
      q.cancel(item('b'))
      held.get('b')!.reject('Failed to download external GIF: cancelled')
      await vi.advanceTimersByTimeAsync(OUTCOME_SHOWN_MS - 1)
      expect(kinds()).toEqual({ 'giphy:a': 'done', 'giphy:b': 'cancelled', 'giphy:c': 'failed' })
      // Downloaded again meanwhile: the old outcome's end leaves the new download alone.
      q.start(item('b'), take('b')).catch(() => {})
      await vi.advanceTimersByTimeAsync(1)
      expect(kinds()).toEqual({ 'giphy:b': 'downloading', 'giphy:c': 'failed' })
      expect(q.states.value.get('giphy:c')).toEqual({ kind: 'failed', failure: 'timedOut', status: null })
    } finally {
      vi.useRealTimers()
    }
  })

  it('keys a result by its provider and id', () => {
    expect(downloadKey({ provider: 'giphy', external_id: 'x:y' })).toBe('giphy:x:y')
  })
})

describe('downloadFailure', () => {
  it.each<[string, string, string | null]>([
    ['Failed to download external GIF: error sending request for url (https://media.giphy.com/a.gif): the server could not be reached', 'offline', null],
    ['Failed to download external GIF: error sending request for url (https://media.giphy.com/a.gif): timed out', 'timedOut', null],
    ['Failed to read external GIF bytes: error decoding response body for url (https://media.giphy.com/a.gif): timed out', 'timedOut', null],
    ['Failed to download external GIF: HTTP 403 Forbidden', 'refused', '403 Forbidden'],
    ['Failed to download external GIF: HTTP 599 <unknown status code>', 'refused', '599 <unknown status code>'],
    ['Failed to read external GIF bytes: response body exceeds 134217728 bytes', 'tooLarge', null],
    ['Failed to download external GIF: not a GIF or WebP image', 'notImage', null],
    ['Failed to download external GIF: builder error for url (ftp://x/a.gif)', 'badAddress', null],
    ['Failed to read external GIF bytes: error decoding response body for url (https://media.giphy.com/a.gif)', 'broken', null],
    ['Failed to download external GIF: error sending request for url (https://media.giphy.com/a.gif)', 'broken', null],
    ['No space left on device', 'notSaved', null],
    ['GIF is too large (60000000 bytes); limit is 52428800 bytes', 'tooLarge', null],
  ])('%s', (text, failure, status) => {
    expect(downloadFailure(text)).toEqual({ failure, status })
  })
})
