// The start as a user sees it: the X screen taken every 50 ms from before
// the program starts until after the main window has replaced the splash, in
// Swedish and in the dark mode (stored, or the system's). No frame may show
// a window that is one flat colour (a window shown before its page drew), a
// light page in the dark mode, or the splash in another mode than the main
// window; the splash comes first and never again once the main window is
// shown; and the main page, when it asked for the hand-over, had its first
// screen complete at the window's size (previews drawn, nothing gliding in,
// its texts in Swedish). The page waits for that however long a busy
// machine takes (a test switch lifts its deadline, and the back end's
// fallback that would show the window meanwhile), so the checks are of
// states and of the frames' order, never of a time. The frames stay in
// build/release/e2e/start-frames/ for a person to look at.
//
//   xvfb-run -a -s "-screen 0 1600x1000x24" node --test tests/e2e/first-frames.e2e.mjs
import { describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { existsSync, mkdirSync, writeFileSync } from 'node:fs'
import { dirname, join, resolve } from 'node:path'
import { freshProfile, libraryFile, libraryRecord, processesWith, removeProfile, root, sleep, startApp } from './lib/app.mjs'
import { captureToolPath, dominant, luminance, readFrame, sameColour, startFrames } from './lib/frames.mjs'
import { gifBytes } from '../support/gif.mjs'

const framesRoot = resolve(root, process.env.LOOPKEEP_BUILD ?? 'build/release', 'e2e', 'start-frames')
const SWEDISH = { LANGUAGE: 'sv_SE', LANG: 'sv_SE.UTF-8', LC_ALL: '' }
// The splash window's configured size; it is centred on the screen.
const SPLASH = { width: 420, height: 320 }

/** A library of 30 GIFs (more than a screenful) in Swedish. */
function writeLibrary(profile) {
  const gifs = join(profile.dir, 'gifs')
  mkdirSync(gifs, { recursive: true })
  const items = Array.from({ length: 30 }, (_, i) => {
    const name = `bild-${i}.gif`
    writeFileSync(join(gifs, name), gifBytes({ frames: 2, seed: i + 1 }))
    return {
      id: `00000000-0000-4000-8000-${String(i + 1).padStart(12, '0')}`,
      file_path: join(gifs, name),
      file_name: name,
      file_size: 2048,
      date_added: `2024-05-${String(1 + (i % 28)).padStart(2, '0')}T10:00:00Z`,
      title: `bild ${i}`,
      tags: i % 3 ? ['rolig'] : ['favorite'],
      usage_count: 0,
      file_type: 'gif',
      is_sticker: false,
      indexed: true,
    }
  })
  mkdirSync(dirname(libraryFile(profile)), { recursive: true })
  writeFileSync(
    libraryFile(profile),
    JSON.stringify(
      libraryRecord({
        indexed_folders: [{ id: '11111111-2222-4333-8444-555555555555', path: gifs, date_added: '2024-05-01T10:00:00Z', last_scan: null, error: null }],
        gifs: items,
        autoplay_enabled: false,
        settings: { language: 'sv' },
      }),
    ),
  )
}

async function windows(app) {
  const r = await app.invoke('plugin:lk-test|windows')
  assert.equal(r.ok, true, r.error)
  return Object.fromEntries(r.value.map((w) => [w.label, w.visible]))
}

/** A first run that stores the colour mode, ended before the run that is watched. */
async function storeMode(profile, mode) {
  const app = await startApp({ profile, env: SWEDISH })
  try {
    await app.window('main')
    await app.run(`localStorage.setItem('theme-preference', ${JSON.stringify(mode)})`)
  } finally {
    await app.stop()
  }
  // Its processes gone, the local storage is on disk for the next one.
  await waitUntil(() => processesWith(profile.data).length === 0, 'the first run to end')
}

async function waitUntil(fn, what, timeoutMs = 30000) {
  const until = Date.now() + timeoutMs
  while (!(await fn())) {
    if (Date.now() > until) throw new Error(`timed out waiting for ${what}`)
    await sleep(100)
  }
}

/** Looks at every frame; returns what they showed and the faults found, each once, with the first frame showing it. */
function judge(frames, { mainRect, dark }) {
  const first = readFrame(frames[0].file)
  const screen = { x: 0, y: 0, width: first.width, height: first.height }
  const rootColour = dominant(first, screen).colour
  const splashRect = {
    x: Math.floor((first.width - SPLASH.width) / 2),
    y: Math.floor((first.height - SPLASH.height) / 2),
    ...SPLASH,
  }
  const faults = new Map()
  const fault = (what, frame) => faults.has(what) || faults.set(what, frame.file)
  const seen = { splash: 0, main: 0 }
  let mainShown = false
  let previous = null
  for (const frame of frames) {
    if (frame.file === previous) continue
    previous = frame.file
    const pixels = readFrame(frame.file)
    // The splash's area (the main window covers it once shown) and the rest of the main window's area.
    const areas = [
      ['the splash area', dominant(pixels, splashRect)],
      ['the main window', dominant(pixels, mainRect, [splashRect])],
    ]
    const shown = areas.map(([, d]) => !(d.share === 1 && sameColour(d.colour, rootColour)))
    if (shown[0] && !shown[1]) {
      seen.splash++
      if (mainShown) fault('the splash alone again after the main window was shown', frame)
    }
    if (shown[1]) {
      if (seen.splash === 0) fault('the main window before the splash', frame)
      seen.main++
      mainShown = true
    }
    areas.forEach(([name, d], i) => {
      if (!shown[i]) return
      if (d.share > 0.99) fault(`${name} is blank (${d.colour.join(',')})`, frame)
      const light = luminance(d.colour) > 128
      if (light === dark) fault(`${name} is ${light ? 'light' : 'dark'} in the ${dark ? 'dark' : 'light'} mode (${d.colour.join(',')})`, frame)
    })
  }
  return { seen, faults: [...faults].map(([what, file]) => `${what}: ${file}`) }
}

const cases = [
  { name: 'dark stored, Swedish', dir: 'dark-stored-sv', stored: 'dark', env: {} },
  // Nothing stored: the page follows the system, here GTK's dark theme.
  { name: 'dark from the system, Swedish', dir: 'dark-system-sv', stored: null, env: { GTK_THEME: 'Adwaita:dark' } },
]

describe('the start as it is seen', { concurrency: false }, () => {
  for (const c of cases) {
    it(`${c.name}: no blank or light frame, and a complete first screen at the hand-over`, async (t) => {
      if (!existsSync(captureToolPath())) return t.skip('lk-frame-capture is not built')
      const profile = freshProfile()
      writeLibrary(profile)
      let capture
      let app
      try {
        if (c.stored) await storeMode(profile, c.stored)
        const timeline = join(profile.dir, 'timeline.txt')
        capture = await startFrames(join(framesRoot, c.dir))
        const untimed = { LOOPKEEP_TEST_FIRST_SCREEN_UNTIMED: '1', LOOPKEEP_TEST_NO_SPLASH_FALLBACK: '1' }
        app = await startApp({ profile, env: { ...SWEDISH, ...c.env, ...untimed, LOOPKEEP_TIMELINE: timeline } })
        await app.window('main')
        await app.waitFor(async () => {
          const w = await windows(app).catch(() => ({}))
          return w.main === true && !('splashscreen' in w)
        }, 120000, 'main shown and splash closed')
        const handOver = await app.run('return window.__loopKeepHandOver ?? null')
        const viewport = await app.run('return [innerWidth, innerHeight]')
        const rect = await app.driver.manage().window().getRect()
        const milestones = (await app.invoke('plugin:lk-test|timeline')).value
        // What the window shows in its first moments, and a while after.
        await capture.waitForFramesAfter(milestones['main-shown'], 10)
        await app.stop()
        app = null
        const frames = await capture.stop()
        capture = null

        assert.deepEqual(handOver, {
          complete: true,
          busyInView: 0,
          moving: 0,
          lang: 'sv',
          dark: true,
          visibility: 'visible',
          viewport,
        })
        const { seen, faults } = judge(frames, { mainRect: { x: rect.x, y: rect.y, width: rect.width, height: rect.height }, dark: true })
        assert.deepEqual(faults, [])
        assert.ok(seen.splash > 0 && seen.main > 0, `frames with the splash alone: ${seen.splash}, with the main window: ${seen.main}`)
        // The splash came up after its page had painted, the main window after the hand-over asked.
        assert.ok(milestones['splashscreen-painted'] <= milestones['splashscreen-shown'], JSON.stringify(milestones))
      } finally {
        await app?.stop()
        await capture?.stop()
        removeProfile(profile)
      }
    })
  }
})
