#!/usr/bin/env node
// Builds the emoji sprite and its file-name list from the Noto Emoji drawings
// shipped in the npm package @iconify-json/noto. Runs offline: everything it
// reads is in node_modules. The front-end build makes the sprite itself
// (scripts/vite-emoji-sprite.ts); only the name list, which the page and its
// tests import, is kept in the repository.
//
//   node scripts/build-emoji-sprite.mjs [--out DIR] [--sprite] [--check]
//
// Output (default DIR: src/renderer/src/assets/emoji):
//   emoji-file-names.json  the drawings' file names ("emoji_u1f600.svg", ...),
//                          sorted, which the front end tests names against
//   noto-emoji-sprite.svg  with --sprite only: one <svg> root holding a
//                          <symbol> per drawing, id "emoji-symbol-emoji_u<code
//                          points>", view box 0 0 128 128 (to look at)
// --check compares a freshly generated name list with the one in DIR and
// exits 1 on a difference, so a stale committed list is caught.
import { readFileSync, writeFileSync, mkdirSync } from 'node:fs'
import { createRequire } from 'node:module'
import { dirname, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'

const here = dirname(fileURLToPath(import.meta.url))
const projectRoot = resolve(here, '..')

export const SPRITE_FILE = 'noto-emoji-sprite.svg'
export const NAMES_FILE = 'emoji-file-names.json'
export const SYMBOL_PREFIX = 'emoji-symbol-'

// Noto's own file stems: "emoji_u" + code points in lower-case hex, each at
// least four digits, joined by "_", without the variation selector U+FE0F.
export function stemFor(codePoints) {
  return (
    'emoji_u' +
    codePoints
      .map((cp) => cp.toLowerCase())
      .filter((cp) => cp !== 'fe0f')
      .map((cp) => cp.padStart(4, '0'))
      .join('_')
  )
}

// Each drawing carries its own gradient and clip ids ("svgIDa" ...); inside one
// sprite they would clash and every symbol would paint with the first
// symbol's gradients. Prefix them with the symbol's stem.
export function reidentify(body, stem) {
  const ids = new Set()
  for (const m of body.matchAll(/\sid="([^"]+)"/g)) ids.add(m[1])
  if (ids.size === 0) return body
  const rename = (id) => (ids.has(id) ? `${stem}-${id}` : id)
  return body
    .replace(/(\sid=")([^"]+)(")/g, (_, a, id, b) => a + rename(id) + b)
    .replace(/url\(#([^)]+)\)/g, (_, id) => `url(#${rename(id)})`)
    .replace(/((?:xlink:)?href=")#([^"]+)(")/g, (_, a, id, b) => a + '#' + rename(id) + b)
}

function resolveBody(iconSet, name) {
  const seen = new Set()
  let current = name
  while (!iconSet.icons[current]) {
    const alias = iconSet.aliases?.[current]
    if (!alias || seen.has(current)) return null
    // Transforming aliases (flips, rotations) are not plain drawings.
    if (alias.hFlip || alias.vFlip || alias.rotate) return null
    seen.add(current)
    current = alias.parent
  }
  const icon = iconSet.icons[current]
  const width = icon.width ?? iconSet.width ?? 16
  const height = icon.height ?? iconSet.height ?? 16
  if (width !== 128 || height !== 128 || icon.left || icon.top) return null
  return icon.body
}

export function buildSprite({ iconSet, chars }) {
  const symbols = new Map()
  for (const [sequence, name] of Object.entries(chars)) {
    const stem = stemFor(sequence.split('-'))
    if (symbols.has(stem)) continue
    const body = resolveBody(iconSet, name)
    if (body == null) continue
    symbols.set(stem, body)
  }
  const stems = [...symbols.keys()].sort()
  const parts = [
    '<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink">',
  ]
  for (const stem of stems) {
    parts.push(
      `<symbol id="${SYMBOL_PREFIX}${stem}" viewBox="0 0 128 128">${reidentify(symbols.get(stem), stem)}</symbol>`,
    )
  }
  parts.push('</svg>\n')
  return { svg: parts.join('\n'), fileNames: stems.map((s) => `${s}.svg`) }
}

export function loadNotoSource() {
  const require = createRequire(resolve(projectRoot, 'package.json'))
  const dir = dirname(require.resolve('@iconify-json/noto/package.json'))
  return {
    iconSet: JSON.parse(readFileSync(resolve(dir, 'icons.json'), 'utf8')),
    chars: JSON.parse(readFileSync(resolve(dir, 'chars.json'), 'utf8')),
  }
}

function main(argv) {
  let outDir = resolve(projectRoot, 'src/renderer/src/assets/emoji')
  let check = false
  let withSprite = false
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--out') outDir = resolve(argv[++i])
    else if (argv[i] === '--check') check = true
    else if (argv[i] === '--sprite') withSprite = true
    else {
      console.error(`build-emoji-sprite: unknown argument ${argv[i]}`)
      return 2
    }
  }
  const { svg, fileNames } = buildSprite(loadNotoSource())
  const names = JSON.stringify(fileNames, null, 0).replace(/","/g, '",\n"') + '\n'
  const spritePath = resolve(outDir, SPRITE_FILE)
  const namesPath = resolve(outDir, NAMES_FILE)
  if (check) {
    const same = (p, text) => {
      try {
        return readFileSync(p, 'utf8') === text
      } catch {
        return false
      }
    }
    if (!same(namesPath, names)) {
      console.error('build-emoji-sprite: committed name list is out of date; run node scripts/build-emoji-sprite.mjs')
      return 1
    }
    console.log(`build-emoji-sprite: up to date (${fileNames.length} symbols)`)
    return 0
  }
  mkdirSync(outDir, { recursive: true })
  writeFileSync(namesPath, names)
  console.log(`build-emoji-sprite: ${fileNames.length} names -> ${namesPath}`)
  if (withSprite) {
    writeFileSync(spritePath, svg)
    console.log(`build-emoji-sprite: ${fileNames.length} symbols, ${Buffer.byteLength(svg)} bytes -> ${spritePath}`)
  }
  return 0
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  process.exitCode = main(process.argv.slice(2))
}
