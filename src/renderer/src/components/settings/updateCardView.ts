// What the settings' Updates card shows for each state of the update flow:
// the status line, the found update's block with the download's progress,
// and its buttons.
import { type FoundUpdate, type UpdateState, cancellable } from '@/stores/updateState'

export type StatusKind = 'success' | 'info' | 'error'
export interface StatusMessage {
  kind: StatusKind
  /** A catalog key, or (for errors) the error's own text. */
  text: string
  args?: Record<string, unknown>
  /** Byte counts among the args, which the card writes as sizes. */
  sizes?: Record<string, number>
}

export interface UpdateCardView {
  status: StatusMessage | null
  /** The found update's block, with the install button and the release notes. */
  update: FoundUpdate | null
  /** The check button says it checks (and cannot be pressed). */
  checking: boolean
  checkDisabled: boolean
  /** The install button's catalog key. */
  installKey: string
  installDisabled: boolean
  /** A Cancel button stops the running check or download. */
  cancellable: boolean
  /** The package's download: how much has come (0 to 1, or null when its length is not stated). */
  progress: { fraction: number | null } | null
}

const INSTALL = 'settings.updates.installUpdate'
const INSTALLING = 'settings.updates.installing'
const RESTART = 'settings.updates.restartApp'

const available = (update: FoundUpdate, auto = false): StatusMessage => ({
  kind: 'info',
  text: auto ? 'settings.updates.availableAuto' : 'settings.updates.available',
  args: { version: update.version },
})

function view(over: Partial<UpdateCardView>): UpdateCardView {
  return {
    status: null,
    update: null,
    checking: false,
    checkDisabled: false,
    installKey: INSTALL,
    installDisabled: false,
    cancellable: false,
    progress: null,
    ...over,
  }
}

function unreachable(state: never): never {
  throw new Error(`No view of the update state ${JSON.stringify(state)}`)
}

export function updateCardView(state: UpdateState): UpdateCardView {
  switch (state.kind) {
    case 'idle':
      return view({})
    case 'checking':
      return view({ checking: true, checkDisabled: true, cancellable: true })
    case 'upToDate':
      return view({ status: { kind: 'info', text: 'settings.updates.latestVersion' } })
    case 'available':
      return view({ status: available(state.update), update: state.update })
    case 'installing': {
      // An automatic install belongs to the check that found the update.
      const p = state.progress
      const status: StatusMessage = !p
        ? available(state.update, state.automatic)
        : p.phase === 'installing'
          ? { kind: 'info', text: 'settings.updates.progress.installing' }
          : p.total !== null
            ? { kind: 'info', text: 'settings.updates.progress.downloading', sizes: { received: p.received, total: p.total } }
            : { kind: 'info', text: 'settings.updates.progress.downloadingSize', sizes: { received: p.received } }
      const fraction = p?.phase === 'downloading' && p.total ? Math.min(1, p.received / p.total) : null
      return view({
        status,
        update: state.update,
        checking: state.automatic,
        checkDisabled: true,
        installKey: INSTALLING,
        installDisabled: true,
        cancellable: cancellable(state),
        progress: p?.phase === 'downloading' ? { fraction } : null,
      })
    }
    case 'installed':
      return view({ status: { kind: 'success', text: 'settings.updates.installed' }, update: state.update, installKey: RESTART })
    case 'notConfigured':
      return view({ status: { kind: 'info', text: 'settings.updates.notConfigured' } })
    case 'failed':
      return view({
        status: { kind: 'error', text: state.text },
        // A failed check shows no update: the card shows what the check said.
        update: state.step === 'check' ? null : state.update,
        installKey: state.step === 'restart' ? RESTART : INSTALL,
      })
    case 'cancelled':
      return view({
        status: {
          kind: 'info',
          text: state.step === 'check' ? 'settings.updates.progress.checkCancelled' : 'settings.updates.progress.installCancelled',
        },
        update: state.update,
      })
    default:
      return unreachable(state)
  }
}
