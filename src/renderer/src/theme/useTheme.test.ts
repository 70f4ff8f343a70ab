import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createThemeService, type ThemeEnvironment } from './useTheme'

function environment(stored: string | null, systemDark = false) {
  const storage = new Map<string, string>()
  if (stored !== null) storage.set('theme-preference', stored)
  const queryListeners: Array<(e: { matches: boolean }) => void> = []
  const windowListeners: Array<(e: Partial<StorageEvent>) => void> = []
  const channel = { postMessage: vi.fn(), onmessage: null as ((e: MessageEvent) => void) | null }
  const query = { matches: systemDark, addEventListener: (_: string, fn: (e: { matches: boolean }) => void) => void queryListeners.push(fn) }
  const icon = vi.fn((_isDark: boolean): Promise<unknown> => Promise.resolve(null))
  const warn = vi.fn()
  const root = document.createElement('html')
  const env: ThemeEnvironment = {
    storage: () => ({ getItem: (k) => storage.get(k) ?? null, setItem: (k, v) => void storage.set(k, v) }),
    colorSchemeQuery: () => query as unknown as MediaQueryList,
    openChannel: () => channel,
    eventTarget: () => ({ addEventListener: (_: string, fn: (e: Partial<StorageEvent>) => void) => void windowListeners.push(fn) }) as unknown as Window,
    root: () => root,
    setWindowIcon: icon,
    randomId: () => 'me',
    warn,
  }
  return {
    env,
    storage,
    channel,
    icon,
    warn,
    root,
    systemChanges: (matches: boolean) => {
      query.matches = matches
      queryListeners.forEach((fn) => fn({ matches }))
    },
    storageEvent: (key: string, newValue: string | null) => windowListeners.forEach((fn) => fn({ key, newValue })),
  }
}

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

describe('useTheme', () => {
  it.each([
    ['dark', false, 'dark', true],
    ['light', true, 'light', false],
    ['system', true, 'system', true],
    [null, false, 'system', false],
    ['blue', true, 'system', true],
  ] as const)('stored %s with a dark system %s: mode %s, dark %s', (stored, systemDark, mode, dark) => {
    const e = environment(stored, systemDark)
    const theme = createThemeService(e.env)
    expect(theme.getSavedTheme()).toBe(mode)
    expect(theme.theme.value).toBe(mode)
    expect(theme.isDark.value).toBe(dark)
    expect(e.root.classList.contains('dark')).toBe(dark)
    expect(e.icon).toHaveBeenLastCalledWith(dark)
    // Applying at start-up neither stores nor announces.
    expect(e.channel.postMessage).not.toHaveBeenCalled()
  })

  it('setTheme applies, stores and announces with its own source id', () => {
    const e = environment('light')
    const theme = createThemeService(e.env)
    theme.setTheme('dark', {})
    expect(e.storage.get('theme-preference')).toBe('dark')
    expect(e.channel.postMessage).toHaveBeenCalledWith({ theme: 'dark', sourceId: 'me' })
    expect(e.root.classList.contains('dark')).toBe(true)
    expect(e.root.style.backgroundColor).toBe('rgb(14, 17, 23)')
  })

  it('applies changes from other windows without storing or announcing them', () => {
    const e = environment('light')
    const theme = createThemeService(e.env)
    e.storageEvent('theme-preference', 'dark')
    expect(theme.theme.value).toBe('dark')
    e.channel.onmessage!({ data: { theme: 'light', sourceId: 'other' } } as MessageEvent)
    expect(theme.theme.value).toBe('light')
    e.channel.onmessage!({ data: { theme: 'dark', sourceId: 'me' } } as MessageEvent)
    e.storageEvent('other-key', 'dark')
    e.storageEvent('theme-preference', '')
    expect(theme.theme.value).toBe('light')
    expect(e.storage.get('theme-preference')).toBe('light')
    expect(e.channel.postMessage).not.toHaveBeenCalled()
  })

  it('follows the system while the mode is "system"', () => {
    const e = environment('system', false)
    const theme = createThemeService(e.env)
    e.systemChanges(true)
    expect(theme.isDark.value).toBe(true)
    expect(e.root.classList.contains('dark')).toBe(true)
    theme.setTheme('light')
    e.systemChanges(false)
    e.systemChanges(true)
    expect(theme.isDark.value).toBe(false)
  })

  it('warns when the window icon has not settled within 2 s, and when it fails', async () => {
    const e = environment('dark')
    e.icon.mockImplementation(() => new Promise(() => {}))
    createThemeService(e.env)
    vi.advanceTimersByTime(1999)
    expect(e.warn).not.toHaveBeenCalled()
    vi.advanceTimersByTime(1)
    expect(e.warn).toHaveBeenCalledWith('Window icon update timed out')
    e.icon.mockImplementation(() => Promise.reject('no icon file'))
    const theme = createThemeService(e.env)
    theme.setTheme('light')
    await vi.runAllTimersAsync()
    expect(e.warn).toHaveBeenCalledWith('Failed to update window icon:', 'no icon file')
  })
})
