import { describe, expect, it, vi } from 'vitest'
import { officialWebsiteUrl } from './links'
import { openExternal } from './openExternal'

describe('opening the web site', () => {
  it('adds the campaign parameters to the address', () => {
    expect(officialWebsiteUrl('https://example.org/app')).toBe(
      'https://example.org/app?utm_source=app&utm_medium=menu&utm_campaign=toolbar',
    )
  })

  it('inside the program a failed open is only logged, never retried in a window', async () => {
    const deps = { native: () => true, openUrl: vi.fn(() => Promise.reject('Address refused')), windowOpen: vi.fn(), log: vi.fn() }
    await openExternal('https://example.org/', 'Failed to open official website:', deps)
    expect(deps.openUrl).toHaveBeenCalledWith('https://example.org/')
    expect(deps.windowOpen).not.toHaveBeenCalled()
    expect(deps.log).toHaveBeenCalledWith('Failed to open official website:', 'Address refused')
  })

  it('outside the program a new browser tab opens', async () => {
    const deps = { native: () => false, openUrl: vi.fn(), windowOpen: vi.fn(), log: vi.fn() }
    await openExternal('https://example.org/', 'x', deps)
    expect(deps.windowOpen).toHaveBeenCalledWith('https://example.org/')
    expect(deps.openUrl).not.toHaveBeenCalled()
  })
})
