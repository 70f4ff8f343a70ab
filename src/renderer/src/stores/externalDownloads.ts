// The GIPHY downloads of the page: one per result at a time (by its key,
// "<provider>:<external id>"), a few side by side, each with its state for
// the result's card and a cancel. A download runs outside the library's
// write road; only the import that then takes its bytes into the library
// runs on it, so a stalled download holds neither the other downloads nor
// the saves.
import { type ShallowRef, shallowRef } from 'vue'
import { type DownloadProgress, type ExternalGifItem, errorText } from '@/api'

/** How many downloads run side by side; the others wait their turn. */
export const DOWNLOADS_AT_ONCE = 3

/** How long a card says its download is done or was cancelled before it offers the download again. */
export const OUTCOME_SHOWN_MS = 4000

/** What went wrong, in the user's words (a catalog key under `library.external.download.errors`). */
export type DownloadFailure =
  | 'offline'
  | 'timedOut'
  | 'refused'
  | 'tooLarge'
  | 'notImage'
  | 'broken'
  | 'badAddress'
  | 'notSaved'

export type ExternalDownloadState =
  | { kind: 'queued' }
  /** `received` bytes so far; `total` as the answer states it, or null. */
  | { kind: 'downloading'; received: number; total: number | null }
  | { kind: 'done' }
  | { kind: 'cancelled' }
  /** `status`: the server's answer ("404 Not Found") when it refused. */
  | { kind: 'failed'; failure: DownloadFailure; status: string | null }

/** The rejection of a download the user cancelled: no failure to tell. */
export class DownloadCancelled extends Error {
  constructor() {
    super('Download cancelled')
    this.name = 'DownloadCancelled'
  }
}

export function downloadKey(item: Pick<ExternalGifItem, 'provider' | 'external_id'>): string {
  return `${item.provider}:${item.external_id}`
}

/** Whether a failure's text is the back end's word that the download was cancelled. */
export function isCancelledText(text: string): boolean {
  return /: cancelled$/.test(text)
}

/**
 * A failed download's text, from the back end's import or download, in the
 * user's words: its kind and, for a refusal, the server's status.
 */
export function downloadFailure(error: unknown): { failure: DownloadFailure; status: string | null } {
  const text = errorText(error)
  const status = /: HTTP (\d{3}.*)$/.exec(text)
  if (status) return { failure: 'refused', status: status[1] }
  if (/: timed out$/.test(text)) return { failure: 'timedOut', status: null }
  if (/: the server could not be reached$/.test(text)) return { failure: 'offline', status: null }
  if (/response body exceeds \d+ bytes$|^GIF is too large \(/.test(text)) return { failure: 'tooLarge', status: null }
  if (/not a GIF or WebP image$/.test(text)) return { failure: 'notImage', status: null }
  if (/^Failed to download external GIF: builder error/.test(text)) return { failure: 'badAddress', status: null }
  if (/^Failed to (download external GIF|read external GIF bytes): /.test(text)) return { failure: 'broken', status: null }
  return { failure: 'notSaved', status: null }
}

export interface ExternalDownloadDeps {
  /** Fetches the item's GIF into the back end's keeping. */
  download(item: ExternalGifItem): Promise<void>
  /** Asks the back end to stop the item's download or import. */
  cancel(item: ExternalGifItem): Promise<unknown>
  /** Follows the back end's progress reports. */
  follow(handler: (progress: DownloadProgress) => void): void
}

interface Job<T> {
  item: ExternalGifItem
  key: string
  take: () => Promise<T>
  promise: Promise<T>
  resolve(value: T): void
  reject(error: unknown): void
  cancelled: boolean
}

export function useExternalDownloads<T>(deps: ExternalDownloadDeps): {
  states: ShallowRef<ReadonlyMap<string, ExternalDownloadState>>
  start(item: ExternalGifItem, take: () => Promise<T>): Promise<T>
  cancel(item: ExternalGifItem): void
  isRunning(item: ExternalGifItem): boolean
} {
  const states = shallowRef<ReadonlyMap<string, ExternalDownloadState>>(new Map())
  const jobs = new Map<string, Job<T>>()
  const waiting: Job<T>[] = []
  let downloading = 0
  let following = false

  function setState(key: string, state: ExternalDownloadState | null): void {
    const next = new Map(states.value)
    if (state) next.set(key, state)
    else next.delete(key)
    states.value = next
  }

  /** An outcome told for a while; it goes unless a new download of the item came since. */
  function tell(key: string, state: ExternalDownloadState): void {
    setState(key, state)
    setTimeout(() => {
      if (states.value.get(key) === state) setState(key, null)
    }, OUTCOME_SHOWN_MS)
  }

  function onProgress(p: DownloadProgress): void {
    const cur = states.value.get(p.key)
    if (cur?.kind !== 'downloading' || !jobs.has(p.key)) return
    setState(p.key, { kind: 'downloading', received: p.received, total: p.total ?? null })
  }

  function pump(): void {
    while (downloading < DOWNLOADS_AT_ONCE && waiting.length > 0) void run(waiting.shift() as Job<T>)
  }

  async function run(job: Job<T>): Promise<void> {
    downloading++
    let freed = false
    const free = () => {
      if (freed) return
      freed = true
      downloading--
      pump()
    }
    setState(job.key, { kind: 'downloading', received: 0, total: null })
    try {
      await deps.download(job.item)
      // The bytes are in: the next download may start while this import waits its turn.
      free()
      // A cancel that reached the back end before the download did: the bytes kept go too.
      if (job.cancelled) {
        await deps.cancel(job.item)
        throw new DownloadCancelled()
      }
      const value = await job.take()
      tell(job.key, { kind: 'done' })
      job.resolve(value)
    } catch (error) {
      if (job.cancelled || isCancelledText(errorText(error))) {
        tell(job.key, { kind: 'cancelled' })
        job.reject(new DownloadCancelled())
      } else {
        setState(job.key, { kind: 'failed', ...downloadFailure(error) })
        job.reject(error)
      }
    } finally {
      jobs.delete(job.key)
      free()
    }
  }

  /**
   * Downloads the item, then runs `take`, which imports what was fetched;
   * while the item is queued or runs, the same promise again.
   */
  function start(item: ExternalGifItem, take: () => Promise<T>): Promise<T> {
    const key = downloadKey(item)
    const running = jobs.get(key)
    if (running) return running.promise
    if (!following) {
      following = true
      deps.follow(onProgress)
    }
    let resolve!: (value: T) => void
    let reject!: (error: unknown) => void
    const promise = new Promise<T>((res, rej) => {
      resolve = res
      reject = rej
    })
    const job: Job<T> = { item, key, take, promise, resolve, reject, cancelled: false }
    jobs.set(key, job)
    waiting.push(job)
    setState(key, { kind: 'queued' })
    pump()
    return promise
  }

  /** Stops the item's download: a queued one never starts, a running one is stopped by the back end. */
  function cancel(item: ExternalGifItem): void {
    const key = downloadKey(item)
    const job = jobs.get(key)
    if (!job || job.cancelled) return
    job.cancelled = true
    const at = waiting.indexOf(job)
    if (at >= 0) {
      waiting.splice(at, 1)
      jobs.delete(key)
      tell(key, { kind: 'cancelled' })
      job.reject(new DownloadCancelled())
      return
    }
    deps.cancel(item).catch((error) => console.error('Failed to cancel the GIF download:', error))
  }

  function isRunning(item: ExternalGifItem): boolean {
    return jobs.has(downloadKey(item))
  }

  return { states, start, cancel, isRunning }
}
