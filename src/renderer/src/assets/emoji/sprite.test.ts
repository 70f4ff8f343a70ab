import { readFileSync } from 'node:fs'
import { fileURLToPath } from 'node:url'
import { dirname, resolve } from 'node:path'
import { describe, expect, it } from 'vitest'
import { buildSprite, loadNotoSource, reidentify, stemFor } from '../../../../../scripts/build-emoji-sprite.mjs'

const here = dirname(fileURLToPath(import.meta.url))
// The sprite as the build makes it from the installed drawings.
const sprite = buildSprite(loadNotoSource()).svg
const fileNames: string[] = JSON.parse(readFileSync(resolve(here, 'emoji-file-names.json'), 'utf8'))

describe('emoji sprite generator', () => {
  it.each([
    [['1f600'], 'emoji_u1f600'],
    [['a9'], 'emoji_u00a9'],
    [['00A9', 'FE0F'], 'emoji_u00a9'],
    [['23', 'fe0f', '20e3'], 'emoji_u0023_20e3'],
    [['1f9d1', '200d', '1f373'], 'emoji_u1f9d1_200d_1f373'],
    [['2764', 'fe0f', '200d', '1f525'], 'emoji_u2764_200d_1f525'],
  ])('stem of %j is %s', (codePoints, stem) => {
    expect(stemFor(codePoints)).toBe(stem)
  })

  it('gives each drawing its own gradient ids and rewrites only references to them', () => {
    const body =
      '<linearGradient id="a"/><radialGradient id="b" xlink:href="#a"/>' +
      '<path fill="url(#a)" stroke="url(#b)"/><use href="#b"/><path fill="url(#elsewhere)"/>'
    expect(reidentify(body, 'emoji_u1f600')).toBe(
      '<linearGradient id="emoji_u1f600-a"/><radialGradient id="emoji_u1f600-b" xlink:href="#emoji_u1f600-a"/>' +
        '<path fill="url(#emoji_u1f600-a)" stroke="url(#emoji_u1f600-b)"/><use href="#emoji_u1f600-b"/>' +
        '<path fill="url(#elsewhere)"/>',
    )
  })

  it('the committed name list is what the generator makes from the installed drawings', () => {
    expect(buildSprite(loadNotoSource()).fileNames).toEqual(fileNames)
  })
})

describe('built emoji sprite', () => {
  const symbolIds = [...sprite.matchAll(/<symbol id="([^"]+)" viewBox="([^"]+)"/g)]

  it('has one 128-unit symbol per listed file, named emoji-symbol- + the file stem', () => {
    expect(sprite.startsWith('<svg xmlns="http://www.w3.org/2000/svg"')).toBe(true)
    expect(symbolIds.map((m) => m[1])).toEqual(fileNames.map((f) => 'emoji-symbol-' + f.replace(/\.svg$/, '')))
    expect(new Set(symbolIds.map((m) => m[2]))).toEqual(new Set(['0 0 128 128']))
    for (const name of fileNames) expect(name).toMatch(/^emoji_u[0-9a-f]{4,}(_[0-9a-f]{4,})*\.svg$/)
    expect(fileNames.some((n) => n.includes('_fe0f'))).toBe(false)
  })

  it.each(['emoji_u1f600.svg', 'emoji_u00a9.svg', 'emoji_u0023_20e3.svg', 'emoji_u1f44d_1f3fd.svg', 'emoji_u1f525.svg'])(
    'includes %s',
    (name) => expect(fileNames).toContain(name),
  )

  it('no id inside the sprite is defined twice', () => {
    const ids = [...sprite.matchAll(/\sid="([^"]+)"/g)].map((m) => m[1])
    expect(ids.length - new Set(ids).size).toBe(0)
  })
})
