// The pages' road to the back end: the program's own named commands and the
// shell's built-in operations ("plugin:app|version", "plugin:event|listen",
// "plugin:window|show", …), and the back end's events. Everything goes
// through the global that the desktop shell installs before any page script.

/**
 * What the shell installs on every page of the app's own origin. Its
 * `invoke` posts the call as one JSON text (the arguments stringified in the
 * page, so the engine hands over a string instead of converting every
 * value) and resolves with the reply's JSON text; arguments that JSON
 * cannot carry (a function, a cycle, a BigInt) reject at once.
 */
export interface ShellGlobal {
  readonly label: string
  readonly testFlags: Readonly<Record<string, unknown>>
  /**
   * With `inPieces`, a long reply resolves as the promises of its pieces'
   * texts, in order (they join to the reply's text), so the caller can read
   * each as it comes; without, and for any other reply, as the text.
   */
  invoke(cmd: string, args: unknown, inPieces?: boolean): Promise<string | ReplyPieces>
  /** The same call with the arguments already turned into JSON text, posted as they are (a shell without it gets `invoke`). */
  invokeText?(cmd: string, argsText: string): Promise<string>
  on(event: string, id: number, handler: (event: ShellEvent<unknown>) => void): void
  off(event: string, id: number): void
  /** Holds the window's first showing until `promise` settles (a page that completes itself after its load). */
  holdFirstShow?(promise: Promise<unknown>): void
  /** Settles once every hold so far has; the shell waits on it before a window made visible shows. */
  firstShowHeld?(): Promise<void>
}

/** A reply's text as the promises of its pieces, in order. */
export type ReplyPieces = readonly Promise<string>[]

export interface ShellEvent<T> {
  event: string
  id: number
  payload: T
  windowLabel: string
}

export type EventHandler<T> = (event: ShellEvent<T>) => void
export type UnlistenFn = () => void

declare global {
  interface Window {
    __LOOP_KEEP__?: ShellGlobal
  }
}

/** The event a window's page receives when the user asks to close it. */
export const CLOSE_REQUESTED_EVENT = 'window-close-requested'

function shell(): ShellGlobal | undefined {
  return typeof window === 'undefined' ? undefined : window.__LOOP_KEEP__
}

/** True when the page runs inside the desktop shell. */
export function isNativeShell(): boolean {
  return shell() !== undefined
}

/** The text a failed call rejects with. */
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error
  if (error instanceof Error) return error.message
  if (error && typeof error === 'object' && 'message' in error) return String((error as { message: unknown }).message)
  return String(error)
}

/** The failure's text, or `fallback` when it has none. */
export function failureText(error: unknown, fallback: string): string {
  const text = error === undefined || error === null ? '' : errorText(error).trim()
  return text || fallback
}

const argsTexts = new WeakMap<object, () => Promise<string>>()

/**
 * Marks `args` as travelling as the JSON text `text` makes (the same text
 * JSON.stringify would give, built a cheaper way) when they go to the shell;
 * anything else that takes the call sees the arguments as they are.
 */
export function withArgsText<T extends object>(args: T, text: () => Promise<string>): T {
  argsTexts.set(args, text)
  return args
}

type ReplyReader = (text: string | ReplyPieces) => Promise<unknown>

const replyReaders = new WeakMap<object, ReplyReader>()

/**
 * Marks `args` as wanting their call's reply read from its JSON text by
 * `read` (the same value JSON.parse would give, read a cheaper way) when it
 * comes from the shell; anything else that takes the call answers as it does.
 */
export function withReplyReader<T extends object>(args: T, read: ReplyReader): T {
  replyReaders.set(args, read)
  return args
}

/** The pieces, each failing as the call would: with the error's text. */
function withCallErrors(pieces: ReplyPieces): ReplyPieces {
  return pieces.map((piece) => {
    const failingAsCall = piece.catch((error: unknown) => {
      throw errorText(error)
    })
    // The reader may stop at the first piece that fails.
    failingAsCall.catch(() => {})
    return failingAsCall
  })
}

/**
 * Calls a command (or a built-in operation) with its named arguments.
 * Resolves with the reply's JSON value; rejects with the error text.
 */
