// The utility framework ships theme variables with our token names
// (--text-sm is 14px there, 13px here; --shadow-md, --font-mono ...). Compile
// the shared sheet the way the build does and check that ours win: they
// must be unlayered, the framework's inside its theme layer.
import { fileURLToPath } from 'node:url'
import { dirname, resolve } from 'node:path'
import { readFileSync } from 'node:fs'
import { describe, expect, it } from 'vitest'
import { compile } from '@tailwindcss/node'
import { TOKENS } from './token-table'
import { canonical, parseBlocks } from './css-test-utils'

const here = dirname(fileURLToPath(import.meta.url))

async function compiledShared(candidates: string[]) {
  const compiler = await compile(readFileSync(resolve(here, 'shared.css'), 'utf8'), {
    base: here,
    onDependency: () => {},
  })
  return compiler.build(candidates)
}

describe('framework layering', () => {
  it('our tokens are unlayered and the framework defaults of the same names sit in its theme layer', async () => {
    const css = await compiledShared(['text-sm', 'rounded-lg', 'font-mono'])
    const blocks = parseBlocks(css)
    const ours = blocks.find((b) => b.context.length === 0 && b.selector === ':root')!
    expect(ours, 'unlayered :root block').toBeDefined()
    for (const spec of TOKENS) expect(ours.declarations.has(spec.name), spec.name).toBe(true)

    // The framework emits the theme variables the used utilities need.
    const clashing = ['--text-sm', '--radius-lg', '--font-mono']
    for (const name of clashing) {
      const layered = blocks.filter((b) => b.declarations.has(name) && b.context.length > 0)
      expect(layered.length, name).toBeGreaterThan(0)
      for (const b of layered) expect(b.context, name).toEqual(['@layer theme'])
    }
    expect(canonical(ours.declarations.get('--text-sm')!)).toBe('13px')
  })

  it('utilities read the tokens, so a utility class takes our value', async () => {
    const css = await compiledShared(['text-sm', 'bg-bg-elevated', 'text-text-secondary', 'font-ui-condensed'])
    const utility = (selector: string) => parseBlocks(css).find((b) => b.selector === selector)?.declarations
    expect(utility('.text-sm')?.get('font-size')).toBe('var(--text-sm)')
    expect(utility('.bg-bg-elevated')?.get('background-color')).toMatch(/^var\(--color-bg-elevated/)
    expect(utility('.text-text-secondary')?.get('color')).toMatch(/^var\(--color-text-secondary/)
    expect(utility('.font-ui-condensed')?.get('font-family')).toMatch(/^var\(--font-ui-condensed/)
  })

  it('the dark: variant follows the root class, not the system colour scheme', async () => {
    const css = await compiledShared(['dark:bg-bg-surface'])
    const rule = parseBlocks(css).find((b) => b.declarations.get('background-color')?.startsWith('var(--color-bg-surface'))
    expect(rule?.selector).toMatch(/:where\(\.dark, ?\.dark \*\)/)
    expect(rule?.context.join(' ')).not.toMatch(/prefers-color-scheme/)
  })

  it('the control classes sit below the utilities: components layer, declared before utilities', async () => {
    const css = await compiledShared([])
    const order = css.match(/@layer\s+([\w-]+(?:\s*,\s*[\w-]+)+)\s*;/)
    expect(order?.[1].split(/\s*,\s*/)).toEqual(['theme', 'base', 'components', 'utilities'])
    const btn = parseBlocks(css).find((b) => b.selector === '.btn')
    expect(btn?.context).toEqual(['@layer components'])
  })
})
