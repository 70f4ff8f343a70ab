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
    [{ kind: 'checking', known: update }, { status: null, update: null, checking: true, checkDisabled: true }],
    [{ kind: 'upToDate' }, { status: { kind: 'info', text: 'settings.updates.latestVersion' }, update: null }],
    [{ kind: 'available', update }, { status: { kind: 'info', text: 'settings.updates.available', args }, update, installKey: INSTALL, installDisabled: false }],
    [
      { kind: 'installing', update, automatic: true },
      { status: { kind: 'info', text: 'settings.updates.availableAuto', args }, checking: true, checkDisabled: true, installKey: 'settings.updates.installing', installDisabled: true },
    ],
    [
      { kind: 'installing', update, automatic: false },
      { status: { kind: 'info', text: 'settings.updates.available', args }, checking: false, checkDisabled: true, installDisabled: true },
    ],
    [{ kind: 'installed', update }, { status: { kind: 'success', text: 'settings.updates.installed' }, update, installKey: RESTART, checkDisabled: false }],
    [{ kind: 'failed', step: 'check', text: 'offline', update }, { status: { kind: 'error', text: 'offline' }, update: null }],
    [{ kind: 'failed', step: 'install', text: 'bad signature', update }, { status: { kind: 'error', text: 'bad signature' }, update, installKey: INSTALL }],
    [{ kind: 'failed', step: 'restart', text: 'no program', update }, { update, installKey: RESTART, installDisabled: false }],
    [{ kind: 'notConfigured' }, { status: { kind: 'info', text: 'settings.updates.notConfigured' }, update: null, checkDisabled: false }],
  ])('%o', (state, view) => {
    expect(updateCardView(state)).toMatchObject(view)
  })
})
