// How the emoji sprite is cut into parts that pages load one at a time.
// Shared by the build (which writes the parts) and the page (which finds
// the part of a symbol), so both agree without a list of their own.
//
// A first part, "common", holds what the picker always shows (its tabs and
// tone row) and the fallback 🆕 that undecorated tags show. The other parts
// follow the picker: each category's symbols in table order, a few
// dozen to a part, so opening the picker at a category loads a handful of
// small files; the skin-tone variants of "People & Body" form parts of
// their own per tone, in the same order; every other symbol (flags, other variants) goes into
// "more" parts in file-name order.
import { applySkinTone, SKIN_TONES } from './tones.ts'
import { symbolStemFor } from './symbols.ts'
import { FALLBACK_EMOJI } from './decoration.ts'
import { EMOJI_CATEGORIES, type EmojiEntry } from './table.ts'

/** Symbols per part: small enough that one part is drawn within a frame or two. */
export const SYMBOLS_PER_PART = 24

/** The picker's tab and tone-row emoji and the fallback emoji. */
export const COMMON_EMOJI: readonly string[] = [
  ...EMOJI_CATEGORIES.map((c) => c.tab),
  ...SKIN_TONES.map((t) => t.sample),
  FALLBACK_EMOJI,
]

export interface SpritePart {
  /** File-name-safe part name: "common", "smileys-1", "people-medium-2", "more-14". */
  readonly name: string
  /** Symbol stems ("emoji_u1f600") in the part's order. */
  readonly stems: readonly string[]
}

function slug(category: string): string {
  return category.toLowerCase().split(/[^a-z]+/)[0] || 'emoji'
}

/** Cuts the sprite's symbols (by file name) into parts; every symbol is in exactly one. */
export function planSpriteParts(
  fileNames: readonly string[],
  table: readonly EmojiEntry[],
  perPart: number = SYMBOLS_PER_PART,
  common: readonly string[] = COMMON_EMOJI,
): SpritePart[] {
  const names = new Set(fileNames)
  const taken = new Set<string>()
  const parts: SpritePart[] = []
  const commonStems: string[] = []
  for (const emoji of common) {
    const stem = symbolStemFor(emoji, names)
    if (stem === null || taken.has(stem)) continue
    taken.add(stem)
    commonStems.push(stem)
  }
  if (commonStems.length > 0) parts.push({ name: 'common', stems: commonStems })
  const chunked = (prefix: string, stems: string[]): void => {
    for (let i = 0; i < stems.length; i += perPart) {
      parts.push({ name: `${prefix}-${i / perPart + 1}`, stems: stems.slice(i, i + perPart) })
    }
  }
  const categories: string[] = []
  for (const entry of table) if (!categories.includes(entry.category)) categories.push(entry.category)
  for (const category of categories) {
    const entries = table.filter((e) => e.category === category)
    const plain: string[] = []
    const toned: EmojiEntry[] = []
    for (const entry of entries) {
      const stem = symbolStemFor(entry.emoji, names)
      if (stem === null) continue
      if (!taken.has(stem)) {
        taken.add(stem)
        plain.push(stem)
      }
      if (entry.supportsTone) toned.push(entry)
    }
    chunked(slug(category), plain)
    // Per tone, the category's tone-capable entries in the same order.
    for (const tone of SKIN_TONES) {
      if (tone.modifier === '') continue
      const stems: string[] = []
      for (const entry of toned) {
        const stem = symbolStemFor(applySkinTone(entry.emoji, tone), names)
        if (stem === null || taken.has(stem)) continue
        taken.add(stem)
        stems.push(stem)
      }
      chunked(`${slug(category)}-${tone.id}`, stems)
    }
  }
  const rest = fileNames.map((f) => f.replace(/\.svg$/, '')).filter((stem) => !taken.has(stem))
  chunked('more', rest)
  return parts
}

/** For each file name (in the given order), the index of the part that holds it. */
export function partIndexes(fileNames: readonly string[], parts: readonly SpritePart[]): number[] {
  const of = new Map<string, number>()
  parts.forEach((part, index) => part.stems.forEach((stem) => of.set(stem, index)))
  return fileNames.map((f) => of.get(f.replace(/\.svg$/, '')) ?? -1)
}
