#!/usr/bin/env node
// Start-up benchmark of the desktop program: over several launches, the
// median time from launch to the splash page's first paint and to the main
// window being shown (the hand-over waits at least 1.5 s by design and, as
// the page waits for the library first, a large library adds its load).
// With a library size, launches alternate between an empty data home (the
// anchor) and one holding a generated library of that many items
// (store/make_library.py, made once under the build folder), and the
// library's figures are given beside the empty ones of the same run: as
// the difference and as a ratio, with the load average before and after.
//
//   node backend/bench/startup/startup-bench.mjs [runs=7] [build=build/release] [items=0]
//
// With "folders" first, start-up with many library folders: libraries of
// ITEMS items (2,000) spread over each number of folders (real, empty
// folders), each launch on a fresh profile (data, configuration and cache)
// holding a copy of that library, from launch to ready: the main window
// shown, the library loaded and the sidebar's folder list drawn. Each round
// launches every size once; each figure is given as a ratio to the
// 100-folder launch of the same round, with the load average, the page's
// element count and the web process's resident size at that moment.
//
//   node backend/bench/startup/startup-bench.mjs folders [runs=3] [build=build/release] [sizes=1,100,1000,10000,20000] [items=2000]
//
// Needs a display; without one it re-runs itself under xvfb-run.
import { spawn, spawnSync } from 'node:child_process'
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { dirname, join, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../../..')
const foldersMode = process.argv[2] === 'folders'
const args = process.argv.slice(foldersMode ? 3 : 2)
const runs = Number(args[0] ?? (foldersMode ? 3 : 7))
const build = args[1] ?? 'build/release'
const items = Number(args[foldersMode ? 3 : 2] ?? (foldersMode ? 2000 : 0))
const folderSizes = (args[2] ?? '1,100,1000,10000,20000').split(',').map(Number)
const app = resolve(root, build, 'src/main/loop-keep')

if (!process.env.DISPLAY) {
  const r = spawnSync('xvfb-run', ['-a', '-s', '-screen 0 1600x1000x24', process.execPath, fileURLToPath(import.meta.url), ...process.argv.slice(2)], { stdio: 'inherit' })
  process.exit(r.status ?? 1)
}
if (!existsSync(app)) {
  console.error(`not built: ${app}`)
  process.exit(1)
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms))

function readTimeline(file) {
  const out = {}
  if (!existsSync(file)) return out
  for (const line of readFileSync(file, 'utf8').split('\n')) {
    const [name, ms] = line.trim().split(/\s+/)
    if (name && !(name in out)) out[name] = Number(ms)
  }
  return out
}

const loadavg = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')

async function once(profileDir, dataHome = join(profileDir, 'data')) {
  const timeline = join(profileDir, `timeline-${Date.now()}.txt`)
  const started = Date.now()
  const child = spawn(app, [], {
    stdio: 'ignore',
    env: { ...process.env, XDG_DATA_HOME: dataHome, XDG_CACHE_HOME: join(profileDir, 'cache'), LOOPKEEP_TIMELINE: timeline },
  })
  let t = {}
  for (let i = 0; i < 600; i++) {
    await sleep(50)
    t = readTimeline(timeline)
    if ('main-shown' in t && 'splash-first-paint' in t) break
    if ('main-shown' in t && Date.now() - t['main-shown'] > 2000) break
  }
  child.kill('SIGTERM')
  await new Promise((r) => (child.exitCode !== null ? r() : child.once('exit', r)))
  return {
    firstPaint: 'splash-first-paint' in t ? t['splash-first-paint'] - started : null,
    mainShown: 'main-shown' in t ? t['main-shown'] - started : null,
  }
}

const median = (xs) => {
  const v = xs.filter((x) => x !== null).sort((a, b) => a - b)
  if (!v.length) return null
  const m = Math.floor(v.length / 2)
  return v.length % 2 ? v[m] : (v[m - 1] + v[m]) / 2
}

// The library's data home, made once (the load's preview repair finds
// every preview in place). Launches change only its settings and the
// library file's rewrites, which hold the same items.
function libraryHome() {
  const home = resolve(root, build, `bench/startup-library-${items}`)
  if (!existsSync(join(home, 'Loop Keep', 'gif-library-snapshot.json'))) {
    const r = spawnSync('python3', [resolve(root, 'backend/bench/store/make_library.py'), home, '--items', String(items)], { stdio: 'inherit' })
    if (r.status !== 0) process.exit(1)
  }
  return home
}

if (foldersMode) {
  const { runFolders } = await import('./startup-folders.mjs')
  await runFolders({ root, build, runs, items, sizes: folderSizes, loadavg, median })
  process.exit(0)
}

const profile = mkdtempSync(join(tmpdir(), 'lk-bench-'))
const libraryProfile = items > 0 ? mkdtempSync(join(tmpdir(), 'lk-bench-')) : null
try {
  const home = items > 0 ? libraryHome() : null
  const before = loadavg()
  await once(profile) // warm-up: creates the profile and the caches
  if (home) await once(libraryProfile, home)
  const results = []
  const withLibrary = []
  for (let i = 0; i < runs; i++) {
    const r = await once(profile)
    results.push(r)
    console.log(`run ${i + 1}: splash first paint ${r.firstPaint ?? 'n/a'} ms, main shown ${r.mainShown ?? 'n/a'} ms (load ${loadavg()})`)
    if (!home) continue
    const l = await once(libraryProfile, home)
    withLibrary.push(l)
    console.log(`       ${items} items: splash first paint ${l.firstPaint ?? 'n/a'} ms, main shown ${l.mainShown ?? 'n/a'} ms (load ${loadavg()})`)
  }
  const shown = median(results.map((r) => r.mainShown))
  console.log(
    `median over ${runs} runs: launch -> splash first paint ${median(results.map((r) => r.firstPaint)) ?? 'n/a'} ms, ` +
      `launch -> main window shown ${shown ?? 'n/a'} ms`,
  )
  if (home) {
    const libShown = median(withLibrary.map((r) => r.mainShown))
    const diff = libShown !== null && shown !== null ? libShown - shown : null
    console.log(
      `with ${items} items: launch -> splash first paint ${median(withLibrary.map((r) => r.firstPaint)) ?? 'n/a'} ms, ` +
        `launch -> main window shown ${libShown ?? 'n/a'} ms: ${diff ?? 'n/a'} ms over the empty library, ` +
        `${diff !== null ? (libShown / shown).toFixed(2) : 'n/a'}x its time`,
    )
  }
  console.log(`load average before: ${before}, after: ${loadavg()}`)
} finally {
  rmSync(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 })
  if (libraryProfile) rmSync(libraryProfile, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 })
}
