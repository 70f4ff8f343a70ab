// What a pick in the emoji picker yields.
import type { EmojiEntry } from './table.ts'
import { applySkinTone, type SkinTone } from './tones.ts'

/** The picker's `select` payload; the caller stores writeDecoration(choice.emoji). */
export interface EmojiDecorationChoice {
  readonly kind: 'emoji'
  readonly emoji: string
}

/**
 * A pick in the category view carries the chosen tone when the entry takes
 * tones; search results are picked with the default tone.
 */
export function pickerChoice(entry: EmojiEntry, tone: SkinTone): EmojiDecorationChoice {
  return { kind: 'emoji', emoji: entry.supportsTone ? applySkinTone(entry.emoji, tone) : entry.emoji }
}
