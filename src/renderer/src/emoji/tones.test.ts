import { describe, expect, it } from 'vitest'
import { EMOJI_FILE_NAME_SET } from '../assets/emoji/index.ts'
import { pickerChoice } from './picker.ts'
import { symbolIdFor, symbolStem } from './symbols.ts'
import { EMOJI_TABLE } from './table.ts'
import { applySkinTone, SKIN_TONES } from './tones.ts'
import { translate } from '@/i18n'

// The tones by their English names.
const tone = (label: string) => SKIN_TONES.find((t) => translate(t.label) === label)!

describe('symbol lookup', () => {
  it.each<[string, string | null]>([
    ['©️', 'emoji-symbol-emoji_u00a9'], // U+00A9 U+FE0F: found without the selector
    ['©', 'emoji-symbol-emoji_u00a9'],
    ['#️⃣', 'emoji-symbol-emoji_u0023_20e3'],
    ['😀', 'emoji-symbol-emoji_u1f600'],
    ['🧑‍🍳', 'emoji-symbol-emoji_u1f9d1_200d_1f373'],
    ['👍🏽', 'emoji-symbol-emoji_u1f44d_1f3fd'],
    ['a', null],
    ['', null],
  ])('%s → %s', (emoji, id) => {
    expect(symbolIdFor(emoji)).toBe(id)
  })

  it('stems carry every code point, padded to four digits, unless told to drop U+FE0F', () => {
    expect(symbolStem('#️⃣')).toBe('emoji_u0023_fe0f_20e3')
    expect(symbolStem('#️⃣', true)).toBe('emoji_u0023_20e3')
    expect(symbolStem('©')).toBe('emoji_u00a9')
  })

  it('prefers the stem with U+FE0F when the name list has it', () => {
    const names = new Set(['emoji_u2764_fe0f.svg', 'emoji_u2764.svg'])
    expect(symbolIdFor('❤️', names)).toBe('emoji-symbol-emoji_u2764_fe0f')
    expect(symbolIdFor('❤️', new Set(['emoji_u2764.svg']))).toBe('emoji-symbol-emoji_u2764')
    expect(EMOJI_FILE_NAME_SET.has('emoji_u00a9.svg')).toBe(true)
  })
})

describe('skin tones', () => {
  it('lists the six tones in order, shown on a waving hand', () => {
    expect(SKIN_TONES.map((t) => [translate(t.label), t.sample])).toEqual([
      ['Default', '👋'],
      ['Light', '👋🏻'],
      ['Medium-Light', '👋🏼'],
      ['Medium', '👋🏽'],
      ['Medium-Dark', '👋🏾'],
      ['Dark', '👋🏿'],
    ])
  })

  it.each<[string, string, string]>([
    ['👍', 'Medium', '👍🏽'],
    ['👍', 'Default', '👍'],
    ['✌️', 'Dark', '✌🏿'], // the modifier takes the selector's place
    ['🧑‍🍳', 'Light', '🧑🏻‍🍳'], // on the person, not after the frying pan
    ['🕵️', 'Medium-Dark', '🕵🏾'],
    ['👨‍🦰', 'Medium-Light', '👨🏼‍🦰'],
  ])('%s + %s → %s', (emoji, label, toned) => {
    expect(applySkinTone(emoji, tone(label))).toBe(toned)
  })

  it('a pick in the categories carries the tone; a search result or an entry without tones does not', () => {
    const entry = (emoji: string) => EMOJI_TABLE.find((e) => e.emoji === emoji)!
    expect(pickerChoice(entry('👍'), tone('Medium'))).toEqual({ kind: 'emoji', emoji: '👍🏽' })
    expect(pickerChoice(entry('👍'), tone('Default'))).toEqual({ kind: 'emoji', emoji: '👍' })
    expect(pickerChoice(entry('🤝'), tone('Dark'))).toEqual({ kind: 'emoji', emoji: '🤝' })
    expect(pickerChoice(entry('🔥'), tone('Dark'))).toEqual({ kind: 'emoji', emoji: '🔥' })
  })
})
