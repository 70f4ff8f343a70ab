// A small real animated WebP for tests, made at test time with ImageMagick
// (the PNG frames) and libwebp's img2webp (the animation).
import { execFileSync } from 'node:child_process'
import { mkdtempSync, readFileSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'

/** An animated WebP of `frames` solid frames, `width`×`height`, `delayMs` each. */
export function animatedWebpBytes({ width = 8, height = 8, frames = 3, delayMs = 100 } = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'lk-webp-'))
  try {
    const colours = ['#e4572e', '#29335c', '#f3a712', '#669bbc', '#a8c686']
    const pngs = []
    for (let f = 0; f < frames; f++) {
      const png = join(dir, `f${f}.png`)
      execFileSync('convert', ['-size', `${width}x${height}`, `xc:${colours[f % colours.length]}`, png])
      pngs.push(png)
    }
    const out = join(dir, 'anim.webp')
    execFileSync('img2webp', ['-loop', '0', '-lossless', '-d', String(delayMs), ...pngs, '-o', out], { stdio: 'ignore' })
    return readFileSync(out)
  } finally {
    rmSync(dir, { recursive: true, force: true })
  }
}
