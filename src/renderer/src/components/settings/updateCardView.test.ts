// The Updates card's view of each state of the update flow.
import { describe, expect, it } from 'vitest'
import type { UpdateState } from '@/stores/updateState'
import { type UpdateCardView, updateCardView } from './updateCardView'

const update = { version: '2.0.0', releaseNotes: null }
const args = { version: '2.0.0' }
const INSTALL = 'settings.updates.installUpdate'
const RESTART = 'settings.updates.restartApp'

describe('updateCardView', () => {
  it.each<[UpdateState, Partial<UpdateCardView>]>([
    [{ kind: 'idle' }, { status: null, update: null, checking: false, checkDisabled: false }],
    [{ kind: 'checking', known: update }, { status: null, update: null, checking: true, checkDisabled: true, cancellable: true }],
    [{ kind: 'upToDate' }, { status: { kind: 'info', text: 'settings.updates.latestVersion' }, update: null }],
    [{ kind: 'available', update }, { status: { kind: 'info', text: 'settings.updates.available', args }, update, installKey: INSTALL, installDisabled: false }],
    [
      { kind: 'installing', update, automatic: true, progress: null },
      {
        status: { kind: 'info', text: 'settings.updates.availableAuto', args },
        checking: true,
        checkDisabled: true,
        installKey: 'settings.updates.installing',
        installDisabled: true,
        cancellable: true,
        progress: null,
      },
    ],
    [
      { kind: 'installing', update, automatic: false, progress: null },
      { status: { kind: 'info', text: 'settings.updates.available', args }, checking: false, checkDisabled: true, installDisabled: true },
    ],
    [
      { kind: 'installing', update, automatic: false, progress: { phase: 'downloading', received: 250, total: 1000 } },
      {
        status: { kind: 'info', text: 'settings.updates.progress.downloading', sizes: { received: 250, total: 1000 } },
        cancellable: true,
        progress: { fraction: 0.25 },
      },
    ],
    [
      { kind: 'installing', update, automatic: false, progress: { phase: 'downloading', received: 250, total: null } },
      { status: { kind: 'info', text: 'settings.updates.progress.downloadingSize', sizes: { received: 250 } }, progress: { fraction: null } },
    ],
    [
      { kind: 'installing', update, automatic: true, progress: { phase: 'installing', received: 0, total: null } },
      { status: { kind: 'info', text: 'settings.updates.progress.installing' }, cancellable: false, progress: null, installDisabled: true },
    ],
    [
      { kind: 'cancelled', step: 'check', update: null },
      { status: { kind: 'info', text: 'settings.updates.progress.checkCancelled' }, update: null, checkDisabled: false, cancellable: false },
    ],
    [
      { kind: 'cancelled', step: 'install', update },
      { status: { kind: 'info', text: 'settings.updates.progress.installCancelled' }, update, installKey: INSTALL, installDisabled: false },
    ],
    [{ kind: 'installed', update }, { status: { kind: 'success', text: 'settings.updates.installed' }, update, installKey: RESTART, checkDisabled: false }],
    [{ kind: 'failed', step: 'check', text: 'offline', update }, { status: { kind: 'error', text: 'offline' }, update: null }],
    [{ kind: 'failed', step: 'install', text: 'bad signature', update }, { status: { kind: 'error', text: 'bad signature' }, update, installKey: INSTALL }],
    [{ kind: 'failed', step: 'restart', text: 'no program', update }, { update, installKey: RESTART, installDisabled: false, cancellable: false }],
  ])('%o', (state, view) => {
    expect(updateCardView(state)).toMatchObject(view)
  })
})
