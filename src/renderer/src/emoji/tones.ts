// The picker's skin tones. The picker has its own tone row; the application
// setting for a skin tone is not used.
export type SkinToneId = 'default' | 'light' | 'medium-light' | 'medium' | 'medium-dark' | 'dark'

export interface SkinTone {
  readonly id: SkinToneId
  /** The tone's name: a catalog key. */
  readonly label: string
  /** The modifier code point as text; empty for "Default". */
  readonly modifier: string
  /** How the tone row shows it. */
  readonly sample: string
}

const WAVE = '👋'
const tone = (id: SkinToneId, label: string, modifier: string): SkinTone =>
  Object.freeze({ id, label, modifier, sample: WAVE + modifier })

export const SKIN_TONES: readonly SkinTone[] = Object.freeze([
  tone('default', 'library.emojiPicker.tones.default', ''),
  tone('light', 'library.emojiPicker.tones.light', '\u{1F3FB}'),
  tone('medium-light', 'library.emojiPicker.tones.mediumLight', '\u{1F3FC}'),
  tone('medium', 'library.emojiPicker.tones.medium', '\u{1F3FD}'),
  tone('medium-dark', 'library.emojiPicker.tones.mediumDark', '\u{1F3FE}'),
  tone('dark', 'library.emojiPicker.tones.dark', '\u{1F3FF}'),
])

export const DEFAULT_SKIN_TONE: SkinTone = SKIN_TONES[0]

const VS16 = '\uFE0F'

/**
 * The emoji with a skin-tone modifier. The modifier follows the first code
 * point (the person or hand) and replaces a U+FE0F there: 👍 → 👍🏽,
 * ✌️ → ✌🏽, 🧑‍🍳 → 🧑🏽‍🍳. Put at the very end, a joined sequence such as the
 * cook would show as the cook followed by a colour swatch.
 */
export function applySkinTone(emoji: string, skinTone: SkinTone): string {
  if (skinTone.modifier === '' || emoji === '') return emoji
  const first = String.fromCodePoint(emoji.codePointAt(0) as number)
  let rest = emoji.slice(first.length)
  if (rest.startsWith(VS16)) rest = rest.slice(VS16.length)
  return first + skinTone.modifier + rest
}
