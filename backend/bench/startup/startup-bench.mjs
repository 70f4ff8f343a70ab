#!/usr/bin/env node
// Start-up benchmark of the desktop program: over several launches, the
// median time from launch to the splash page's first paint and to the main
// window being shown (the hand-over waits at least 1.5 s by design and, as
// the page waits for the library first, a large library adds its load).
// Every launch has a fresh profile (new data, config and cache homes). With
// a library size, each run launches an empty library (the anchor), then a
// generated library of that many items (store/make_library.py, made once
// under a temporary folder and copied into the profile) with its previews in
// place, then the same library with its previews missing; each library's
// median is given beside the anchor's of the same run, as the difference
// and as a ratio, with the load average at each launch.
//
//   node backend/bench/startup/startup-bench.mjs [runs=7] [build=build/release] [items=0]
//
// With "folders" first, start-up with many library folders: libraries of
// ITEMS items (2,000) spread over each number of folders (real, empty
// folders), each launch on a fresh profile (data, configuration and cache)
// holding a copy of that library, from launch to ready: the library loaded
// and the first screen drawn with the sidebar's folder list, as the page
// marks it before it asks for the hand-over (so the splash's 1.5 s minimum,
// which holds the window back, is not what is measured; the moment the
// window was shown is printed beside). Each round
// launches every size once; each figure is given as a ratio to the
// 100-folder launch of the same round, with the load average, the page's
// element count and the web process's resident size at that moment.
//
//   node backend/bench/startup/startup-bench.mjs folders [runs=3] [build=build/release] [sizes=1,100,1000,10000,20000] [items=2000]
//
// Needs a display; without one it re-runs itself under xvfb-run.
import { spawn, spawnSync } from 'node:child_process'
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs'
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

async function once(profileDir) {
  const timeline = join(profileDir, `timeline-${Date.now()}.txt`)
  const started = Date.now()
  const child = spawn(app, [], {
    stdio: 'ignore',
    env: {
      ...process.env,
      XDG_DATA_HOME: join(profileDir, 'data'),
      XDG_CONFIG_HOME: join(profileDir, 'config'),
      XDG_CACHE_HOME: join(profileDir, 'cache'),
      LOOPKEEP_TIMELINE: timeline,
    },
  })
  let t = {}
  for (let i = 0; i < 600; i++) {
    await sleep(50)
    t = readTimeline(timeline)
    if ('main-shown' in t && 'splash-first-paint' in t && 'page-marks' in t) break
    if ('main-shown' in t && Date.now() - t['main-shown'] > 2000) break
  }
  child.kill('SIGTERM')
  await new Promise((r) => (child.exitCode !== null ? r() : child.once('exit', r)))
  const steps = {}
  for (const [name, ms] of Object.entries(t)) steps[name] = ms - started
  return {
    firstPaint: 'splash-first-paint' in t ? t['splash-first-paint'] - started : null,
    mainShown: 'main-shown' in t ? t['main-shown'] - started : null,
    steps,
  }
}

const median = (xs) => {
  const v = xs.filter((x) => x !== null).sort((a, b) => a - b)
  if (!v.length) return null
  const m = Math.floor(v.length / 2)
  return v.length % 2 ? v[m] : (v[m - 1] + v[m]) / 2
}

// The library's data home, made once under a temporary folder (removed at
// the end) with every preview in place (store/make_library.py). Each launch gets a fresh profile:
// new data, config and cache homes, into which the library's file is copied,
// with its previews (hard links, as they are empty files) or without them.
const temporary = []
process.on('exit', () => temporary.forEach((dir) => rmSync(dir, { recursive: true, force: true })))
/** A folder under the temporary folder, removed when the bench ends. */
function temporaryFolder(name) {
  const dir = mkdtempSync(join(tmpdir(), `lk-bench-${name}-`))
  temporary.push(dir)
  return dir
}

function libraryHome() {
  // A folder inside the temporary one: the script writes its scripts beside the data home.
  const home = join(temporaryFolder(`startup-library-${items}`), 'home')
  const r = spawnSync('python3', [resolve(root, 'backend/bench/store/make_library.py'), home, '--items', String(items)], { stdio: 'inherit' })
  if (r.status !== 0) process.exit(1)
  return home
}

