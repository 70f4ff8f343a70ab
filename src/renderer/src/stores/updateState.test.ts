// The update flow's transitions, as a table: each state with each event it
// takes, and the events it refuses (the same state back).
import { describe, expect, it } from 'vitest'
import { type FoundUpdate, IDLE, type UpdateEvent, type UpdateState, knownUpdate, nextUpdateState } from './updateState'

const v2: FoundUpdate = { version: '2.0.0', releaseNotes: 'Faster' }
const v1: FoundUpdate = { version: '1.9.0', releaseNotes: null }

const checking = (known: FoundUpdate | null = null): UpdateState => ({ kind: 'checking', known })
const available = (update = v2): UpdateState => ({ kind: 'available', update })
const installing = (automatic = false): UpdateState => ({ kind: 'installing', update: v2, automatic })
const installed: UpdateState = { kind: 'installed', update: v2 }
const failed = (step: 'check' | 'install' | 'restart', update: FoundUpdate | null = v2): UpdateState => ({ kind: 'failed', step, text: 'boom', update })
const upToDate: UpdateState = { kind: 'upToDate' }
const notConfigured: UpdateState = { kind: 'notConfigured' }

const check: UpdateEvent = { type: 'check' }
const boom: UpdateEvent = { type: 'failed', text: 'boom' }
const opened: UpdateEvent = { type: 'opened' }

describe('nextUpdateState', () => {
  it.each<[string, UpdateState, UpdateEvent, UpdateState]>([
    // a check
    ['idle: a check starts, knowing nothing', IDLE, check, checking()],
    ['a check keeps the update found before until it answers', available(v1), check, checking(v1)],
    ['after an install a check starts afresh', installed, check, checking(v2)],
    ['after a failure a check starts again', failed('check', null), check, checking()],
    ['the check answers with an update', checking(v1), { type: 'checked', update: v2 }, available(v2)],
    ['the check answers with none', checking(v1), { type: 'checked', update: null }, upToDate],
    ['a failed check keeps what it knew', checking(v1), boom, failed('check', v1)],
    ['a build without an update service says so, and knows no update', checking(v1), { type: 'notConfigured' }, notConfigured],
    ['a check may be asked again there', notConfigured, check, checking()],
    // an install
    ['a found update installs', available(), { type: 'install', automatic: true }, installing(true)],
    ['a failed install can be tried again', failed('install'), { type: 'install', automatic: false }, installing(false)],
    ['the install ends', installing(), { type: 'installed' }, installed],
    ['the install fails', installing(true), boom, failed('install')],
    ['the restart of an installed update fails', installed, boom, failed('restart')],
    ['and fails again', failed('restart'), boom, failed('restart')],
    // opening the settings
    ['opened: no update told is forgotten', upToDate, opened, IDLE],
    ['opened: a failed check without an update is forgotten', failed('check', null), opened, IDLE],
    ['opened: a failed check shows the update known before', failed('check', v1), opened, available(v1)],
    ['opened: a failed install shows the update to install', failed('install'), opened, available()],
    ['opened: a failed restart shows the update installed', failed('restart'), opened, installed],
  ])('%s', (_name, state, event, next) => {
    expect(nextUpdateState(state, event)).toEqual(next)
  })

  it.each<[string, UpdateState, UpdateEvent]>([
    ['a second check while one runs', checking(), check],
    ['a check while an install runs', installing(), check],
    ['an answer without a check', IDLE, { type: 'checked', update: v2 }],
    ['an install with nothing found', IDLE, { type: 'install', automatic: false }],
    ['an install while one runs', installing(), { type: 'install', automatic: false }],
    ['an install of an installed update', installed, { type: 'install', automatic: false }],
    ['an install after a failed check', failed('check'), { type: 'install', automatic: false }],
    ['installed without an install', available(), { type: 'installed' }],
    ['a failure with nothing running', available(), boom],
    ['a failure after no update', upToDate, boom],
    ['opened while checking', checking(v1), opened],
    ['opened while installing', installing(true), opened],
    ['opened with an update found', available(), opened],
    ['opened with an update installed', installed, opened],
    ['opened in a build without an update service: it still has none', notConfigured, opened],
    ['not configured without a check', IDLE, { type: 'notConfigured' }],
    ['not configured while installing', installing(), { type: 'notConfigured' }],
  ])('refused: %s', (_name, state, event) => {
    expect(nextUpdateState(state, event)).toBe(state)
  })

  it('the update known in each state', () => {
    const states = [IDLE, checking(v1), upToDate, available(), installing(), installed, failed('check', null), failed('install')]
    expect(states.map((s) => knownUpdate(s)?.version ?? null)).toEqual([null, '1.9.0', null, '2.0.0', '2.0.0', '2.0.0', null, '2.0.0'])
  })
})
