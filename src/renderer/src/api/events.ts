// The events the back end and the shell send to the main window's page, with
// their payloads, and `listen`, the one way to follow them.
import * as bridge from './bridge'
import { downloadProgress, indexingComplete, indexingProgress, snapshotUpdated, updateProgress } from './records'
import { type Infer, boolean, jsonNull } from './schema'

export const events = {
  /** During scans and indexing passes (and the import of an external GIF). */
  indexing_progress: indexingProgress,
  indexing_complete: indexingComplete,
  /** The stored library changed behind the page's back; the store reloads. */
  snapshot_updated: snapshotUpdated,
  /** An external GIF's download (by its item's key). */
  external_download_progress: downloadProgress,
  /** The update package's download while an install runs. */
  update_download_progress: updateProgress,
  /** Payload: whether the updates section is asked for. */
  'menu-open-settings': boolean,
  'menu-manage-duplicates': jsonNull,
  'menu-copy': jsonNull,
  'menu-select-all': jsonNull,
  'menu-find': jsonNull,
  'menu-toggle-sidebar': jsonNull,
  'menu-toggle-inspector': jsonNull,
  'menu-refresh': jsonNull,
  /** The user asked to close this window; the page decides (see startup/close). */
  [bridge.CLOSE_REQUESTED_EVENT]: jsonNull,
} as const

type Events = typeof events
export type EventName = keyof Events
export type EventPayload<K extends EventName> = Infer<Events[K]>
export type Unlisten = () => void

/** How subscriptions reach the shell (tests replace it). */
export type EventTransport = (event: string, handler: (payload: unknown) => void) => Promise<Unlisten>

const shellTransport: EventTransport = (event, handler) => bridge.listen(event, (e) => handler(e.payload))
let transport: EventTransport = shellTransport

/**
 * Follows an event until the returned function is called. The handler is in
 * place before the shell is told, so events held for the page arrive.
 */
export function listen<K extends EventName>(event: K, handler: (payload: EventPayload<K>) => void): Promise<Unlisten> {
  return transport(event, handler as (payload: unknown) => void)
}

export function setEventTransport(next?: EventTransport): void {
  transport = next ?? shellTransport
}
