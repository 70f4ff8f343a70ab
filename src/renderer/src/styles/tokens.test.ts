import { readFileSync } from 'node:fs'
import { fileURLToPath } from 'node:url'
import { dirname, resolve } from 'node:path'
import { describe, expect, it } from 'vitest'
import { TOKENS, tokenTable } from './token-table'
import { canonical, parseBlocks, parseDeclarations, resolveValue, stripComments } from './css-test-utils'

const here = dirname(fileURLToPath(import.meta.url))
const read = (name: string) => readFileSync(resolve(here, name), 'utf8')

function tokenMaps(css: string) {
  const blocks = parseBlocks(css)
  const light = blocks.find((b) => b.selector === ':root' && b.context.length === 0)
  const dark = blocks.find((b) => b.selector === ':root.dark' && b.context.length === 0)
  if (!light || !dark) throw new Error('tokens.css must hold :root and :root.dark blocks')
  return { light: light.declarations, dark: dark.declarations }
}

describe('design tokens', () => {
  const { light, dark } = tokenMaps(read('tokens.css'))
  const darkResolved = new Map([...light, ...dark])

  // The table is read from tokens.css, and the web-view test holds every
  // token to it: a sheet the reader cannot take must fail, not pass unread.
  it.each([
    ['an undefined reference', ':root { --a: var(--b); } :root.dark {}', /undefined token --b/],
    ['a reference cycle', ':root { --a: var(--b); --b: var(--a); } :root.dark {}', /cycle/],
    ['a token set in dark mode only', ':root { --a: 1px; } :root.dark { --b: 2px; }', /dark mode only: --b/],
    ['a value of no known kind', ':root { --a: calc(100% - var(--b)); --b: 1px; } :root.dark {}', /--a: no known kind/],
    ['a dark value of another kind', ':root { --a: 1px; } :root.dark { --a: #fff; }', /--a: dark value "#fff" is of another kind/],
    ['no dark block', ':root { --a: 1px; }', /:root.dark/],
  ])('the table refuses a sheet with %s', (_, css, error) => {
    expect(() => tokenTable(css)).toThrow(error)
  })

  it('the table resolves references and sums per mode: a token defined through another follows its dark value', () => {
    const css = ':root { --a: 4px; --b: calc(var(--a) * 2 + 1px); --c: #fff; --d: var(--c); } :root.dark { --c: #000; }'
    expect(tokenTable(css)).toEqual([
      { name: '--a', light: '4px', kind: 'length' },
      { name: '--b', light: '9px', kind: 'length' },
      { name: '--c', light: '#fff', dark: '#000', kind: 'color' },
      { name: '--d', light: '#fff', dark: '#000', kind: 'color' },
    ])
  })

  it('the dark block switches only tokens with a value of their own that differs in dark mode', () => {
    // Tokens defined through another token follow it and need no dark entry.
    const needless = [...dark.keys()].filter(
      (name) =>
        light.get(name)!.startsWith('var(') ||
        canonical(resolveValue(dark.get(name)!, darkResolved)) === canonical(resolveValue(light.get(name)!, light)),
    )
    expect(needless).toEqual([])
  })

  it("the framework's theme block only names tokens, each pointing at the token itself", () => {
    const body = stripComments(read('shared.css')).match(/@theme\b[^{]*\{([^}]*)\}/)?.[1]
    expect(body, '@theme block in shared.css').toBeDefined()
    const entries = [...parseDeclarations(body!)]
    expect(entries.length).toBeGreaterThan(0)
    const known = new Set(TOKENS.map((t) => t.name))
    expect(entries.filter(([name, value]) => !known.has(name) || value !== `var(${name})`)).toEqual([])
  })

  it('mends the tokens components use without a palette value, from their counterparts', () => {
    const mended = Object.fromEntries(TOKENS.filter((t) => t.mended).map((t) => [t.name, light.get(t.name)]))
    expect(mended).toEqual({
      '--color-error': 'var(--color-danger)',
      '--color-error-bg': 'var(--color-danger-soft)',
      '--color-error-bg-hover': '#ff5c5c33',
      '--color-danger-subtle': 'var(--color-danger-soft)',
      '--text-l': 'var(--text-lg)',
    })
  })

  it('only the root class "dark" switches modes: no colour-scheme media queries in the sheets', () => {
    for (const sheet of ['tokens.css', 'shared.css', 'base.css', 'controls.css', 'main.css', 'frame.css', 'motion.css', 'help.css']) {
      expect(read(sheet), sheet).not.toMatch(/prefers-color-scheme/)
    }
  })

  it('success text reaches 4.5:1 against its own tint over either surface, light and dark', () => {
    const table = new Map(tokenTable(read('tokens.css')).map((t) => [t.name, t]))
    const value = (name: string, mode: 'light' | 'dark') => {
      const t = table.get(name)!
      return mode === 'dark' ? (t.dark ?? t.light) : t.light
    }
    const rgb = (hex: string) => {
      const h = hex.slice(1)
      const full = h.length <= 4 ? [...h.slice(0, 3)].map((c) => c + c).join('') : h.slice(0, 6)
      return [0, 2, 4].map((i) => parseInt(full.slice(i, i + 2), 16))
    }
    const luminance = (c: number[]) =>
      c.map((v) => v / 255).map((v) => (v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4)).reduce((sum, v, i) => sum + v * [0.2126, 0.7152, 0.0722][i], 0)
    const ratio = (a: number[], b: number[]) => {
      const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x)
      return (hi + 0.05) / (lo + 0.05)
    }
    // The validated key's look: the success colour at 14% over the ground, the text in the success text colour.
    const ratios = (['light', 'dark'] as const).flatMap((mode) =>
      ['--color-bg-surface', '--color-bg-app'].map((ground) => {
        const under = rgb(value(ground, mode))
        const tint = rgb(value('--color-success', mode)).map((c, i) => c * 0.14 + under[i] * 0.86)
        return { mode, ground, ok: ratio(rgb(value('--color-success-text', mode)), tint) >= 4.5 }
      }),
    )
    expect(ratios.filter((r) => !r.ok)).toEqual([])
    expect(read('../components/settings/SettingsGiphy.vue')).toMatch(/\.is-valid:disabled \{[^}]*\scolor: var\(--color-success-text\)/)
  })

  it('the splash sheet carries the tokens alone', () => {
    const imports = [...read('splash.css').matchAll(/@import\s+"([^"]+)"/g)].map((m) => m[1])
    expect(imports).toEqual(['./tokens.css'])
    expect(parseBlocks(read('splash.css'))).toEqual([])
  })
})
