import { describe, expect, it } from 'vitest'
import { searchEmojis } from './search.ts'
import { EMOJI_TABLE, type EmojiEntry } from './table.ts'

const names = (entries: EmojiEntry[]) => entries.map((e) => e.name)

describe('emoji search', () => {
  it('"fire": the name equal to the term first, then names beginning with it in table order, each emoji once', () => {
    const result = searchEmojis('fire')
    expect(names(result).slice(0, 6)).toEqual([
      'Fire',
      'Firefighter',
      'Fire Engine',
      'Fireworks',
      'Firecracker',
      'Fire Extinguisher',
    ])
    expect(result.filter((e) => e.emoji === '🔥')).toHaveLength(1)
    expect(new Set(result.map((e) => e.emoji)).size).toBe(result.length)
    // Names containing the term (50) come after keyword hits (80).
    expect(names(result).indexOf('Heart On Fire')).toBeGreaterThan(5)
  })

  it('two words keep only entries matching both, whatever their case and spacing', () => {
    // Cat Face 100 + 50, Tiger Face 80 (keyword "cat") + 50, Woozy Face 20 ("intoxicated") + 50.
    expect(names(searchEmojis('  CAT   face '))).toEqual(['Cat Face', 'Tiger Face', 'Woozy Face'])
    expect(searchEmojis('cat zebra')).toEqual([])
  })

  it('scores by the first rule that holds: a term inside the name beats an exact keyword elsewhere', () => {
    const table: EmojiEntry[] = [
      { emoji: 'a', name: 'Hot Dog', keywords: ['food'], category: 'x', supportsTone: false },
      { emoji: 'b', name: 'Pepper', keywords: ['hot'], category: 'x', supportsTone: false },
      { emoji: 'c', name: 'Sun', keywords: ['hotter'], category: 'x', supportsTone: false },
      { emoji: 'd', name: 'Shot', keywords: ['hot'], category: 'x', supportsTone: false },
      { emoji: 'e', name: 'Hot', keywords: [], category: 'x', supportsTone: false },
    ]
    // Hot 1000, Hot Dog 100, Pepper 80, Shot 50 (name contains wins over keyword), Sun 20.
    expect(searchEmojis('hot', table).map((e) => e.emoji)).toEqual(['e', 'a', 'b', 'd', 'c'])
  })

  it.each<[string, unknown, number | 'all']>([
    ['101 characters', 'a'.repeat(101), 0],
    ['100 characters', 'fire' + ' '.repeat(96), 1],
    ['only blanks', '   ', 0],
    ['empty', '', 'all'],
    ['not text', 42, 'all'],
    ['no match', 'qqqq', 0],
  ])('%s', (_, query, expected) => {
    const result = searchEmojis(query)
    if (expected === 'all') expect(result).toHaveLength(EMOJI_TABLE.length)
    else if (expected === 0) expect(result).toEqual([])
    else expect(result[0].name).toBe('Fire')
  })
})
