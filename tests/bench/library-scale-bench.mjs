#!/usr/bin/env node
// The library store's load and save as the library grows, in the real
// program's web view: for each size (100,000 and 300,000 items by default)
// `backend/bench/store/make_library.py`'s library (made under a temporary
// folder, every preview a real picture) is copied into a fresh profile and the
// program started on it; in the main window's page, with a 1 ms timer running,
//   - the store's loadSnapshot up to its first sorted list, and its whole
//     save right after (every item turned into text) and once more (every
//     item's text kept): the median time of three, and the longest gap
//     between the timer's turns (how long the page could draw no frame);
//   - the search texts the load leaves to be made ahead: the time of their
//     steps alone (and from the load's call to the last), and the counts
//     (the sidebar's tally, a step of the load): the median of three;
//   - a tag edit (one item's tags changed, normalised and the whole library
//     saved, the sidebar and the grid drawn again): its time and longest gap;
//   - the web process's and the program's resident size after the first load, after each of
//     `rounds` rounds of a load, 3 s left alone and a save, and 10 s after
//     the last;
// each figure with the load average when it was taken, and for every size
// past the first its ratio to the first size's figure beside the ratio of
// the sizes (a step that grows faster than the items shows a larger ratio);
// beside the gaps, the anchor: the longest gap of the same timer over a
// second in which the page does nothing.
//
//   node tests/bench/library-scale-bench.mjs [sizes=100000,300000] [rounds=10] [build=build/release]
//
// Needs a display; without one it re-runs itself under xvfb-run.
import { spawnSync } from 'node:child_process'
import { copyFileSync, mkdirSync, statSync } from 'node:fs'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { loadavg, madeLibrary, programMemory, runOnADisplay } from './lib/generatedLibrary.mjs'

const sizes = (process.argv[2] ?? '100000,300000').split(',').map(Number)
const rounds = Number(process.argv[3] ?? 10)
process.env.LOOPKEEP_BUILD ??= process.argv[4] ?? 'build/release'

runOnADisplay(fileURLToPath(import.meta.url))
const { freshProfile, removeProfile, sleep, startApp } = await import('../e2e/lib/app.mjs')

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]
const STORE = `document.getElementById('app').__vue_app__.config.globalProperties.$pinia._s.get('gif')`

// One store action with a 1 ms timer running: its time and the longest gap
// between the timer's turns, up to a turn after the action (so that a block
// at its very end, the list drawn, is counted).
const timed = `const [which, done] = arguments;
const s = ${STORE};
let last = performance.now(), worst = 0, worstFrom = 0, running = true;
const tick = () => { const now = performance.now(); if (now - last > worst) { worst = now - last; worstFrom = last; } last = now; if (running) setTimeout(tick, 1); };
setTimeout(tick, 1);
const t0 = performance.now();
const edited = () => { const g = s.gifs[s.gifs.length >> 1]; const tags = g.tags.includes('bench-edit') ? g.tags.filter((t) => t !== 'bench-edit') : [...g.tags, 'bench-edit']; return s.updateGifTags(g.id, tags).then(() => s.filteredGifs.length) };
const idle = () => new Promise((r) => setTimeout(() => r(s.gifs.length), 1000));
// The search texts of the last load, made ahead after it: the time their steps took, and from the call to the last.
// (Those of a load before may still be made while the next is read: the last applied is the one.)
const texts = () => new Promise((r) => {
  const call = performance.getEntriesByName('lk:load:call').at(-1)?.startTime ?? 0;
  const applied = performance.getEntriesByName('lk:load:applied').at(-1)?.startTime ?? 0;
  const look = () => {
    const m = performance.getEntriesByName('lk:load:texts').at(-1);
    if (m && m.startTime >= applied) r({ work: m.detail?.ms ?? NaN, wall: m.startTime - call });
    else if (performance.now() - t0 > 60000) r({ work: NaN, wall: NaN });
    else setTimeout(look, 20);
  };
  look();
});
const act = which === 'load' ? () => s.loadSnapshot().then(() => s.filteredGifs.length) : which === 'tag' ? edited : which === 'idle' ? idle : which === 'texts' ? texts : () => s.saveSnapshot().then(() => s.gifs.length);
act().then((n) => {
  const ms = performance.now() - t0;
  setTimeout(() => {
    running = false;
    const now = performance.now();
    if (now - last > worst) { worst = now - last; worstFrom = last; }
    // The page's own marks of the action's steps, from its start, and where its longest gap began.
    const marks = performance.getEntriesByType('mark').filter((e) => e.name.startsWith('lk:load:') && e.startTime >= t0).map((e) => [e.name.slice(8), e.startTime - t0]);
    done({ ms, worst, worstFrom: worstFrom - t0, marks, n });
  }, 20);
}, (e) => { running = false; done({ error: String(e && e.message || e) }); });`

// The main window's web process (the largest) and the program's own process.
const sizesMb = (profile) => {
  const m = programMemory(`XDG_DATA_HOME=${profile.data}`)
  return { web: Math.max(...m.web), ui: Math.max(...m.ui) }
}

