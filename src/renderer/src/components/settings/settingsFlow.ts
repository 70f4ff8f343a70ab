// What the settings' action flows share: the deps they are given (the
// commands' outside — dialogs, the store, the catalog, the clock — comes in
// here, so the flows are tested with a faked command layer), their defaults,
// and the text of a failure.
import { type OpenDialogOptions, type SaveDialogOptions, errorText } from '@/api'
import type { NotificationInput } from '@/notifications/service'
import { reportFailure } from '@/stores/services'

/** What the flows need of the library store. */
export interface SettingsActionStore {
  readonly isIndexing: boolean
  updateAvailable: string | null
  loadSnapshot(): Promise<void>
  reindexAllFolders(): Promise<void>
  reindexDerivedData(options: { previewImages: boolean; stickerSuggestions: boolean }): Promise<void>
  /** Whether the library has loaded (only then is it written or exported). */
  hasLoaded(): boolean
  runLibraryCommand<T>(command: () => Promise<T>): Promise<T>
  /** The import that replaces the library, also while it could not be loaded. */
  runLibraryReplacement<T>(command: () => Promise<T>): Promise<T>
}

export interface SettingsActionDeps {
  store: SettingsActionStore
  notify(n: NotificationInput): void
  t(key: string, args?: Record<string, unknown>): string
  /** Whether the working copy's update mode is "Automatic" now. */
  automaticUpdates(): boolean
  track(event: string, properties?: Record<string, unknown>): void
  /** Logs a failure under its text and reports it with its source. */
  report?: typeof reportFailure
  now?(): Date
  saveDialog?(options: SaveDialogOptions): Promise<string | null>
  openDialog?(options: OpenDialogOptions): Promise<string | string[] | null>
  setTimer?(fn: () => void, ms: number): ReturnType<typeof setTimeout>
  clearTimer?(id: ReturnType<typeof setTimeout>): void
}

/** The failure's text, or the fallback when it has none. */
export function failureText(error: unknown, fallback: string): string {
  const text = error === undefined || error === null ? '' : errorText(error).trim()
  return text || fallback
}

/** What every flow of the settings takes from the deps, with their defaults. */
export function settingsFlow(deps: SettingsActionDeps) {
  return {
    deps,
    store: deps.store,
    t: deps.t,
    report: deps.report ?? reportFailure,
    setTimer: deps.setTimer ?? ((fn: () => void, ms: number) => setTimeout(fn, ms)),
    clearTimer: deps.clearTimer ?? ((id: ReturnType<typeof setTimeout>) => clearTimeout(id)),
    now: deps.now ?? (() => new Date()),
    notify: (type: NotificationInput['type'], title: string, message: string | undefined, duration: number) =>
      deps.notify({ type, title, message, duration }),
  }
}

export type SettingsFlow = ReturnType<typeof settingsFlow>
