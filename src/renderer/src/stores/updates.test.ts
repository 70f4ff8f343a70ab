import { describe, expect, it } from 'vitest'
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
})