const rows = []
for (const n of sizes) {
  const made = madeLibrary(n, { drawn: true })
  const profile = freshProfile()
  const dataDir = join(profile.data, 'Loop Keep')
  mkdirSync(dataDir, { recursive: true })
  const file = join(dataDir, 'gif-library-snapshot.json')
  copyFileSync(made.file, file)
  // The previews are linked, not copied.
  if (spawnSync('cp', ['-al', made.previews, join(dataDir, 'previews')]).status !== 0) throw new Error('cannot link the previews')
  const app = await startApp({ profile })
  try {
    await app.window('main')
    await app.waitFor(() => app.run(`try { return ${STORE}.libraryStatus === 'ready' } catch { return false }`), 300000, 'the library at start-up')
    await app.driver.manage().setTimeouts({ script: 600000 })
    const act = async (which) => {
      const r = await app.driver.executeAsyncScript(timed, which)
      if (r.error) throw new Error(`${which}: ${r.error}`)
      return { ...r, load: loadavg() }
    }
    const steps = { idle: [], load: [], texts: [], firstSave: [], nextSave: [], tagEdit: [] }
    for (let i = 0; i < 3; i++) {
      steps.idle.push(await act('idle'))
      steps.load.push(await act('load'))
      steps.texts.push(await act('texts'))
      steps.firstSave.push(await act('save'))
      steps.nextSave.push(await act('save'))
      steps.tagEdit.push(await act('tag'))
    }
    // Memory from a first load on: rounds of a load and a save.
    await act('load')
    await sleep(3000)
    const memory = [sizesMb(profile)]
    for (let i = 0; i < rounds; i++) {
      await act('load')
      // Left alone a while, as after a real load: the store keeps texts ahead meanwhile.
      await sleep(3000)
      await act('save')
      memory.push(sizesMb(profile))
    }
    await sleep(10000)
    memory.push(sizesMb(profile))
    const row = { n, mb: statSync(file).size / 1e6, memory, loadAfter: loadavg(), loadSteps: loadSteps(steps.load) }
    for (const [k, list] of Object.entries(steps)) {
      row[k] = { ms: median(list.map((r) => r.ms)), worst: Math.max(...list.map((r) => r.worst)), loads: list.map((r) => r.load).join('/') }
    }
    const tallied = (r) => r.marks.find(([m]) => m === 'tallied')[1] - r.marks.find(([m]) => m === 'prepared')[1]
    row.counts = { ms: median(steps.load.map(tallied)), loads: row.load.loads }
    const finite = (xs) => (xs.every(Number.isFinite) ? median(xs) : NaN)
    row.textsWork = { ms: finite(steps.texts.map((r) => r.n.work)), wall: finite(steps.texts.map((r) => r.n.wall)), loads: row.texts.loads }
    rows.push(row)
  } finally {
    await app.stop()
    removeProfile(profile)
  }
}

// Where a load's time goes: the median share of each of its steps (the
// page's marks, from the call to the list in place, then the first draw),
// and for each load the step its longest gap began in.
function loadSteps(loads) {
  const names = loads[0].marks.map(([name]) => name).filter((name) => name !== 'texts')
  const at = (r, name) => r.marks.find(([m]) => m === name)?.[1] ?? NaN
  const shares = names.map((name, k) => {
    const share = (r) => at(r, name) - (k === 0 ? 0 : at(r, names[k - 1]))
    return `${name} +${median(loads.map(share)).toFixed(0)}`
  })
  const end = median(loads.map((r) => r.ms - (r.marks.at(-1)?.[1] ?? 0)))
  const gaps = loads.map((r) => {
    let step = 'before the call'
    for (const [name, at] of r.marks) if (at <= r.worstFrom) step = `after ${name}`
    if (r.marks.length && r.worstFrom >= r.marks.at(-1)[1]) step = `after ${r.marks.at(-1)[0]} (the list put in place and drawn)`
    return `${r.worst.toFixed(0)} ms from ${r.worstFrom.toFixed(0)} ms, ${step}`
  })
  return { shares: [...shares, `to the end +${end.toFixed(0)}`].join(', '), gaps: gaps.join('; ') }
}

const names = { load: 'store load, first list', firstSave: 'save after a load', nextSave: 'save again', tagEdit: 'tag edit, saved, drawn' }
const anchor = (r) => `anchor: idle longest gap ${r.idle.worst.toFixed(0)} ms`
const first = rows[0]
for (const r of rows) {
  console.log(`${r.n} items (${r.mb.toFixed(0)} MB file)${r === first ? '' : `: ${(r.n / first.n).toFixed(1)}x the items`}`)
  for (const [k, name] of Object.entries(names)) {
    const x = r[k]
    const ratio = r === first ? '' : `, ${(x.ms / first[k].ms).toFixed(2)}x`
    console.log(`  ${name.padEnd(24)} ${x.ms.toFixed(0).padStart(6)} ms${ratio}; longest gap ${x.worst.toFixed(0)} ms (${anchor(r)}; load ${x.loads})`)
  }
  for (const [k, name] of [['counts', 'counts (tally), in the load'], ['textsWork', 'search texts, made ahead']]) {
    const x = r[k]
    // A build that marks no texts made ahead gives none.
    const ms = (v) => (Number.isFinite(v) ? v.toFixed(0) : 'n/a')
    const ratio = r === first ? '' : `, ${(x.ms / first[k].ms).toFixed(2)}x`
    const wall = x.wall === undefined ? '' : ` (${ms(x.wall)} ms from the load's call to the last)`
    console.log(`  ${name.padEnd(24)} ${ms(x.ms).padStart(6)} ms${ratio}${wall} (load ${x.loads})`)
  }
  console.log(`  store load's steps (ms, median): ${r.loadSteps.shares}`)
  console.log(`  store load's longest gaps: ${r.loadSteps.gaps}`)
  for (const [k, name] of [['web', 'web process'], ['ui', 'program']]) {
    const m = r.memory.map((x) => x[k])
    console.log(`  ${name}: ${m[0].toFixed(0)} MB after a load, ${m.slice(1, -1).map((x) => x.toFixed(0)).join(' / ')} MB after each of ${m.length - 2} load+save rounds, ` +
      `${m[m.length - 1].toFixed(0)} MB 10 s later: ${(m[m.length - 1] - m[0]).toFixed(0)} MB more (load ${r.loadAfter})`)
  }
}
