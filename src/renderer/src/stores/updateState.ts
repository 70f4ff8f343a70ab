// The update flow as one state and its one transition function. The updates
// store holds the state and runs the commands; the start-up check, the
// toolbar's refresh and the settings' Updates card all move it with the same
// events, and the card draws what it says.
import { failureText } from '@/api'

export interface FoundUpdate {
  version: string
  releaseNotes: string | null
}

/** The step a failure ended: the check, the install or the restart after it. */
export type UpdateStep = 'check' | 'install' | 'restart'

/**
 * How far an install is: its package's download (bytes so far, and the
 * length the answer states, or null), then installing, which a cancel no
 * longer stops.
 */
export interface InstallProgress {
  phase: 'downloading' | 'installing'
  received: number
  total: number | null
}

export type UpdateState =
  | { kind: 'idle' }
  /** `known`: the update found before, which a check does not forget until it answers. */
  | { kind: 'checking'; known: FoundUpdate | null }
  | { kind: 'upToDate' }
  | { kind: 'available'; update: FoundUpdate }
  /** `automatic`: installed right after the check, as the update mode asks; `progress`: none until the download reports. */
  | { kind: 'installing'; update: FoundUpdate; automatic: boolean; progress: InstallProgress | null }
  | { kind: 'installed'; update: FoundUpdate }
  /** `text`: a catalog key or the error's own text; `update`: the update still known. */
  | { kind: 'failed'; step: UpdateStep; text: string; update: FoundUpdate | null }
  /** The build has no update service to ask: no failure, and nothing to install. */
  | { kind: 'notConfigured' }
  /** The user stopped the check or the install's download; `update`: the update still known. */
  | { kind: 'cancelled'; step: 'check' | 'install'; update: FoundUpdate | null }

export type UpdateEvent =
  | { type: 'check' }
  | { type: 'checked'; update: FoundUpdate | null }
  | { type: 'install'; automatic: boolean }
  | { type: 'installed' }
  /** The running step failed: the check, the install, or the restart of an installed update. */
  | { type: 'failed'; text: string }
  /** The check found that this build has no update service. */
  | { type: 'notConfigured' }
  /** The install's package came further, or is in and installing. */
  | ({ type: 'progress' } & InstallProgress)
  /** The running check or download ended as the user asked. */
  | { type: 'cancelled' }
  /**
   * The settings opened: an outcome told while they were closed (no update,
   * a failure) gives way to what is known, so they open as a fresh card
   * would, with a found or installed update shown.
   */
  | { type: 'opened' }

export const IDLE: UpdateState = { kind: 'idle' }

/** The update the state knows of, found by the last check that answered. */
export function knownUpdate(state: UpdateState): FoundUpdate | null {
  switch (state.kind) {
    case 'checking':
      return state.known
    case 'available':
    case 'installing':
    case 'installed':
    case 'failed':
    case 'cancelled':
      return state.update
    default:
      return null
  }
}

/** Whether a cancel would stop what runs: a check, or an install still downloading. */
export function cancellable(state: UpdateState): boolean {
  return state.kind === 'checking' || (state.kind === 'installing' && state.progress?.phase !== 'installing')
}

/** Whether a restart applies an installed update (also again after a restart failed). */
export function restartPending(state: UpdateState): boolean {
  return state.kind === 'installed' || (state.kind === 'failed' && state.step === 'restart')
}

/** Whether an install of the known update may start: a found one, or again after its install failed or was cancelled. */
function installable(state: UpdateState): FoundUpdate | null {
  if (state.kind === 'available' || state.kind === 'cancelled') return state.update
  if (state.kind === 'failed' && state.step === 'install') return state.update
  return null
}

/** The state after `event`; the same object when the event does not apply. */
export function nextUpdateState(state: UpdateState, event: UpdateEvent): UpdateState {
  switch (event.type) {
    case 'check':
      // One check at a time, and none while an install runs.
      if (state.kind === 'checking' || state.kind === 'installing') return state
      return { kind: 'checking', known: knownUpdate(state) }
    case 'checked':
      if (state.kind !== 'checking') return state
      return event.update ? { kind: 'available', update: event.update } : { kind: 'upToDate' }
    case 'install': {
      const update = installable(state)
      return update ? { kind: 'installing', update, automatic: event.automatic, progress: null } : state
    }
    case 'progress': {
      if (state.kind !== 'installing') return state
      const { phase, received, total } = event
      return { ...state, progress: { phase, received, total } }
    }
    case 'cancelled':
      if (state.kind === 'checking') return { kind: 'cancelled', step: 'check', update: state.known }
      if (state.kind === 'installing') return { kind: 'cancelled', step: 'install', update: state.update }
      return state
    case 'installed':
      return state.kind === 'installing' ? { kind: 'installed', update: state.update } : state
    case 'notConfigured':
      return state.kind === 'checking' ? { kind: 'notConfigured' } : state
    case 'failed':
      if (state.kind === 'checking') return { kind: 'failed', step: 'check', text: event.text, update: state.known }
      if (state.kind === 'installing') return { kind: 'failed', step: 'install', text: event.text, update: state.update }
      if (restartPending(state)) return { kind: 'failed', step: 'restart', text: event.text, update: knownUpdate(state) }
      return state
    case 'opened':
      if (state.kind === 'upToDate') return IDLE
      if (state.kind === 'cancelled') return state.update ? { kind: 'available', update: state.update } : IDLE
      if (state.kind !== 'failed' || !state.update) return state.kind === 'failed' ? IDLE : state
      return state.step === 'restart' ? { kind: 'installed', update: state.update } : { kind: 'available', update: state.update }
  }
}

/** The back end's last word on a check or a download the user stopped. */
export function isCancelledUpdateText(text: string): boolean {
  return /: cancelled$/.test(text)
}

/**
 * An update step's failure in the user's words where the back end names only
 * a kind of network failure and an address: the service did not answer, or
 * the package stopped coming. Any other text (a signature, an install) stays.
 */
export function plainUpdateFailure(text: string): string {
  if (/\berror sending request\b/.test(text)) return 'settings.updates.progress.unreachable'
  if (/^Failed to download and install update: (request or response body error|error decoding response body)\b/.test(text))
    return 'settings.updates.progress.stopped'
  if (/^Failed to check for updates: (request or response body error|error decoding response body)\b/.test(text))
    return 'settings.updates.progress.unreachable'
  return text
}

/** The updater's words for a build made without an update address. */
const NO_UPDATE_ADDRESS = 'Updater does not have any endpoints set.'

/** The title of a failed check. */
export const CHECK_FAILED = 'settings.notifications.updateCheckFailedTitle'

/**
 * Whether a failed check only says that this build has no update service
 * (the updater's text about its configuration): that is how the build was
 * made, not a check that went wrong, and the user has nothing to do; the
 * card says so in the user's language (the updater's words stay in the log).
 */
export function isNotConfigured(error: unknown): boolean {
  return failureText(error, '').includes(NO_UPDATE_ADDRESS)
}

/**
 * A failed update check as a user reads it: the status line's text and the
 * notification's message (each a catalog key or the error's own text). The
 * updater's English words about a missing update address never reach the
 * user as such (see `isNotConfigured`).
 */
export function updateCheckFailure(error: unknown): { status: string; message?: string } {
  const text = failureText(error, 'settings.notifications.checkFailedMessage')
  if (text.includes(NO_UPDATE_ADDRESS)) return { status: CHECK_FAILED }
  const plain = plainUpdateFailure(text)
  return { status: plain, message: plain }
}
