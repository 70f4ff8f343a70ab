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

export type UpdateState =
  | { kind: 'idle' }
  /** `known`: the update found before, which a check does not forget until it answers. */
  | { kind: 'checking'; known: FoundUpdate | null }
  | { kind: 'upToDate' }
  | { kind: 'available'; update: FoundUpdate }
  /** `automatic`: installed right after the check, as the update mode asks. */
  | { kind: 'installing'; update: FoundUpdate; automatic: boolean }
  | { kind: 'installed'; update: FoundUpdate }
  /** `text`: a catalog key or the error's own text; `update`: the update still known. */
  | { kind: 'failed'; step: UpdateStep; text: string; update: FoundUpdate | null }

export type UpdateEvent =
  | { type: 'check' }
  | { type: 'checked'; update: FoundUpdate | null }
  | { type: 'install'; automatic: boolean }
  | { type: 'installed' }
  /** The running step failed: the check, the install, or the restart of an installed update. */
  | { type: 'failed'; text: string }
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
      return state.update
    default:
      return null
  }
}

/** Whether a restart applies an installed update (also again after a restart failed). */
export function restartPending(state: UpdateState): boolean {
  return state.kind === 'installed' || (state.kind === 'failed' && state.step === 'restart')
}

/** Whether an install of the known update may start: a found one, or again after its install failed. */
function installable(state: UpdateState): FoundUpdate | null {
  if (state.kind === 'available') return state.update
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
      return update ? { kind: 'installing', update, automatic: event.automatic } : state
    }
    case 'installed':
      return state.kind === 'installing' ? { kind: 'installed', update: state.update } : state
    case 'failed':
      if (state.kind === 'checking') return { kind: 'failed', step: 'check', text: event.text, update: state.known }
      if (state.kind === 'installing') return { kind: 'failed', step: 'install', text: event.text, update: state.update }
      if (restartPending(state)) return { kind: 'failed', step: 'restart', text: event.text, update: knownUpdate(state) }
      return state
    case 'opened':
      if (state.kind === 'upToDate') return IDLE
      if (state.kind !== 'failed' || !state.update) return state.kind === 'failed' ? IDLE : state
      return state.step === 'restart' ? { kind: 'installed', update: state.update } : { kind: 'available', update: state.update }
  }
}

/** The updater's words for a build made without an update address. */
const NO_UPDATE_ADDRESS = 'Updater does not have any endpoints set.'

/** The title of a failed check, also the status of one the user cannot act on. */
export const CHECK_FAILED = 'settings.notifications.updateCheckFailedTitle'

/**
 * A failed update check as a user reads it: the status line's text (a catalog
 * key or the error's own text) and the notification's message. A build made
 * without an update address says only, in the user's language, that the check
 * failed: the updater's English words about its configuration tell a user
 * nothing to do (they stay in the log).
 */
export function updateCheckFailure(error: unknown): { status: string; message?: string } {
  const text = failureText(error, 'settings.notifications.checkFailedMessage')
  return text.includes(NO_UPDATE_ADDRESS) ? { status: CHECK_FAILED } : { status: text, message: text }
}
