// The emoji picker's table: 1,189 entries in picker order, grouped by
// category. The data is generated (scripts/emoji-table/build.py) and checked in.
import data from './emoji-table.json' with { type: 'json' }

export interface EmojiCategory {
  readonly name: string
  /** The emoji shown on the category's tab. */
  readonly tab: string
}

export interface EmojiEntry {
  readonly emoji: string
  /** English name from the Unicode emoji list, in title case. */
  readonly name: string
  /** Two to four lower-case search words. */
  readonly keywords: readonly string[]
  readonly category: string
  /** Takes a skin-tone modifier. */
  readonly supportsTone: boolean
}

type RawTable = {
  categories: [string, string][]
  entries: [string, string, string[], number, boolean][]
}

const raw = data as unknown as RawTable

export const EMOJI_CATEGORIES: readonly EmojiCategory[] = Object.freeze(
  raw.categories.map(([name, tab]) => Object.freeze({ name, tab })),
)

export const EMOJI_TABLE: readonly EmojiEntry[] = Object.freeze(
  raw.entries.map(([emoji, name, keywords, category, supportsTone]) =>
    Object.freeze({
      emoji,
      name,
      keywords: Object.freeze(keywords),
      category: raw.categories[category][0],
      supportsTone,
    }),
  ),
)

/** The entries of each category, in table order. */
export const EMOJI_BY_CATEGORY: ReadonlyMap<string, readonly EmojiEntry[]> = (() => {
  const map = new Map<string, EmojiEntry[]>(EMOJI_CATEGORIES.map((c) => [c.name, []]))
  for (const entry of EMOJI_TABLE) map.get(entry.category)?.push(entry)
  return map
})()

/** The catalog key of each category's name, by its name in the table. */
export const CATEGORY_KEYS: Readonly<Record<string, string>> = {
  'Smileys & Emotion': 'library.emojiPicker.categories.smileys',
  'People & Body': 'library.emojiPicker.categories.people',
  'Animals & Nature': 'library.emojiPicker.categories.animals',
  'Food & Drink': 'library.emojiPicker.categories.food',
  'Travel & Places': 'library.emojiPicker.categories.travel',
  Activities: 'library.emojiPicker.categories.activities',
  Objects: 'library.emojiPicker.categories.objects',
  Symbols: 'library.emojiPicker.categories.symbols',
}

/** The tab emoji of a category; ❓ for a name that is not one of the eight. */
export function categoryTab(name: string): string {
  return EMOJI_CATEGORIES.find((c) => c.name === name)?.tab ?? '❓'
}
