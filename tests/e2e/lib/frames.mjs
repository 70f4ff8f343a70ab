// What a user sees: the whole X screen, taken every 50 ms by lk-frame-capture
// from a process of its own while a test runs (WebDriver's screenshots see
// only a page, never a window the page has not drawn yet), and read back.
//
//   const capture = await startFrames(dir)   // once its first frame is in
//   ...                                       // start the program, wait on states
//   await capture.waitForFramesAfter(ms, 10)  // ten frames taken after a moment
//   const frames = await capture.stop()       // [{ at, file }] in order
//   const { share, colour } = dominant(readFrame(frames[0].file), rect)
import { spawn } from 'node:child_process'
import { existsSync, mkdirSync, readFileSync, rmSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { decodePng } from '../../../scripts/help-shots/png.mjs'
import { root, sleep } from './app.mjs'

export function captureToolPath() {
  return resolve(root, process.env.LOOPKEEP_BUILD ?? 'build/release', 'bin/lk-frame-capture')
}

/** The frames taken so far: [{ at (ms since the epoch), file }], each line once its file is complete. */
function framesIn(dir) {
  const index = join(dir, 'frames.txt')
  if (!existsSync(index)) return []
  return readFileSync(index, 'utf8')
    .split('\n')
    .filter((line) => /^\d+ \S+$/.test(line))
    .map((line) => {
      const [at, name] = line.split(' ')
      return { at: Number(at), file: join(dir, name) }
    })
}

/** Starts taking the screen into `dir` (emptied first); resolves once the first frame is in. */
export async function startFrames(dir, intervalMs = 50) {
  rmSync(dir, { recursive: true, force: true })
  mkdirSync(dir, { recursive: true })
  const child = spawn(captureToolPath(), [dir, String(intervalMs)], { stdio: ['ignore', 'ignore', 'inherit'] })
  const exited = new Promise((r) => child.once('exit', r))
  while (!existsSync(join(dir, 'ready'))) {
    if (child.exitCode !== null) throw new Error(`lk-frame-capture ended (${child.exitCode}) before its first frame`)
    await sleep(20)
  }
  return {
    dir,
    frames: () => framesIn(dir),
    /** Resolves once `count` frames taken after `ms` (epoch) are in. */
    async waitForFramesAfter(ms, count, timeoutMs = 60000) {
      const until = Date.now() + timeoutMs
      while (framesIn(dir).filter((f) => f.at > ms).length < count) {
        if (child.exitCode !== null) throw new Error('lk-frame-capture ended early')
        if (Date.now() > until) throw new Error(`fewer than ${count} frames taken after ${ms}`)
        await sleep(50)
      }
    },
    async stop() {
      if (child.exitCode === null) child.kill('SIGTERM')
      await exited
      return framesIn(dir)
    },
  }
}

const decoded = new Map()
/** A frame's pixels ({ width, height, rgba }); a file taken again is read once. */
export function readFrame(file) {
  if (!decoded.has(file)) decoded.set(file, decodePng(readFileSync(file)))
  return decoded.get(file)
}

/**
 * The most common colour of a rectangle of the frame (every second pixel
 * both ways), less the rectangles in `except`: { colour: [r, g, b], share }
 * with share in 0…1 of the pixels looked at.
 */
export function dominant(frame, rect, except = []) {
  const counts = new Map()
  let total = 0
  const inside = (x, y, r) => x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height
  for (let y = rect.y; y < rect.y + rect.height; y += 2) {
    for (let x = rect.x; x < rect.x + rect.width; x += 2) {
      if (except.some((r) => inside(x, y, r))) continue
      const i = (y * frame.width + x) * 4
      const key = (frame.rgba[i] << 16) | (frame.rgba[i + 1] << 8) | frame.rgba[i + 2]
      counts.set(key, (counts.get(key) ?? 0) + 1)
      total++
    }
  }
  let best = 0
  let bestCount = -1
  for (const [key, n] of counts) if (n > bestCount) [best, bestCount] = [key, n]
  return { colour: [(best >> 16) & 255, (best >> 8) & 255, best & 255], share: total ? bestCount / total : 0 }
}

/** Relative luminance, 0 (black) … 255 (white). */
export const luminance = ([r, g, b]) => 0.2126 * r + 0.7152 * g + 0.0722 * b

export const sameColour = (a, b) => a.every((v, i) => v === b[i])
