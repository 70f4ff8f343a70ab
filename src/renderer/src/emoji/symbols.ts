// Which sprite symbol draws an emoji. Symbols are named after Noto's file
// stems: "emoji_u" + the code points in lower-case hex (at least four
// digits), joined by "_". Noto's names drop U+FE0F, so an emoji is tried
// with all its code points first and then without U+FE0F.
import { EMOJI_FILE_NAME_SET, EMOJI_SYMBOL_PREFIX } from '../assets/emoji/index.ts'

const VS16 = 0xfe0f

/** The file stem of an emoji's code points: "emoji_u0023_fe0f_20e3". */
export function symbolStem(emoji: string, withoutVariationSelector = false): string {
  const parts: string[] = []
  for (const ch of emoji) {
    const cp = ch.codePointAt(0) as number
    if (withoutVariationSelector && cp === VS16) continue
    parts.push(cp.toString(16).padStart(4, '0'))
  }
  return 'emoji_u' + parts.join('_')
}

/** The stem of the symbol that draws `emoji`, or null when the sprite has none. */
export function symbolStemFor(emoji: string, fileNames: ReadonlySet<string> = EMOJI_FILE_NAME_SET): string | null {
  if (emoji === '') return null
  for (const stem of [symbolStem(emoji), symbolStem(emoji, true)]) {
    if (fileNames.has(stem + '.svg')) return stem
  }
  return null
}

/** The element id of the symbol that draws `emoji` ("emoji-symbol-emoji_u00a9"), or null. */
export function symbolIdFor(emoji: string, fileNames: ReadonlySet<string> = EMOJI_FILE_NAME_SET): string | null {
  const stem = symbolStemFor(emoji, fileNames)
  return stem === null ? null : EMOJI_SYMBOL_PREFIX + stem
}
