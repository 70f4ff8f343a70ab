// Vite plugin: serves the emoji sprite in parts. The build makes the one
// sprite from the icon package (scripts/build-emoji-sprite.mjs; it is never
// kept in the repository), cuts it into the parts planned by
// emoji/sprite-parts.ts and emits each as its own asset;
// the module "virtual:emoji-sprite-parts" tells the page their addresses and
// which part holds each symbol. The dev server makes the parts on request.
import { createHash } from 'node:crypto'
import type { Plugin, ResolvedConfig } from 'vite'
import { buildSprite, loadNotoSource } from './build-emoji-sprite.mjs'
import { EMOJI_FILE_NAMES } from '../src/renderer/src/assets/emoji/index.ts'
import { planSpriteParts, partIndexes, type SpritePart } from '../src/renderer/src/emoji/sprite-parts.ts'
import { EMOJI_TABLE } from '../src/renderer/src/emoji/table.ts'

const VIRTUAL_ID = 'virtual:emoji-sprite-parts'
const RESOLVED_ID = '\0' + VIRTUAL_ID
const DEV_PREFIX = '/@emoji-sprite-part/'
const SVG_OPEN = '<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink">'

/** The sprite's symbols by stem, as their full "<symbol …>…</symbol>" text. */
export function readSpriteSymbols(text: string): Map<string, string> {
  const symbols = new Map<string, string>()
  for (const m of text.matchAll(/<symbol id="emoji-symbol-([^"]+)"[^>]*>[\s\S]*?<\/symbol>/g)) symbols.set(m[1], m[0])
  return symbols
}

/** One part's file: a root <svg> holding its symbols. */
export function partSvg(part: SpritePart, symbols: ReadonlyMap<string, string>): string {
  const body = part.stems.map((stem) => {
    const symbol = symbols.get(stem)
    if (symbol === undefined) throw new Error(`emoji sprite has no symbol ${stem}`)
    return symbol
  })
  return [SVG_OPEN, ...body, '</svg>\n'].join('\n')
}

export function emojiSpriteParts(): Plugin {
  const parts = planSpriteParts(EMOJI_FILE_NAMES, EMOJI_TABLE)
  const indexes = partIndexes(EMOJI_FILE_NAMES, parts)
  let config: ResolvedConfig
  let symbols: Map<string, string> | undefined
  const spriteSymbols = (): Map<string, string> => (symbols ??= readSpriteSymbols(buildSprite(loadNotoSource()).svg))
  let built: string[] | undefined

  return {
    name: 'lk-emoji-sprite-parts',
    configResolved(resolved) {
      config = resolved
    },
    buildStart() {
      if (config.command !== 'build') return
      built = parts.map((part) => {
        const source = partSvg(part, spriteSymbols())
        const hash = createHash('sha256').update(source).digest('base64url').slice(0, 8)
        const fileName = `${config.build.assetsDir}/emoji-${part.name}-${hash}.svg`
        this.emitFile({ type: 'asset', fileName, source })
        return fileName
      })
    },
    resolveId(id) {
      return id === VIRTUAL_ID ? RESOLVED_ID : null
    },
    load(id) {
      if (id !== RESOLVED_ID) return null
      const files = built ?? parts.map((part) => DEV_PREFIX.slice(1) + part.name + '.svg')
      // Addresses relative to the base, resolved against the page at run time.
      return (
        `const base = import.meta.env.BASE_URL;\n` +
        `export const EMOJI_PART_NAMES = ${JSON.stringify(parts.map((p) => p.name))};\n` +
        `export const EMOJI_PART_URLS = ${JSON.stringify(files)}.map((f) => base + f);\n` +
        `export const EMOJI_PART_OF_FILE = ${JSON.stringify(indexes)};\n`
      )
    },
    configureServer(server) {
      server.middlewares.use((req, res, next) => {
        const url = req.url ?? ''
        if (!url.startsWith(DEV_PREFIX)) return next()
        const name = decodeURIComponent(url.slice(DEV_PREFIX.length).replace(/\.svg(\?.*)?$/, ''))
        const part = parts.find((p) => p.name === name)
        if (!part) return next()
        res.setHeader('content-type', 'image/svg+xml')
        res.end(partSvg(part, spriteSymbols()))
      })
    },
  }
}
