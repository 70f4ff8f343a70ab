import { readFileSync } from 'node:fs'
import { dirname, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { describe, expect, it } from 'vitest'
import { APP_VERSION } from './version'

describe('product version', () => {
  it('is the one in VERSION, which the back end is built from', () => {
    const file = resolve(dirname(fileURLToPath(import.meta.url)), '../../../../VERSION')
    expect(APP_VERSION).toBe(readFileSync(file, 'utf8').trim())
    expect(APP_VERSION).toMatch(/^(0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*)$/)
  })
})
