// Vite plugin: the page's icon font is the subset of the whole font that
// holds the icons the front end names (scripts/icon-font-subset.mjs, from
// MATERIAL_GLYPH_NAMES). The style sheet names the subset's file under
// build/icon-font, which the plugin makes when the build starts; a digest of
// the whole font, the subsetter and the names beside it tells a later build
// that nothing changed, and none is made again.
import { createHash } from 'node:crypto'
import { existsSync, mkdirSync, readFileSync, renameSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import type { Plugin } from 'vite'
import { ICON_FONT_SOURCE, subsetIconFont } from './icon-font-subset.mjs'
import { MATERIAL_GLYPH_NAMES } from '../src/renderer/src/components/icons/icons.ts'

export const ICON_FONT_FILE = 'material-symbols-rounded.woff2'

/** Makes `dir`/ICON_FONT_FILE the subset, unless it is the subset of these names already. */
export async function makeIconFont(dir: string): Promise<void> {
  const source = readFileSync(ICON_FONT_SOURCE)
  const script = readFileSync(new URL('./icon-font-subset.mjs', import.meta.url))
  const digest = createHash('sha256').update(source).update(script).update(MATERIAL_GLYPH_NAMES.join('\n')).digest('hex')
  const file = join(dir, ICON_FONT_FILE)
  const digestFile = `${file}.digest`
  if (existsSync(file) && existsSync(digestFile) && readFileSync(digestFile, 'utf8') === digest) return
  mkdirSync(dir, { recursive: true })
  const partial = `${file}.${process.pid}.part`
  writeFileSync(partial, await subsetIconFont(MATERIAL_GLYPH_NAMES, source))
  renameSync(partial, file)
  writeFileSync(digestFile, digest)
}

export function iconFontSubset(options: { dir: string }): Plugin {
  return {
    name: 'lk-icon-font-subset',
    async buildStart() {
      // The tests draw no font.
      if (process.env.VITEST) return
      await makeIconFont(options.dir)
    },
  }
}
