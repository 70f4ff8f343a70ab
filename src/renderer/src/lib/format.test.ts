import { describe, expect, it } from 'vitest'
import { createFormatter } from './format'

// Intl writes some groupings with no-break blanks; the tables use plain ones.
const plain = (text: string | null) => text?.replace(/[\u00a0\u202f]/g, ' ') ?? null

const LANGS = ['en', 'da', 'de', 'es', 'fi', 'fr', 'nb', 'sv'] as const

describe('file sizes', () => {
  // bytes, then the text per language in the order of LANGS
  const table: ReadonlyArray<readonly [number | null, readonly string[]]> = [
    [0, ['0 kB', '0 kB', '0 kB', '0 kB', '0 kt', '0 ko', '0 kB', '0 kB']],
    [null, ['0 kB', '0 kB', '0 kB', '0 kB', '0 kt', '0 ko', '0 kB', '0 kB']],
    [1023, ['1 kB', '1 kB', '1 kB', '1 kB', '1 kt', '1 ko', '1 kB', '1 kB']],
    [512, ['0.5 kB', '0,5 kB', '0,5 kB', '0,5 kB', '0,5 kt', '0,5 ko', '0,5 kB', '0,5 kB']],
    [70_963, ['69.3 kB', '69,3 kB', '69,3 kB', '69,3 kB', '69,3 kt', '69,3 ko', '69,3 kB', '69,3 kB']],
    // Just under 1 MiB rounds to a whole megabyte, never "1,024 kB".
    [1_048_575, ['1 MB', '1 MB', '1 MB', '1 MB', '1 Mt', '1 Mo', '1 MB', '1 MB']],
    [1_572_864, ['1.5 MB', '1,5 MB', '1,5 MB', '1,5 MB', '1,5 Mt', '1,5 Mo', '1,5 MB', '1,5 MB']],
    [3 * 1024 ** 3, ['3 GB', '3 GB', '3 GB', '3 GB', '3 Gt', '3 Go', '3 GB', '3 GB']],
  ]
  it.each(LANGS.map((lang, i) => [lang, i] as const))('read in %s', (lang, i) => {
    const f = createFormatter(lang)
    for (const [bytes, texts] of table) expect(plain(f.size(bytes)), String(bytes)).toBe(texts[i])
  })
})

describe('counts', () => {
  it.each([
    ['en', '40,000'],
    ['da', '40.000'],
    ['de', '40.000'],
    ['es', '40.000'],
    ['fi', '40 000'],
    ['fr', '40 000'],
    ['nb', '40 000'],
    ['sv', '40 000'],
  ])('40000 in %s reads %s', (lang, text) => {
    const f = createFormatter(lang)
    expect(plain(f.count(40_000))).toBe(text)
    expect(f.count(7)).toBe('7')
    expect(f.count(undefined)).toBe('0')
  })
})

describe('lengths', () => {
  const seconds = (value: string) => `${value} s`
  it.each([
    // ms, English, Swedish
    [300, '0.3 s', '0,3 s'],
    [4, '0 s', '0 s'],
    [1_234, '1.23 s', '1,23 s'],
    [4_500, '4.5 s', '4,5 s'],
    [59_990, '59.99 s', '59,99 s'],
    [60_000, '1:00', '1:00'],
    [65_400, '1:05', '1:05'],
    [61_999, '1:01', '1:01'],
    [3_600_000, '60:00', '60:00'],
  ] as const)('%d ms reads %s (en) and %s (sv)', (ms, en, sv) => {
    expect(createFormatter('en', seconds).duration(ms)).toBe(en)
    expect(createFormatter('sv', seconds).duration(ms)).toBe(sv)
  })

  it.each([0, -5, null, undefined, Number.NaN])('%s has no length', (ms) => {
    expect(createFormatter('de').duration(ms)).toBeNull()
  })

  it('writes the seconds through the form it is given', () => {
    expect(createFormatter('fr', (v) => `${v} sec`).duration(2_500)).toBe('2,5 sec')
  })
})

it('falls back to the web view’s language for a tag Intl refuses', () => {
  const f = createFormatter('not a tag!')
  expect(f.count(3)).toBe('3')
  expect(f.size(0)).toMatch(/^0 /)
})
