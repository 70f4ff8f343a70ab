import { describe, expect, it } from 'vitest'
import { EMOJI_FILE_NAMES } from '../assets/emoji/index.ts'
import defaults from './default-emoji.json' with { type: 'json' }
import { symbolStemFor } from './symbols.ts'
import { EMOJI_BY_CATEGORY, EMOJI_CATEGORIES, EMOJI_TABLE, categoryTab } from './table.ts'
import { applySkinTone, SKIN_TONES } from './tones.ts'

const names = new Set(EMOJI_FILE_NAMES)

describe('emoji table', () => {
  it('has 1,189 entries of 1,139 emoji, the categories in order, each standing together', () => {
    expect(EMOJI_TABLE).toHaveLength(1189)
    expect(new Set(EMOJI_TABLE.map((e) => e.emoji)).size).toBe(1139)
    expect(EMOJI_CATEGORIES.map((c) => [c.name, c.tab, EMOJI_BY_CATEGORY.get(c.name)?.length])).toEqual([
      ['Smileys & Emotion', '😀', 136],
      ['People & Body', '👍', 129],
      ['Animals & Nature', '🐱', 158],
      ['Food & Drink', '🍎', 127],
      ['Travel & Places', '🚗', 109],
      ['Activities', '⚽', 118],
      ['Objects', '💡', 180],
      ['Symbols', '⭐', 232],
    ])
    const order = EMOJI_TABLE.map((e) => e.category).filter((c, i, all) => i === 0 || all[i - 1] !== c)
    expect(order).toEqual(EMOJI_CATEGORIES.map((c) => c.name))
    expect(categoryTab('Objects')).toBe('💡')
    expect(categoryTab('Flags')).toBe('❓')
  })

  it('keeps the repeated emoji where they stand: ✨ three times, 48 others twice', () => {
    const where = (emoji: string) => EMOJI_TABLE.flatMap((e, i) => (e.emoji === emoji ? [`${i}:${e.category}`] : []))
    expect(where('✨')).toEqual(['395:Animals & Nature', '769:Activities', '1178:Symbols'])
    expect(where('👍')).toEqual(['136:People & Body', '157:People & Body'])
    expect(where('🔥')).toEqual(['135:Smileys & Emotion', '399:Animals & Nature'])
    const counts = new Map<string, number>()
    for (const e of EMOJI_TABLE) counts.set(e.emoji, (counts.get(e.emoji) ?? 0) + 1)
    expect([...counts.values()].filter((n) => n === 2)).toHaveLength(48)
  })

  it('starts and ends each category with the listed emoji', () => {
    const ends = EMOJI_CATEGORIES.map((c) => {
      const entries = EMOJI_BY_CATEGORY.get(c.name) ?? []
      return [entries[0].emoji, entries[entries.length - 1].emoji]
    })
    expect(ends).toEqual([
      ['😀', '🔥'],
      ['👍', '👩‍🦲'],
      ['🐶', '🌫️'],
      ['🍎', '🫙'],
      ['🚗', '🕋'],
      ['⚽', '🎃'],
      ['📱', '🪪'],
      ['💯', '🏴‍☠️'],
    ])
  })

  it('names come from the Unicode list in title case; keywords are 2 to 4 lower-case words', () => {
    const byEmoji = new Map(EMOJI_TABLE.map((e) => [e.emoji, e]))
    expect(byEmoji.get('😀')).toMatchObject({ name: 'Grinning Face', keywords: ['grinning', 'smile', 'happy'] })
    expect(byEmoji.get('🤔')).toMatchObject({ name: 'Thinking Face', keywords: ['think', 'thought', 'hmm'] })
    expect(byEmoji.get('👍')?.name).toBe('Thumbs Up')
    expect(byEmoji.get('🧑‍🚒')?.name).toBe('Firefighter')
    expect(byEmoji.get('🈁')?.name).toBe('Japanese "Here" Button')
    expect(byEmoji.get('👨‍🦰')?.name).toBe('Man: Red Hair')
    for (const e of EMOJI_TABLE) {
      expect(e.name).toMatch(/^[^a-z]/)
      for (const k of e.keywords) expect(k).toMatch(/^[a-z0-9]+$/)
    }
    const perCount = new Map<number, number>()
    for (const e of EMOJI_TABLE) perCount.set(e.keywords.length, (perCount.get(e.keywords.length) ?? 0) + 1)
    expect(Object.fromEntries(perCount)).toEqual({ 2: 38, 3: 1111, 4: 40 })
  })

  it('takes skin tones in 114 "People & Body" entries: all but the body parts, handshake and beings', () => {
    const toned = EMOJI_TABLE.filter((e) => e.supportsTone)
    expect(toned).toHaveLength(114)
    expect(toned.every((e) => e.category === 'People & Body')).toBe(true)
    const untoned = (EMOJI_BY_CATEGORY.get('People & Body') ?? []).filter((e) => !e.supportsTone).map((e) => e.emoji)
    expect(untoned.join(' ')).toBe('🤝 🦾 🦿 🧠 🫀 🫁 🦷 🦴 👀 👁️ 👅 👄 🫦 🧞 🧟')
  })

  it('every entry, in every tone it takes, has a sprite symbol (joined sequences kept whole)', () => {
    const missing: string[] = []
    for (const e of EMOJI_TABLE) {
      if (symbolStemFor(e.emoji, names) === null) missing.push(e.emoji)
      if (!e.supportsTone) continue
      for (const t of SKIN_TONES) {
        const toned = applySkinTone(e.emoji, t)
        if (symbolStemFor(toned, names) === null) missing.push(toned)
      }
    }
    expect(missing).toEqual([])
  })
})

describe('default table', () => {
  it('has 121 keywords and 108 distinct emoji, each drawable', () => {
    const table = defaults as [string, string][]
    expect(table).toHaveLength(121)
    expect(new Set(table.map(([k]) => k)).size).toBe(121)
    expect(new Set(table.map(([, e]) => e)).size).toBe(108)
    expect(table.filter(([, e]) => symbolStemFor(e, names) === null)).toEqual([])
    expect(table.find(([k]) => k === 'chef')?.[1]).toBe('🧑‍🍳')
  })
})
