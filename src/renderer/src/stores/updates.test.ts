import { describe, expect, it } from 'vitest'
import { deferred, settle } from '@/testing/fakeBackend'
import { libraryRecord, useStoreHarness } from '@/testing/libraryStore'
import { useUpdatesStore } from './updates'

const h = useStoreHarness()

describe('updates', () => {
  it('runStartupUpdateCheck in Manual mode only records the available version', async () => {
    const store = await h.loadedStore(() => libraryRecord({ settings: { ...libraryRecord().settings, update_mode: 'Manual' } }))
    await store.runStartupUpdateCheck()
    expect(store.updateAvailable).toBe('2.0.0')
    expect(h.be.names()).toEqual(['check_for_updates'])
    expect(h.services.notify).not.toHaveBeenCalled()
  })

  it.each<[string, () => Promise<null> | null, string, string[]]>([
    ['installed', () => null, 'installed', ['success', 'Update Installed']],
    ['failed', () => Promise.reject(new Error('Signature check failed')), 'failed', ['error', 'Automatic Update Failed']],
  ])('runStartupUpdateCheck in Automatic mode: found, then %s, in one story; the state the settings show', async (_n, answer, kind, last) => {
    const store = await h.loadedStore()
    h.be.on('install_update', answer)
    await store.runStartupUpdateCheck()
    const told = h.services.notify.mock.calls.map(([n]) => [n.type, n.title, n.story])
    expect(told).toEqual([['success', 'Update Found', 'startup-update'], [...last, 'startup-update']])
    expect(useUpdatesStore().state.kind).toBe(kind)
    expect(store.updateAvailable).toBe('2.0.0')
  })

  it('a check asked for while one runs is skipped, from any caller', async () => {
    const store = await h.loadedStore(() => libraryRecord({ settings: { ...libraryRecord().settings, update_mode: 'Manual' } }))
    await Promise.all([store.runStartupUpdateCheck(), store.refreshUpdateAvailability(), useUpdatesStore().check()])
    expect(h.be.names()).toEqual(['check_for_updates'])
    expect(useUpdatesStore().state).toEqual({ kind: 'available', update: { version: '2.0.0', releaseNotes: null } })
  })

  it('a missing update command fails quietly', async () => {
    const store = await h.loadedStore()
    h.be.on('check_for_updates', () => Promise.reject('Command check_for_updates not found'))
    await expect(store.runStartupUpdateCheck()).resolves.toBeUndefined()
    expect(store.updateAvailable).toBeNull()
    expect(h.services.notify).not.toHaveBeenCalled()
  })

  it('an install shows its package coming and a cancel stops it: cancelled, no notice, nothing followed after', async () => {
    await h.loadedStore()
    const updates = useUpdatesStore()
    await updates.check()
    const held = deferred<null>()
    h.be.on('install_update', () => held.promise)
    h.be.on('cancel_update', () => {
      held.reject('Failed to download and install update: cancelled')
      return true
    })
    const installing = updates.install(false)
    await settle()
    h.be.emit('update_download_progress', { phase: 'downloading', received: 4096, total: 16384 })
    expect(updates.state).toMatchObject({ kind: 'installing', progress: { phase: 'downloading', received: 4096, total: 16384 } })
    await updates.cancel()
    expect(await installing).toMatchObject({ ok: false, cancelled: true })
    expect(updates.state).toEqual({ kind: 'cancelled', step: 'install', update: { version: '2.0.0', releaseNotes: null } })
    expect(h.be.listenerCount('update_download_progress')).toBe(0)
    expect(h.services.notify).not.toHaveBeenCalled()
    // Nothing runs: a cancel asks nothing.
    await updates.cancel()
    expect(h.be.callsOf('cancel_update')).toHaveLength(1)
  })

  it.each([
    ['Failed to check for updates: cancelled', { kind: 'cancelled', step: 'check', update: null }],
    ['Failed to check for updates: error sending request for url (https://u.example/latest)', { kind: 'failed', step: 'check', text: 'settings.updates.progress.unreachable', update: null }],
  ])('a check that ends with %j', async (text, state) => {
    await h.loadedStore()
    const updates = useUpdatesStore()
    h.be.on('check_for_updates', () => Promise.reject(text))
    await updates.check()
    expect(updates.state).toEqual(state)
  })
})
