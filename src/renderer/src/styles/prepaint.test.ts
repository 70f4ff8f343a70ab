import { describe, expect, it, beforeEach } from 'vitest'
import { PREPAINT_DARK_BG, PREPAINT_LIGHT_BG, PREPAINT_SCRIPT } from './prepaint'
import { TOKENS } from './token-table'
import { canonical } from './css-test-utils'

interface Env {
  stored: string | null
  systemDark: boolean
  storageThrows?: boolean
  noMatchMedia?: boolean
}

// Runs the inline text exactly as a page would, against a fake window.
function run(env: Env) {
  const fakeWindow = {
    localStorage: {
      getItem(key: string) {
        if (env.storageThrows) throw new Error('SecurityError')
        return key === 'theme-preference' ? env.stored : null
      },
    },
    matchMedia: env.noMatchMedia
      ? undefined
      : (query: string) => ({ matches: query === '(prefers-color-scheme: dark)' && env.systemDark }),
  }
  new Function('window', 'document', PREPAINT_SCRIPT)(fakeWindow, document)
  const root = document.documentElement
  return {
    dark: root.classList.contains('dark'),
    background: root.style.backgroundColor,
    colorScheme: root.style.colorScheme,
    body: document.body.style.backgroundColor,
  }
}

const DARK = 'rgb(14, 17, 23)'
const LIGHT = 'rgb(244, 246, 250)'

describe('pre-paint colour mode', () => {
  beforeEach(() => {
    // The main page's markup: dark background, no class.
    document.documentElement.className = ''
    document.documentElement.removeAttribute('style')
    document.documentElement.style.backgroundColor = '#0e1117'
    document.documentElement.style.colorScheme = 'dark light'
    document.body.removeAttribute('style')
  })

  it.each([
    { stored: 'dark', systemDark: false, dark: true },
    { stored: 'dark', systemDark: true, dark: true },
    { stored: 'light', systemDark: true, dark: false },
    { stored: 'light', systemDark: false, dark: false },
    { stored: 'blue', systemDark: true, dark: false },
    { stored: 'Dark', systemDark: true, dark: false },
    { stored: 'system', systemDark: true, dark: true },
    { stored: 'system', systemDark: false, dark: false },
    { stored: null, systemDark: true, dark: true },
    { stored: null, systemDark: false, dark: false },
  ])('stored $stored with system dark $systemDark gives dark=$dark', ({ stored, systemDark, dark }) => {
    const r = run({ stored, systemDark })
    expect(r).toEqual({ dark, background: dark ? DARK : LIGHT, colorScheme: 'dark light', body: dark ? DARK : LIGHT })
  })

  it('paints the app background of each mode: the pre-paint colours are those of --color-bg-app', () => {
    // They must be known before any style sheet loads, so they are repeated here.
    const bg = TOKENS.find((t) => t.name === '--color-bg-app')!
    expect([PREPAINT_LIGHT_BG, PREPAINT_DARK_BG].map(canonical)).toEqual([bg.light, bg.dark].map((v) => canonical(v!)))
  })

  it('removes a "dark" class the markup started with when the mode is light', () => {
    document.documentElement.classList.add('dark')
    expect(run({ stored: 'light', systemDark: true }).dark).toBe(false)
  })

  it.each([
    { name: 'blocked storage', storageThrows: true },
    { name: 'no matchMedia', noMatchMedia: true },
  ])('leaves the markup as it is on failure: $name', (failure) => {
    document.documentElement.classList.add('dark')
    const r = run({ stored: 'light', systemDark: false, ...failure })
    expect(r).toEqual({ dark: true, background: DARK, colorScheme: 'dark light', body: '' })
  })

  it('gives the body the background once the document is parsed', () => {
    let parsed: (() => void) | undefined
    const realAdd = document.addEventListener.bind(document)
    Object.defineProperty(document, 'readyState', { configurable: true, get: () => 'loading' })
    document.addEventListener = ((type: string, fn: () => void) => {
      if (type === 'DOMContentLoaded') parsed = fn
      else realAdd(type, fn)
    }) as typeof document.addEventListener
    try {
      const r = run({ stored: 'dark', systemDark: false })
      expect(r.body).toBe('')
      parsed?.()
      expect(document.body.style.backgroundColor).toBe(DARK)
    } finally {
      document.addEventListener = realAdd
      delete (document as { readyState?: string }).readyState
    }
  })
})
