import { readFileSync } from 'node:fs'
import { fileURLToPath } from 'node:url'
import { dirname, resolve } from 'node:path'
import { describe, expect, it } from 'vitest'
import { TOKENS, tokenValue } from './token-table'
import { canonical, parseBlocks, resolveValue } from './css-test-utils'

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

  it.each(['light', 'dark'] as const)('every token resolves to its %s value', (mode) => {
    const vars = mode === 'light' ? light : darkResolved
    const mismatches = TOKENS.flatMap((spec) => {
      const declared = vars.get(spec.name)
      if (declared === undefined) return [`${spec.name}: missing`]
      const actual = canonical(resolveValue(declared, vars))
      const expected = canonical(tokenValue(spec, mode))
      return actual === expected ? [] : [`${spec.name}: ${actual} != ${expected}`]
    })
    expect(mismatches).toEqual([])
  })

  it('the dark block switches exactly the tokens whose own value differs in dark mode', () => {
    // Tokens defined through another token follow it and need no dark entry.
    const expected = TOKENS.filter((t) => t.dark !== undefined && !light.get(t.name)!.startsWith('var('))
      .map((t) => t.name)
      .sort()
    expect([...dark.keys()].sort()).toEqual(expected)
  })

  it('defines nothing beyond the table', () => {
    const known = new Set(TOKENS.map((t) => t.name))
    expect([...light.keys()].filter((name) => !known.has(name))).toEqual([])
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

  it('the splash sheet carries the tokens alone', () => {
    const imports = [...read('splash.css').matchAll(/@import\s+"([^"]+)"/g)].map((m) => m[1])
    expect(imports).toEqual(['./tokens.css'])
    expect(parseBlocks(read('splash.css'))).toEqual([])
  })
})
