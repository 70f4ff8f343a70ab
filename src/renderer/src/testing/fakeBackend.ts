// Test support: a back end in memory behind the command and event layer.
// Requests and replies go through JSON, as over the real bridge, so nothing
// is shared between a test's fixtures and the page's state.
import {
  setCommandTransport,
  setEventTransport,
  type AppSettings,
  type CommandName,
  type GifItem,
  type GifLibrarySnapshot,
  type IndexedFolder,
} from '@/api'
import { defaultAppSettings } from '@/library/records'

export interface RecordedCall {
  name: string
  args: Record<string, unknown>
}

type Handler = (args: Record<string, unknown>) => unknown

export interface FakeBackend {
  calls: RecordedCall[]
  /** Replaces (or adds) the handler of a command. */
  on(name: CommandName, handler: Handler): void
  /** Sends an event to the page's listeners. */
  emit(event: string, payload: unknown): void
  names(): string[]
  callsOf(name: CommandName): RecordedCall[]
  listenerCount(event: string): number
  restore(): void
}

const clone = <T>(v: T): T => (v === undefined ? v : JSON.parse(JSON.stringify(v)))

export function fakeBackend(handlers: Partial<Record<CommandName, Handler>> = {}): FakeBackend {
  const table = new Map<string, Handler>(Object.entries(handlers) as [string, Handler][])
  const calls: RecordedCall[] = []
  const listeners = new Map<string, Set<(payload: unknown) => void>>()
  setCommandTransport(async (name, args) => {
    calls.push({ name, args: clone(args) })
    const h = table.get(name)
    if (!h) throw `Command ${name} not found`
    return clone(await h(clone(args)))
  })
  setEventTransport(async (event, handler) => {
    if (!listeners.has(event)) listeners.set(event, new Set())
    listeners.get(event)!.add(handler)
    return () => listeners.get(event)?.delete(handler)
  })
  return {
    calls,
    on: (name, handler) => void table.set(name, handler),
    emit: (event, payload) => {
      for (const fn of [...(listeners.get(event) ?? [])]) fn(clone(payload))
    },
    names: () => calls.map((c) => c.name),
    callsOf: (name) => calls.filter((c) => c.name === name),
    listenerCount: (event) => listeners.get(event)?.size ?? 0,
    restore: () => {
      setCommandTransport()
      setEventTransport()
    },
  }
}

/** A promise with its settle functions, for holding a reply back. */
export function deferred<T = unknown>() {
  let resolve!: (v: T) => void
  let reject!: (e: unknown) => void
  const promise = new Promise<T>((res, rej) => {
    resolve = res
    reject = rej
  })
  return { promise, resolve, reject }
}

/** Lets every pending promise callback run. */
export async function settle(rounds = 10): Promise<void> {
  for (let i = 0; i < rounds; i++) await Promise.resolve()
  await new Promise((r) => setTimeout(r, 0))
}

export const uuidOf = (n: number) => `00000000-0000-4000-8000-${n.toString(16).padStart(12, '0')}`

export function gifRecord(n: number, over: Partial<GifItem> = {}): GifItem {
  return {
    id: uuidOf(n),
    file_path: `/lib/clip${n}.gif`,
    file_name: `clip${n}.gif`,
    file_size: 1000 + n,
    date_added: `2024-01-${String(n).padStart(2, '0')}T10:00:00Z`,
    title: `clip${n}`,
    tags: [],
    usage_count: 0,
    file_type: 'gif',
    is_sticker: false,
    indexed: true,
    ...over,
  }
}

export function folderRecord(n: number, over: Partial<IndexedFolder> = {}): IndexedFolder {
  return { id: uuidOf(1000 + n), path: `/lib${n === 1 ? '' : n}`, date_added: '2024-01-01T00:00:00Z', last_scan: null, error: null, ...over }
}

/** The settings record as the back end sends it by default. */
export function settingsRecord(over: Partial<AppSettings> = {}): AppSettings {
  return { ...defaultAppSettings('Ctrl'), ...over }
}

/**
 * A stored library as `load_snapshot` replies it: empty, with the default
 * settings, unless told otherwise (`settings: undefined` leaves them out).
 */
export function snapshotRecord(over: Partial<GifLibrarySnapshot> = {}): GifLibrarySnapshot {
  return {
    version: 'V2',
    indexed_folders: [],
    gifs: [],
    sort_preference: 'DateAddedDescending',
    autoplay_enabled: true,
    view_mode: 'grid',
    view_preferences: {},
    query: '',
    filter_mode: 'All',
    tag_colors: {},
    settings: settingsRecord(),
    tag_sort_preference: 'name',
    ...over,
  }
}
