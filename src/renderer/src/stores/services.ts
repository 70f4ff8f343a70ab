// What the library's stores need from the rest of the page, in one place:
// every store reads it at the moment it acts, so tests can replace parts of
// it before or after the stores are made.
import { captureRendererError, trackEvent } from '@/analytics'
import { type NotificationInput, useNotificationStore } from '@/notifications/service'

export interface GifStoreServices {
  report(source: string, error: unknown, extra?: Record<string, unknown>): void
  track(event: string, properties?: Record<string, unknown>): void
  notify(notification: NotificationInput): number | undefined
  dismiss(id: number): void
  sleep(ms: number): Promise<void>
  now(): Date
  storage(): Pick<Storage, 'getItem' | 'setItem'> | null
  /** A number in [0, 1): where the first trending page starts. */
  random(): number
}

const defaultServices: GifStoreServices = {
  report: captureRendererError,
  track: trackEvent,
  notify: (n) => useNotificationStore().add(n),
  dismiss: (id) => useNotificationStore().remove(id),
  sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
  now: () => new Date(),
  storage: () => (typeof localStorage === 'undefined' ? null : localStorage),
  random: () => Math.random(),
}

let current: GifStoreServices = defaultServices

/** Replaces some of the stores' services (tests); without an argument, the defaults again. */
export function configureGifStoreServices(overrides?: Partial<GifStoreServices>): void {
  current = { ...defaultServices, ...overrides }
}

/** The services in effect now. */
export function storeServices(): GifStoreServices {
  return current
}

/**
 * The text writes (and the export) are refused with while the library could
 * not be loaded: the back end's own text for the same refusal, word for word.
 */
export const WRITE_REFUSED =
  'The library could not be loaded, so it is not saved or exported until it loads; the library file is left as it is'

/**
 * The back end's refusal of a write while the library file is not the one
 * it last loaded or wrote (another program replaced or changed it), word for
 * word.
 */
export const LIBRARY_FILE_CHANGED =
  "The library file was changed outside Loop Keep, so Loop Keep does not save over it; reload the file or keep Loop Keep's library"

/**
 * A write held back while the library file was changed outside Loop Keep and
 * the user has not chosen yet what to keep; its message is the page's own
 * sentence, in the window's language.
 */
export class LibraryFileChangedRefusal extends Error {}

/**
 * Logs a failure under its text and reports it with its source; a write
 * refused while the library could not be loaded, or held back while its file
 * was changed outside Loop Keep, is no fault and is only logged.
 */
export function reportFailure(source: string, error: unknown, log: string, extra?: Record<string, unknown>): void {
  console.error(log, error)
  if (error === WRITE_REFUSED || error === LIBRARY_FILE_CHANGED || error instanceof LibraryFileChangedRefusal) return
  if (extra) current.report(source, error, extra)
  else current.report(source, error)
}

export const plural = (n: number) => (n === 1 ? '' : 's')
