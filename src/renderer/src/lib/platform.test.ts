import { describe, expect, it } from 'vitest'
import { detectPlatform, hasPrimaryModifier, primaryModifierName } from './platform'

const WEBKITGTK = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15'
const SAFARI_MAC = 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15'

describe('platform', () => {
  it.each([
    [{ platform: 'Linux x86_64', userAgent: WEBKITGTK }, 'linux', 'Ctrl'],
    // A Safari-on-macOS agent text on Linux: the platform text decides.
    [{ platform: 'Linux x86_64', userAgent: SAFARI_MAC }, 'linux', 'Ctrl'],
    [{ platform: 'MacIntel', userAgent: SAFARI_MAC }, 'macos', 'Cmd'],
    [{ platform: 'Win32', userAgent: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64)' }, 'windows', 'Ctrl'],
    [{ platform: '', userAgent: 'Something Darwin/23' }, 'macos', 'Cmd'],
    [{ platform: '', userAgent: 'FreeBSD amd64' }, 'linux', 'Ctrl'],
    [{}, 'linux', 'Ctrl'],
  ] as const)('%j → %s, %s', (nav, platform, modifier) => {
    expect(detectPlatform(nav)).toBe(platform)
    expect(primaryModifierName(nav)).toBe(modifier)
    expect(hasPrimaryModifier({ ctrlKey: true, metaKey: false }, nav)).toBe(modifier === 'Ctrl')
    expect(hasPrimaryModifier({ ctrlKey: false, metaKey: true }, nav)).toBe(modifier === 'Cmd')
  })
})
