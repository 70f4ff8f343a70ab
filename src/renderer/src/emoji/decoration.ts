// Tag decorations: each user tag is shown with an emoji, stored in the
// library's tag colours as "emoji:" + the emoji. Tags never decorated get a
// default picked by their name.
import defaults from './default-emoji.json' with { type: 'json' }

export const FALLBACK_EMOJI = '🆕'
export const DECORATION_PREFIX = 'emoji:'
// Older values carried a colour after the emoji; it is ignored.
const COLOR_MARK = ':color:'
const MAX_NAME_LENGTH = 100

const DEFAULT_EMOJI: ReadonlyMap<string, string> = new Map(defaults as [string, string][])

/** The emoji a stored decoration value stands for; 🆕 for anything unreadable. */
export function readDecoration(value: unknown): string {
  if (typeof value !== 'string' || !value.startsWith(DECORATION_PREFIX)) return FALLBACK_EMOJI
  let emoji = value.slice(DECORATION_PREFIX.length)
  const cut = emoji.indexOf(COLOR_MARK)
  if (cut >= 0) emoji = emoji.slice(0, cut)
  emoji = emoji.trim()
  return emoji === '' ? FALLBACK_EMOJI : emoji
}

/** The value stored for a chosen emoji. */
export function writeDecoration(emoji: string): string {
  return DECORATION_PREFIX + emoji
}

/** The default emoji of a tag name: its keyword's emoji, else 🆕. */
export function defaultEmojiFor(name: unknown): string {
  if (typeof name !== 'string' || name === '') return FALLBACK_EMOJI
  const word = name.trim().toLowerCase()
  // Counted in characters, not UTF-16 units.
  if (word === '' || [...word].length > MAX_NAME_LENGTH) return FALLBACK_EMOJI
  return DEFAULT_EMOJI.get(word) ?? FALLBACK_EMOJI
}

/** The stored decoration of a tag, or undefined when it has none. */
export function storedDecoration(tag: string, tagColors: Readonly<Record<string, unknown>> | null | undefined): string | undefined {
  // Own keys only: a tag named "constructor" must not find Object's.
  if (!tagColors || !Object.prototype.hasOwnProperty.call(tagColors, tag)) return undefined
  const value = tagColors[tag]
  return typeof value === 'string' && value !== '' ? value : undefined
}

/** The emoji a tag is shown with: its stored decoration, else its name's default. */
export function emojiForTag(tag: string, tagColors: Readonly<Record<string, unknown>> | null | undefined): string {
  const stored = storedDecoration(tag, tagColors)
  return stored === undefined ? defaultEmojiFor(tag) : readDecoration(stored)
}
