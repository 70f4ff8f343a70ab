// Vite plugin: the page's icon font is the subset of the whole font that
// holds the icons the front end names (scripts/icon-font-subset.mjs, from
// MATERIAL_GLYPH_NAMES). It is made when the build starts, kept under
// node_modules/.cache by a digest of the font and the names (a build with
// neither changed makes none), and the style sheet's address of the whole
// font is pointed at it, so the page's asset is the subset under its own hash.
import { createHash } from 'node:crypto'
import { existsSync, mkdirSync, readFileSync, renameSync, writeFileSync } from 'node:fs'
import { dirname, join, relative } from 'node:path'
import type { Plugin } from 'vite'
import { ICON_FONT_SOURCE, subsetIconFont } from './icon-font-subset.mjs'
import { MATERIAL_GLYPH_NAMES } from '../src/renderer/src/components/icons/icons.ts'

/** The whole font's address as the style sheet names it. */
const SHEET_URL = /url\((["']?)[^"')]*material-symbols\/material-symbols-rounded\.woff2\1\)/

export function iconFontSubset(options: { cacheDir: string; sheet: string }): Plugin {
  let file: string | undefined

  return {
    name: 'lk-icon-font-subset',
    enforce: 'pre',
    async buildStart() {
      // The tests draw no font.
      if (process.env.VITEST) return
      const source = readFileSync(ICON_FONT_SOURCE)
      const script = readFileSync(new URL('./icon-font-subset.mjs', import.meta.url))
      const digest = createHash('sha256').update(source).update(script).update(MATERIAL_GLYPH_NAMES.join('\n')).digest('hex').slice(0, 16)
      file = join(options.cacheDir, `material-symbols-rounded-${digest}.woff2`)
      if (existsSync(file)) return
      mkdirSync(options.cacheDir, { recursive: true })
      const partial = `${file}.${process.pid}.part`
      writeFileSync(partial, await subsetIconFont(MATERIAL_GLYPH_NAMES, source))
      renameSync(partial, file)
    },
    transform(code, id) {
      if (!file || id.split('?')[0] !== options.sheet) return null
      if (!SHEET_URL.test(code)) this.error(`${options.sheet} no longer names the icon font`)
      const address = relative(dirname(options.sheet), file).split('\\').join('/')
      return { code: code.replace(SHEET_URL, `url("${address}")`), map: null }
    },
  }
}
