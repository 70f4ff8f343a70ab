// The emoji a tag is shown with: its stored decoration ("emoji:" + the
// emoji) when it has one, else a default for its name. Defaults are only
// computed for display; a decoration is stored only when the user picks one.
//
// The one place the sidebar turns a tag into its emoji text; the default
// table of the emoji module takes `defaultTagEmoji`'s place when it lands.

export const FALLBACK_EMOJI = '🆕'
const PREFIX = 'emoji:'

/** The emoji of a stored decoration ("emoji:🐱" or "emoji:🐱:color:…"); the fallback for anything else. */
export function decorationEmoji(value: string | null | undefined): string {
  if (typeof value !== 'string' || !value.startsWith(PREFIX)) return FALLBACK_EMOJI
  const emoji = value.slice(PREFIX.length).split(':color:', 1)[0].trim()
  return emoji || FALLBACK_EMOJI
}

/** The default emoji of a tag name; every name gets the fallback until the keyword table is in. */
export function defaultTagEmoji(_name: string): string {
  return FALLBACK_EMOJI
}

/** The stored decoration text of a tag, or undefined when it has none. */
export function storedDecoration(tag: string, tagColors: Readonly<Record<string, string>>): string | undefined {
  const value = tagColors[tag]
  return typeof value === 'string' && value !== '' ? value : undefined
}

/** The emoji a tag is shown with. */
export function tagEmoji(tag: string, tagColors: Readonly<Record<string, string>>): string {
  const stored = storedDecoration(tag, tagColors)
  return stored === undefined ? defaultTagEmoji(tag) : decorationEmoji(stored)
}

/** The decoration stored for a chosen emoji. */
export function decorationFor(emoji: string): string {
  return PREFIX + emoji
}
