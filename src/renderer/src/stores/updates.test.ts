import { describe, expect, it } from 'vitest'
import { libraryRecord, useStoreHarness } from '@/testing/libraryStore'

const h = useStoreHarness()

describe('updates', () => {
  it('runStartupUpdateCheck in Manual mode only records the available version', async () => {
    const store = await h.loadedStore(() => libraryRecord({ settings: { ...libraryRecord().settings, update_mode: 'Manual' } }))
    await store.runStartupUpdateCheck()
    expect(store.updateAvailable).toBe('2.0.0')
    expect(h.be.names()).toEqual(['check_for_updates'])
    expect(h.services.notify).not.toHaveBeenCalled()
  })


  it('a missing update command fails quietly', async () => {
    const store = await h.loadedStore()
    h.be.on('check_for_updates', () => Promise.reject('Command check_for_updates not found'))
    await expect(store.runStartupUpdateCheck()).resolves.toBeUndefined()
    expect(store.updateAvailable).toBeNull()
    expect(h.services.notify).not.toHaveBeenCalled()
  })
})
