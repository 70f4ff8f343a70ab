// The design tokens with the values the pages must resolve to, light and dark,
// read from tokens.css: the style sheet is the one place their values are
// written. Tests hold the style sheets and the live web view to this table.
//
// `kind` says which CSS property can carry the token so that a browser
// normalises the expected and the actual value the same way; it follows from
// the value, and a value of no known kind is an error here rather than a
// check that quietly compares nothing.
//
// For tests only (unit and end-to-end): it reads the sheet from disk.
import { readFileSync } from 'node:fs'
import { dirname, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { canonical, parseBlocks, resolveValue } from './css-test-utils'

export type TokenKind = 'color' | 'shadow' | 'length' | 'duration' | 'easing' | 'font' | 'integer'

export interface TokenSpec {
  name: string
  /** Light value, with every var() and calc() resolved. */
  light: string
  /** Dark value; absent when the dark mode keeps the light value. */
  dark?: string
  kind: TokenKind
  /** Set for tokens components use that the palette did not define. */
  mended?: true
}

// Tokens the components name but the palette leaves out; tokens.css derives
// them from their evident counterparts.
export const MENDED_TOKENS: readonly string[] = [
  '--color-error',
  '--color-error-bg',
  '--color-error-bg-hover',
  '--color-danger-subtle',
  '--text-l',
]

// One shadow of a list: offsets, blur and spread, then the colour.
const SHADOW = String.raw`(inset )?(-?[\d.]+(px)? ){3,4}#[0-9a-f]{3,8}`

// First match wins: "500" is an integer before it could pass for a font name.
const KINDS: readonly [TokenKind, RegExp][] = [
  ['color', /^#[0-9a-f]{3,8}$/i],
  ['shadow', new RegExp(`^${SHADOW}(, ?${SHADOW})*$`, 'i')],
  ['length', /^-?[\d.]+(px|ch)$/],
  ['duration', /^[\d.]+m?s$/],
  ['easing', /^cubic-bezier\([\d., -]+\)$/],
  ['integer', /^-?\d+$/],
  ['font', /^("[^"]+"|[\w-]+)(, ?("[^"]+"|[\w-]+))*$/],
]

function kindOf(name: string, value: string): TokenKind {
  const hit = KINDS.find(([, pattern]) => pattern.test(value))
  if (!hit) throw new Error(`${name}: no known kind of value for "${value}"`)
  return hit[0]
}

/** The table of a token sheet with a `:root` and a `:root.dark` block. */
export function tokenTable(css: string): TokenSpec[] {
  const blocks = parseBlocks(css)
  const light = blocks.find((b) => b.selector === ':root' && b.context.length === 0)?.declarations
  const dark = blocks.find((b) => b.selector === ':root.dark' && b.context.length === 0)?.declarations
  if (!light || !dark) throw new Error('the token sheet must hold :root and :root.dark blocks')
  const darkOnly = [...dark.keys()].filter((name) => !light.has(name))
  if (darkOnly.length) throw new Error(`set in dark mode only: ${darkOnly.join(', ')}`)
  const darkVars = new Map([...light, ...dark])
  const mended = new Set(MENDED_TOKENS)
  return [...light.keys()].map((name) => {
    const lightValue = resolveValue(light.get(name)!, light)
    const darkValue = resolveValue(darkVars.get(name)!, darkVars)
    const spec: TokenSpec = { name, light: lightValue, kind: kindOf(name, lightValue) }
    if (canonical(darkValue) !== canonical(lightValue)) {
      if (kindOf(name, darkValue) !== spec.kind) throw new Error(`${name}: dark value "${darkValue}" is of another kind`)
      spec.dark = darkValue
    }
    if (mended.has(name)) spec.mended = true
    return spec
  })
}

export const TOKENS: readonly TokenSpec[] = tokenTable(
  readFileSync(resolve(dirname(fileURLToPath(import.meta.url)), 'tokens.css'), 'utf8'),
)

/** Value of a token in a mode. */
export function tokenValue(spec: TokenSpec, mode: 'light' | 'dark'): string {
  return mode === 'dark' && spec.dark !== undefined ? spec.dark : spec.light
}
