import { describe, expect, it } from 'vitest'
import { defaultEmojiFor, emojiForTag, readDecoration, writeDecoration } from './decoration.ts'

describe('default emoji of a tag name', () => {
  it.each<[unknown, string]>([
    ['Party ', '🥳'],
    ['  FIRE\t', '🔥'],
    ['chef', '🧑‍🍳'],
    ['memes', '🆕'],
    ['party time', '🆕'], // exactly one word of the table, not a word inside
    ['', '🆕'],
    ['   ', '🆕'],
    ['a'.repeat(100), '🆕'],
    ['party' + ' '.repeat(96), '🥳'], // trimmed before the length counts
    ['x'.repeat(101), '🆕'],
    [null, '🆕'],
    [42, '🆕'],
    ['constructor', '🆕'],
  ])('%j → %s', (name, emoji) => {
    expect(defaultEmojiFor(name)).toBe(emoji)
  })
})

describe('decoration values', () => {
  it.each<[unknown, string]>([
    ['emoji:🐱', '🐱'],
    ['emoji:🐱:color:#ff0000', '🐱'],
    ['emoji: 🐱 :color:', '🐱'],
    ['emoji:🧑‍🍳', '🧑‍🍳'],
    ['emoji:', '🆕'],
    ['emoji:   :color:🐱', '🆕'],
    ['red', '🆕'],
    ['#ff0000', '🆕'],
    ['Emoji:🐱', '🆕'],
    ['', '🆕'],
    [undefined, '🆕'],
  ])('%j reads as %s', (value, emoji) => {
    expect(readDecoration(value)).toBe(emoji)
  })

  it('writes "emoji:" + the emoji, which reads back as the emoji', () => {
    for (const emoji of ['🔥', '👍🏽', '🏳️‍🌈', '#️⃣']) {
      expect(writeDecoration(emoji)).toBe('emoji:' + emoji)
      expect(readDecoration(writeDecoration(emoji))).toBe(emoji)
    }
  })
})

describe('emoji of a tag', () => {
  const tagColors = { party: 'emoji:🐱:color:blue', Work: 'red', cats: '', constructor: 'emoji:🏗️' }
  it.each<[string, string]>([
    ['party', '🐱'], // the stored value wins over the default
    ['Work', '🆕'], // a stored value that is not a decoration
    ['work', '🆕'],
    ['cats', '🆕'], // empty stored value: the name's default ("cats" is not a keyword)
    ['cat', '🐱'],
    ['Party ', '🥳'], // keys are exact: "Party " has no stored value
    ['constructor', '🏗️'],
    ['toString', '🆕'], // not an own key of the record
  ])('%j → %s', (tag, emoji) => {
    expect(emojiForTag(tag, tagColors)).toBe(emoji)
  })

  it('without decorations every tag gets its default', () => {
    expect(emojiForTag('love', undefined)).toBe('😍')
    expect(emojiForTag('love', {})).toBe('😍')
  })
})
