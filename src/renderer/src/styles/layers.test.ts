import { readFileSync } from 'node:fs'
import { fileURLToPath } from 'node:url'
import { dirname, resolve } from 'node:path'
import { describe, expect, it } from 'vitest'
import { LAYERS } from './layers'
import { parseBlocks } from './css-test-utils'

const here = dirname(fileURLToPath(import.meta.url))

describe('stacking scale', () => {
  it('every layer a script names is a whole-number place on the scale of layers.css', () => {
    const scale = parseBlocks(readFileSync(resolve(here, 'layers.css'), 'utf8')).find((b) => b.selector === ':root')
    expect(scale, ':root block of layers.css').toBeDefined()
    const unknown = Object.entries(LAYERS).filter(([, ref]) => {
      const name = /^var\((--z-[\w-]+)\)$/.exec(ref)?.[1]
      return name === undefined || !/^\d+$/.test(scale!.declarations.get(name) ?? '')
    })
    expect(unknown).toEqual([])
  })
})
