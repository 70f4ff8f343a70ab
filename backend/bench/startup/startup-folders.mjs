// The "folders" mode of startup-bench.mjs: start-up with many library
// folders, launch to ready, each launch on a fresh profile. See the header
// of startup-bench.mjs for what is printed.
import { spawnSync } from 'node:child_process'
import { cpSync, readFileSync, readdirSync } from 'node:fs'
import { join, resolve } from 'node:path'

/** A launch not ready by then is given as "not ready". */
const READY_WAIT_MS = 240000

// Ready: shown, loaded, and the folder list drawn (at least one folder row).
const READY_PROBE = `
  const store = document.getElementById('app')?.__vue_app__?.config.globalProperties.$pinia._s.get('gif')
  if (!store || store.libraryStatus !== 'ready' || store.libraryStillLoading) return null
  if (!document.querySelector('[data-section="folders"] [data-entry-id^="folder:"]')) return null
  return { folders: store.indexedFolders.length, elements: document.getElementsByTagName('*').length }`

// The data home of a size, made once under a temporary folder; each launch
// copies it. It is a folder inside that folder, as the script writes its
// library folders and its scripts beside the data home.
function template(root, temporaryFolder, folders, items) {
  const home = join(temporaryFolder(`startup-folders-${folders}-${items}`), 'home')
  const r = spawnSync(
    'python3',
    [resolve(root, 'backend/bench/store/make_library.py'), home, '--items', String(items), '--folders', String(folders)],
    { stdio: ['ignore', 'ignore', 'inherit'] },
  )
  if (r.status !== 0) throw new Error(`make_library.py failed for ${folders} folders`)
  return home
}

/** The largest resident size (MB) of the program's web processes. */
function webProcessMb(marker) {
  let most = 0
  for (const pid of readdirSync('/proc')) {
    if (!/^\d+$/.test(pid)) continue
    try {
      if (!readFileSync(`/proc/${pid}/cmdline`).toString().includes('WebKitWebProcess')) continue
      if (!readFileSync(`/proc/${pid}/environ`).toString().includes(marker)) continue
      const rss = /VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))
      if (rss) most = Math.max(most, Number(rss[1]) / 1024)
    } catch {}
  }
  return Math.round(most)
}

async function launch(home, { startApp, freshProfile, removeProfile, sleep }) {
  const profile = freshProfile()
  cpSync(join(home, 'Loop Keep'), join(profile.data, 'Loop Keep'), { recursive: true })
  const timeline = join(profile.dir, 'timeline.txt')
  const app = await startApp({ profile, env: { LOOPKEEP_TIMELINE: timeline } })
  try {
    await app.window('main', 60000)
    for (;;) {
      let probe = null
      try {
        probe = await app.run(READY_PROBE)
      } catch {}
      const elapsed = Date.now() - app.launchedAt
      const marks = readFileSync(timeline, 'utf8')
      if (probe && marks.includes('main-shown') && marks.includes('page-start:painted')) {
        // The shell's own clock: from its launch to the page's first screen
        // drawn (before the hand-over, which the splash's minimum holds), and
        // to the main window shown.
        const at = (name) => Number(new RegExp(`^${name} (\\d+)`, 'm').exec(marks)?.[1])
        return { ms: at('page-start:painted') - at('launch'), shownMs: at('main-shown') - at('launch'), ...probe, webMb: webProcessMb(timeline) }
      }
      if (elapsed > READY_WAIT_MS) return { ms: null, webMb: webProcessMb(timeline) }
      await sleep(50)
    }
  } finally {
    await app.stop()
    removeProfile(profile)
  }
}

export async function runFolders({ root, build, runs, items, sizes, loadavg, median, temporaryFolder }) {
  process.env.LOOPKEEP_BUILD ??= build
  const e2e = await import('../../../tests/e2e/lib/app.mjs')
  const homes = new Map(sizes.map((n) => [n, template(root, temporaryFolder, n, items)]))
  const anchor = sizes.includes(100) ? 100 : sizes[0]
  const ratios = new Map(sizes.map((n) => [n, []]))
  const times = new Map(sizes.map((n) => [n, []]))
  console.log(`${items} items; ratios to the ${anchor}-folder launch of the same round`)
  for (let round = 1; round <= runs; round++) {
    const got = new Map()
    for (const n of sizes) got.set(n, { ...(await launch(homes.get(n), e2e)), load: loadavg() })
    const base = got.get(anchor).ms
    for (const n of sizes) {
      const r = got.get(n)
      const ratio = r.ms !== null && base ? r.ms / base : null
      times.get(n).push(r.ms)
      ratios.get(n).push(ratio)
      console.log(
        `round ${round}: ${String(n).padStart(6)} folders: ready ${r.ms ?? 'not ready'} ms, ${ratio?.toFixed(2) ?? 'n/a'}x` +
          ` (window shown ${r.shownMs ?? '?'} ms after the program's launch, ${r.elements ?? '?'} elements, web process ${r.webMb} MB; load ${r.load})`,
      )
    }
  }
  for (const n of sizes) {
    const m = median(ratios.get(n))
    console.log(`median ${String(n).padStart(6)} folders: ready ${median(times.get(n)) ?? 'n/a'} ms, ${m?.toFixed(2) ?? 'n/a'}x the ${anchor}-folder time`)
  }
  console.log(`load average at the end: ${loadavg()}`)
}
