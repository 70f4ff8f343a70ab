// What the settings' action flows share: the deps they are given (the
// commands' outside — dialogs, the store, the catalog, the clock — comes in
// here, so the flows are tested with a faked command layer), their defaults,
// and the store's slice they use.
import type { OpenDialogOptions, SaveDialogOptions } from '@/api'
import type { NotificationInput } from '@/notifications/service'
import { reportFailure } from '@/stores/services'
import type { UpdatesStore } from '@/stores/updates'

/** What the flows need of the library store. */
export interface SettingsActionStore {
  readonly isIndexing: boolean
  loadSnapshot(): Promise<void>
  /** Resolves with how many folders the rescan could not read. */
  reindexAllFolders(): Promise<number | void>
  reindexDerivedData(options: { previewImages: boolean; stickerSuggestions: boolean }): Promise<void>
  /** Whether the library has loaded (only then is it written or exported). */
  hasLoaded(): boolean
  runLibraryCommand<T>(command: () => Promise<T>): Promise<T>
  /** The import that replaces the library, also while it could not be loaded. */
  runLibraryReplacement<T>(command: () => Promise<T>): Promise<T>
}

/** What the Updates card's flow needs of the updates store. */
export type SettingsUpdates = Pick<UpdatesStore, 'state' | 'check' | 'install' | 'cancel' | 'restart' | 'settingsOpened'>

export interface SettingsActionDeps {
  store: SettingsActionStore
  updates: SettingsUpdates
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

/** What every flow of the settings takes from the deps, with their defaults. */
export function settingsFlow(deps: SettingsActionDeps) {
  return {
    deps,
    store: deps.store,
    updates: deps.updates,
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
