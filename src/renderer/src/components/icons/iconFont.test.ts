// @vitest-environment node
// The icon font the build makes holds every icon the code names, drawn as
// the whole font draws it, and nothing else.
import { readFileSync, readdirSync, statSync } from 'node:fs'
import { join, relative, resolve } from 'node:path'
import { describe, expect, it } from 'vitest'
import { ICON_FONT_SOURCE, PINNED_AXES, fontAxes, openFont, shapeText, subsetIconFont, woff2ToTtf } from '../../../../../scripts/icon-font-subset.mjs'
import { MATERIAL_GLYPH_NAMES, glyphNameFor, isSpriteIconName } from './icons'

const SOURCES = resolve(__dirname, '../..')

function sourceFiles(dir: string, out: string[] = []): string[] {
  for (const name of readdirSync(dir)) {
    const path = join(dir, name)
    if (statSync(path).isDirectory()) sourceFiles(path, out)
    else if (/\.(vue|ts|md)$/.test(name) && !/\.test\.ts$/.test(name) && !path.includes(`${join('src', 'testing')}`)) out.push(path)
  }
  return out
}

/** The string literals an expression can give (not those it compares with). */
function literalsOf(expression: string): string[] {
  const results = expression.replace(/[!=]==?\s*(['`])[^'`]*\1/g, '')
  return [...results.matchAll(/'([^']*)'|`([^`$]*)`/g)].map((m) => m[1] ?? m[2])
}

/**
 * Every icon name the code gives, and where: the `name` of an Icon and the
 * `icon` or `view-icon` of any component in the templates (a bound one by
 * the literals of its expression), `icon:` fields of the code's tables, and
 * the icon tokens of the help articles.
 */
function namedIcons(): Map<string, string> {
  const named = new Map<string, string>()
  const add = (name: string, file: string) => {
    if (!named.has(name)) named.set(name, relative(SOURCES, file))
  }
  for (const file of sourceFiles(SOURCES)) {
    const text = readFileSync(file, 'utf8')
    if (file.endsWith('.md')) {
      for (const m of text.matchAll(/\[icon:([^\s\]]+)/g)) add(m[1], file)
      continue
    }
    for (const m of text.matchAll(/\bicon\s*:\s*['"]([\w-]+)['"]/g)) add(m[1], file)
    if (!file.endsWith('.vue')) continue
    const template = text.slice(text.indexOf('<template>'))
    for (const tag of template.matchAll(/<([A-Za-z][\w-]*)((?:\s+[^\s=>"/]+(?:="[^"]*")?)*)\s*\/?>/g)) {
      for (const [, attribute, value = ''] of tag[2].matchAll(/([^\s=]+)(?:="([^"]*)")?/g)) {
        const bare = attribute.replace(/^(:|v-bind:)/, '')
        if (!((tag[1] === 'Icon' && bare === 'name') || ['icon', 'view-icon', 'viewIcon'].includes(bare))) continue
        if (bare === attribute) add(value, file)
        else for (const literal of literalsOf(value)) add(literal, file)
      }
    }
  }
  return named
}

/**
 * How far apart two outlines lie, in font units (of 960 to the em): the most
 * any point moved, or Infinity when their commands differ. A pinned axis
 * leaves the points on whole units, where the whole font places them between.
 */
function outlineDistance(a: string, b: string): number {
  const commands = (path: string) => path.replace(/[-\d.]+/g, '#')
  if (commands(a) !== commands(b)) return Infinity
  const numbers = (path: string) => (path.match(/[-\d.]+/g) ?? []).map(Number)
  const nb = numbers(b)
  return Math.max(0, ...numbers(a).map((x, i) => Math.abs(x - nb[i])))
}

describe('the icon font', () => {
  it('is made from exactly the glyphs the code names', () => {
    const named = namedIcons()
    // The scan finds the forms it must: a static name, both sides of a choice, a table's field, an article's token.
    expect([...named.keys()]).toEqual(expect.arrayContaining(['folder_open', 'arrow_upward', 'arrow_downward', 'spellcheck', 'more_vert']))
    const glyphs = new Map<string, string>()
    for (const [name, file] of named) if (!isSpriteIconName(name)) glyphs.set(glyphNameFor(name), file)
    const listed = new Set<string>(MATERIAL_GLYPH_NAMES)
    // A name here is drawn as its letters: add it to MATERIAL_GLYPH_NAMES.
    expect([...glyphs].filter(([g]) => !listed.has(g)).map(([g, file]) => `${g} (${file})`)).toEqual([])
    // A name here is named nowhere any more: take it out of MATERIAL_GLYPH_NAMES.
    expect(MATERIAL_GLYPH_NAMES.filter((g) => !glyphs.has(g))).toEqual([])
  })

  it('holds each listed icon as the whole font draws it, on the fill axis alone, and no other icon', async () => {
    const source = readFileSync(ICON_FONT_SOURCE)
    const subset = await subsetIconFont(MATERIAL_GLYPH_NAMES, source)
    // A subset that kept every ligature would be most of the whole font.
    expect(subset.byteLength).toBeLessThan(source.byteLength / 50)
    const wholeTtf = await woff2ToTtf(source)
    const subsetTtf = await woff2ToTtf(subset)
    for (const fill of [0, 1]) {
      const whole = openFont(wholeTtf, { ...PINNED_AXES, FILL: fill })
      const part = openFont(subsetTtf, { FILL: fill })
      for (const name of MATERIAL_GLYPH_NAMES) {
        const a = shapeText(whole, name).glyphs
        const b = shapeText(part, name).glyphs
        expect(b, name).toHaveLength(1)
        expect(outlineDistance(part.glyphToPath(b[0]), whole.glyphToPath(a[0])), `${name} with fill ${fill}`).toBeLessThanOrEqual(1)
      }
      // An icon of the whole font that no code names: only its letters are left.
      expect(shapeText(part, 'home').glyphs.length).toBeGreaterThan(1)
    }
    expect(fontAxes(subsetTtf)).toEqual(['FILL'])
  })

  it('names the icon the whole font lacks', async () => {
    await expect(subsetIconFont(['content_copy', 'no_such_icon'])).rejects.toThrow('no icon named no_such_icon')
  })
})