if (foldersMode) {
  const { runFolders } = await import('./startup-folders.mjs')
  await runFolders({ root, build, runs, items, sizes: folderSizes, loadavg, median, temporaryFolder })
  process.exit(0)
}

function freshProfile(home, previews) {
  const profile = mkdtempSync(join(tmpdir(), 'lk-bench-'))
  for (const d of ['data', 'config', 'cache']) mkdirSync(join(profile, d))
  if (home) {
    const to = join(profile, 'data', 'Loop Keep')
    mkdirSync(to)
    copyFileSync(join(home, 'Loop Keep', 'gif-library-snapshot.json'), join(to, 'gif-library-snapshot.json'))
    if (previews) {
      const r = spawnSync('cp', ['-al', join(home, 'Loop Keep', 'previews'), join(to, 'previews')])
      if (r.status !== 0) throw new Error('cannot link the previews')
    }
  }
  return profile
}

async function launch(home, previews) {
  const profile = freshProfile(home, previews)
  try {
    const r = await once(profile)
    return { ...r, load: loadavg() }
  } finally {
    rmSync(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 })
  }
}

const fmt = (r) => `splash first paint ${r.firstPaint ?? 'n/a'} ms, main shown ${r.mainShown ?? 'n/a'} ms (load ${r.load})`

const home = items > 0 ? libraryHome() : null
// The empty library (the anchor), then the library with its previews in
// place and without them, in turns, so that each figure's anchor comes
// from the same minutes of the machine.
const cases = [{ name: 'empty library', home: null, previews: false }]
if (home) {
  cases.push({ name: `${items} items, previews in place`, home, previews: true })
  cases.push({ name: `${items} items, previews missing`, home, previews: false })
}
const before = loadavg()
await launch(null, false) // warm-up: the program's own files into the page cache
const results = cases.map(() => [])
for (let i = 0; i < runs; i++) {
  for (const [k, c] of cases.entries()) {
    const r = await launch(c.home, c.previews)
    results[k].push(r)
    console.log(`run ${i + 1}, ${c.name}: ${fmt(r)}`)
  }
}
const shown = median(results[0].map((r) => r.mainShown))
for (const [k, c] of cases.entries()) {
  const s = median(results[k].map((r) => r.mainShown))
  const loads = results[k].map((r) => r.load.split(' ')[0]).join(', ')
  let line =
    `median over ${runs} runs, ${c.name}: launch -> splash first paint ${median(results[k].map((r) => r.firstPaint)) ?? 'n/a'} ms, ` +
    `launch -> main window shown ${s ?? 'n/a'} ms`
  if (k > 0 && s !== null && shown !== null) line += `: +${s - shown} ms over the empty library, ${(s / shown).toFixed(2)}x its time`
  console.log(`${line} (load at each launch: ${loads})`)
}
// Where the time goes: the median moment of each step of the launch (the
// shell's milestones and the page's own marks), in the order they come.
const STEPS = [
  'main-loaded', 'page-start:script', 'page-load:call', 'page-load:first-piece', 'page-load:last-piece', 'page-load:parsed',
  'page-load:converted', 'page-load:keys', 'page-load:sorted', 'page-load:view', 'page-load:prepared', 'page-load:tallied', 'page-load:settings', 'page-load:applied',
  'page-start:library', 'page-start:mounted', 'main-painted', 'page-start:painted', 'main-shown',
]
for (const [k, c] of cases.entries()) {
  const parts = []
  let prev = 0
  for (const step of STEPS) {
    const at = median(results[k].map((r) => r.steps?.[step] ?? null))
    if (at === null) continue
    parts.push(`${step.replace(/^page-/, '')} ${at} (+${at - prev})`)
    prev = at
  }
  console.log(`steps, ${c.name} (ms from launch, median; + the step's own share): ${parts.join(', ')}`)
}
console.log(`load average before: ${before}, after: ${loadavg()}`)
