import { describe, expect, it } from 'vitest'
import { buildSprite, loadNotoSource } from '../../../../scripts/build-emoji-sprite.mjs'
import { partSvg, readSpriteSymbols } from '../../../../scripts/vite-emoji-sprite.ts'
import { EMOJI_FILE_NAMES } from '../assets/emoji/index.ts'
import { partIndexes, planSpriteParts, SYMBOLS_PER_PART } from './sprite-parts.ts'
import { symbolStemFor } from './symbols.ts'
import { EMOJI_BY_CATEGORY, EMOJI_CATEGORIES, EMOJI_TABLE } from './table.ts'
import { applySkinTone, SKIN_TONES } from './tones.ts'

const parts = planSpriteParts(EMOJI_FILE_NAMES, EMOJI_TABLE)
const indexes = partIndexes(EMOJI_FILE_NAMES, parts)
const names = new Set(EMOJI_FILE_NAMES)
const partOf = (emoji: string) => indexes[EMOJI_FILE_NAMES.indexOf(symbolStemFor(emoji, names) + '.svg')]

describe('emoji sprite parts', () => {
  it('put every symbol in exactly one small part with a unique name', () => {
    const stems = parts.flatMap((p) => p.stems)
    expect(stems).toHaveLength(EMOJI_FILE_NAMES.length)
    expect(new Set(stems).size).toBe(stems.length)
    expect(indexes.every((i) => i >= 0)).toBe(true)
    expect(new Set(parts.map((p) => p.name)).size).toBe(parts.length)
    for (const p of parts) {
      expect(p.stems.length).toBeGreaterThan(0)
      expect(p.stems.length).toBeLessThanOrEqual(SYMBOLS_PER_PART)
      expect(p.name).toMatch(/^common$|^[a-z]+(-[a-z0-9]+)+$/)
    }
  })

  it('a category takes a few parts of its own, each tone a few more', () => {
    for (const c of EMOJI_CATEGORIES) {
      const entries = EMOJI_BY_CATEGORY.get(c.name) ?? []
      const own = new Set(entries.map((e) => partOf(e.emoji)).filter((i) => parts[i].name.startsWith(c.name.toLowerCase().split(/[^a-z]/)[0])))
      expect(own.size).toBeLessThanOrEqual(Math.ceil(entries.length / SYMBOLS_PER_PART))
    }
    const medium = SKIN_TONES[3]
    const people = (EMOJI_BY_CATEGORY.get('People & Body') ?? []).filter((e) => e.supportsTone)
    const toned = new Set(people.map((e) => parts[partOf(applySkinTone(e.emoji, medium))].name))
    expect([...toned].sort()).toEqual(['common', 'people-medium-1', 'people-medium-2', 'people-medium-3', 'people-medium-4', 'people-medium-5'])
    expect(parts[partOf('🔥')].name).toBe('smileys-6')
    // What every picker shows, and the fallback, come in one part.
    expect(['😀', '👍', '⭐', '👋', '👋🏿', '🆕'].map((e) => parts[partOf(e)].name)).toEqual(Array(6).fill('common'))
    expect(parts[partOf('👍🏽')].name).toBe('people-medium-1')
  })

  it('each part file is one root svg of its symbols, cut from the sprite unchanged', () => {
    const sprite = buildSprite(loadNotoSource()).svg
    const symbols = readSpriteSymbols(sprite)
    expect(symbols.size).toBe(EMOJI_FILE_NAMES.length)
    let total = 0
    for (const part of parts) {
      const svg = partSvg(part, symbols)
      expect(svg.startsWith('<svg xmlns="http://www.w3.org/2000/svg"')).toBe(true)
      expect(svg.trimEnd().endsWith('</svg>')).toBe(true)
      for (const stem of part.stems) expect(svg).toContain(symbols.get(stem))
      total += part.stems.reduce((n, stem) => n + (symbols.get(stem)?.length ?? 0), 0)
    }
    expect(total).toBe([...symbols.values()].reduce((n, s) => n + s.length, 0))
    expect(() => partSvg({ name: 'x-1', stems: ['emoji_unknown'] }, symbols)).toThrow('emoji_unknown')
  })
})
