// Tag decorations and the emoji picker's data: what the sidebar, inspector
// and tag editor use besides the components SimpleEmojiIcon and
// SimpleEmojiPickerMenu (components/emoji/).
export {
  DECORATION_PREFIX,
  FALLBACK_EMOJI,
  defaultEmojiFor,
  emojiForTag,
  readDecoration,
  storedDecoration,
  writeDecoration,
} from './decoration.ts'
export { pickerChoice, type EmojiDecorationChoice } from './picker.ts'
export { PICKER_MARGIN, pickerMaxHeight, placePicker } from './placement.ts'
export { searchEmojis } from './search.ts'
export { loadSymbol, preloadEmojis } from './sprite.ts'
export { symbolIdFor, symbolStem, symbolStemFor } from './symbols.ts'
export { EMOJI_BY_CATEGORY, EMOJI_CATEGORIES, EMOJI_TABLE, categoryTab, type EmojiCategory, type EmojiEntry } from './table.ts'
export { applySkinTone, DEFAULT_SKIN_TONE, SKIN_TONES, type SkinTone, type SkinToneId } from './tones.ts'