export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const s = shell()
  if (!s) throw 'Not running inside the desktop shell'
  const read = replyReaders.get(args)
  let text: string | ReplyPieces
  try {
    const argsText = argsTexts.get(args)
    text = argsText && s.invokeText ? await s.invokeText(cmd, await argsText()) : await s.invoke(cmd, args, read !== undefined)
  } catch (error) {
    throw errorText(error)
  }
  if (typeof text !== 'string') text = withCallErrors(text)
  return (read ? await read(text) : JSON.parse(text as string)) as T
}

let nextListenerId = 1

/**
 * Follows a back-end event. The handler is in place before the shell is
 * told, so events the shell held for this page arrive at it.
 */
export async function listen<T = unknown>(event: string, handler: EventHandler<T>): Promise<UnlistenFn> {
  const s = shell()
  if (!s) throw 'Not running inside the desktop shell'
  const id = nextListenerId++
  s.on(event, id, handler as EventHandler<unknown>)
  try {
    await invoke('plugin:event|listen', { event, eventId: id })
  } catch (error) {
    s.off(event, id)
    throw error
  }
  let active = true
  return () => {
    if (!active) return
    active = false
    s.off(event, id)
    invoke('plugin:event|unlisten', { event, eventId: id }).catch(() => {})
  }
}

/** Drops a subscription made by `listen`. */
export function unlisten(unlistenFn: UnlistenFn): void {
  unlistenFn()
}

/** The application's version ("plugin:app|version"). */
export function getVersion(): Promise<string> {
  return invoke<string>('plugin:app|version')
}

/** The window whose page this is. */
export interface CurrentWindow {
  readonly label: string
  show(): Promise<void>
  hide(): Promise<void>
  close(): Promise<void>
  destroy(): Promise<void>
  setFocus(): Promise<void>
  unminimize(): Promise<void>
  isVisible(): Promise<boolean>
  setTitle(title: string): Promise<void>
  /** What the shell's offer to reload this page, should it stop answering, says (in the page's language). */
  setUnresponsiveTexts(texts: UnresponsiveTexts): Promise<void>
  /** The handler decides: the window stays until the page closes it. */
  onCloseRequested(handler: () => void | Promise<void>): Promise<UnlistenFn>
}

/** The offer to reload a page that stopped answering: its title, its text and its two buttons. */
export interface UnresponsiveTexts {
  title: string
  message: string
  wait: string
  reload: string
}

export function getCurrentWindow(): CurrentWindow {
  const label = shell()?.label ?? ''
  const op = <T = void>(name: string, extra: Record<string, unknown> = {}) =>
    invoke<T>(`plugin:window|${name}`, { label, ...extra })
  return {
    label,
    show: () => op('show'),
    hide: () => op('hide'),
    close: () => op('close'),
    destroy: () => op('destroy'),
    setFocus: () => op('set_focus'),
    unminimize: () => op('unminimize'),
    isVisible: () => op<boolean>('is_visible'),
    setTitle: (title: string) => op('set_title', { value: title }),
    setUnresponsiveTexts: (texts) => op('unresponsive_texts', { ...texts }),
    onCloseRequested: (handler) => listen(CLOSE_REQUESTED_EVENT, () => void handler()),
  }
}

/** Switches that end-to-end tests hand the page (empty outside tests). */
export function testFlags(): Readonly<Record<string, unknown>> {
  return shell()?.testFlags ?? {}
}

/** A filter of the file dialogs: a name and the extensions it shows. */
export interface DialogFilter {
  name: string
  extensions: string[]
}

export interface OpenDialogOptions {
  title?: string
  defaultPath?: string
  directory?: boolean
  multiple?: boolean
  filters?: DialogFilter[]
}

export interface SaveDialogOptions {
  title?: string
  defaultPath?: string
  filters?: DialogFilter[]
}

/** The native open dialog: the chosen path (a list when `multiple`), or null when cancelled. */
export function openDialog(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke<string | string[] | null>('plugin:dialog|open', { options })
}

/** The native save dialog: the chosen path, or null when cancelled. */
export function saveDialog(options: SaveDialogOptions = {}): Promise<string | null> {
  return invoke<string | null>('plugin:dialog|save', { options })
}

/** Opens a web (or mailto:/tel:) address with the system's default handler. */
export function openUrl(address: string): Promise<void> {
  return invoke<void>('plugin:shell|open', { path: address })
}
