// The Noto emoji sprite (built by scripts/build-emoji-sprite.mjs) and the
// file names of its drawings. Symbol ids are EMOJI_SYMBOL_PREFIX + the file
// name without ".svg" ("emoji-symbol-emoji_u1f600").
import spriteUrl from './noto-emoji-sprite.svg?url'
import fileNames from './emoji-file-names.json'

export const EMOJI_SPRITE_URL: string = spriteUrl
export const EMOJI_SYMBOL_PREFIX = 'emoji-symbol-'
export const EMOJI_SPRITE_ROOT_ID = 'emoji-symbol-sprite'
export const EMOJI_FILE_NAMES: readonly string[] = fileNames
export const EMOJI_FILE_NAME_SET: ReadonlySet<string> = new Set(fileNames)
