// The file names of the Noto emoji drawings in the sprite (built by
// scripts/build-emoji-sprite.mjs). Symbol ids are EMOJI_SYMBOL_PREFIX + the
// file name without ".svg" ("emoji-symbol-emoji_u1f600"). The sprite itself
// is not imported by any page: the build cuts it into parts that pages load
// as they need them (emoji/sprite.ts).
import fileNames from './emoji-file-names.json' with { type: 'json' }

export const EMOJI_SYMBOL_PREFIX = 'emoji-symbol-'
export const EMOJI_SPRITE_ROOT_ID = 'emoji-symbol-sprite'
export const EMOJI_FILE_NAMES: readonly string[] = fileNames
export const EMOJI_FILE_NAME_SET: ReadonlySet<string> = new Set(fileNames)
