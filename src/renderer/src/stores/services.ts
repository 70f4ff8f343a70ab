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

export const plural = (n: number) => (n === 1 ? '' : 's')
