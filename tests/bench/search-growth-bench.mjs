#!/usr/bin/env node
// The library's search and sort as the library grows, in the real program's
// web view: for each size (100,000 and 300,000 items by default), a program
// on a fresh profile whose library file is `backend/bench/store/make_library.py`'s
// library of that size (made once under the build folder), and in its main
// window's page, after the store's own loadSnapshot:
//   - the first keystroke of a search (the query "c" and the list it gives),
//     typed at once after the load and again 1.5 s after another load;
//   - then the first change of the order to the name (the collator's order,
//     made for the library just loaded) and back to the date.
// Each figure is printed with the load average, and each size's beside the
// first size's of the same round as a ratio (the items' ratio given for
// scale: a step that grows no faster than the items has a ratio at most that).
// Three rounds by default; the medians close the output.
//
//   node tests/bench/search-growth-bench.mjs [sizes=100000,300000] [rounds=3] [build=build/release]
//
// Needs a display; without one it re-runs itself under xvfb-run.
import { spawnSync } from 'node:child_process'
import { copyFileSync, existsSync, mkdirSync, readFileSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'

const sizes = (process.argv[2] ?? '100000,300000').split(',').map(Number)
const rounds = Number(process.argv[3] ?? 3)
process.env.LOOPKEEP_BUILD ??= process.argv[4] ?? 'build/release'

if (!process.env.DISPLAY) {
  const r = spawnSync('xvfb-run', ['-a', '-s', '-screen 0 1600x1000x24', process.execPath, fileURLToPath(import.meta.url), ...process.argv.slice(2)], {
    stdio: 'inherit',
  })
  process.exit(r.status ?? 1)
}

const { freshProfile, removeProfile, root, startApp } = await import('../e2e/lib/app.mjs')

const loadavg = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')
const median = (xs) => {
  const v = [...xs].sort((a, b) => a - b)
  const m = Math.floor(v.length / 2)
  return v.length % 2 ? v[m] : (v[m - 1] + v[m]) / 2
}

// The library file of `items` items, made once (no previews: the page's search and sort do not look at them).
function libraryFile(items) {
  const home = resolve(root, process.env.LOOPKEEP_BUILD, `bench/search-growth-library-${items}`)
  const file = join(home, 'Loop Keep', 'gif-library-snapshot.json')
  if (!existsSync(file)) {
    const r = spawnSync('python3', [resolve(root, 'backend/bench/store/make_library.py'), home, '--items', String(items), '--previews', 'none'], {
      stdio: 'inherit',
    })
    if (r.status !== 0) process.exit(1)
  }
  return file
}

const STORE = `document.getElementById('app').__vue_app__.config.globalProperties.$pinia._s.get('gif')`

// In the page: a load, a wait, the first keystroke timed to its list; the
// query cleared; the first sort by name timed, then the date again.
const afterLoad = `const [wait, done] = arguments; const s = ${STORE};
  const time = (f) => { const t = performance.now(); f(); const n = s.filteredGifs.length; return [performance.now() - t, n] };
  (async () => {
    s.search(''); s.sortOption = 'DateAddedDescending'; void s.filteredGifs.length;
    await s.loadSnapshot();
    if (s.gifs.length === 0) throw new Error('the library did not load');
    await new Promise((r) => setTimeout(r, wait));
    const keystroke = time(() => s.search('c'));
    time(() => s.search(''));
    const sortName = time(() => { s.sortOption = 'NameAscending' });
    // Its parts: the order itself, then the list and its search texts.
    const at = (name) => performance.getEntriesByName('lk:view:name:' + name).at(-1)?.startTime ?? NaN;
    sortName.push({ order: at('order') - at('start'), texts: at('texts') - at('order') });
    const sortDate = time(() => { s.sortOption = 'DateAddedDescending' });
    return { keystroke, sortName, sortDate, items: s.gifs.length };
  })().then(done, (e) => done({ error: String(e) }))`

/** One program on a fresh profile with a library of `items`: its figures. */
async function measure(items) {
  const profile = freshProfile()
  const dataDir = join(profile.data, 'Loop Keep')
  mkdirSync(dataDir, { recursive: true })
  copyFileSync(libraryFile(items), join(dataDir, 'gif-library-snapshot.json'))
  const app = await startApp({ profile })
  try {
    await app.window('main')
    await app.waitFor(() => app.run(`try { return ${STORE}.libraryStatus === 'ready' } catch { return false }`), 300000, 'the library at start-up')
    await app.driver.manage().setTimeouts({ script: 600000 })
    const out = { items }
    for (const [name, wait] of [['atOnce', 0], ['after1500', 1500]]) {
      const r = await app.driver.executeAsyncScript(afterLoad, wait)
      if (r.error) throw new Error(r.error)
      out[name] = { keystroke: r.keystroke[0], matches: r.keystroke[1], sortName: r.sortName[0], sortParts: r.sortName[2], sortDate: r.sortDate[0], load: loadavg() }
    }
    return out
  } finally {
    await app.stop()
    removeProfile(profile)
  }
}

const ms = (x) => `${x.toFixed(1)} ms`
// A ratio of two times; none where the smaller size took no measurable time.
const times = (a, b) => (b > 0 ? `${(a / b).toFixed(2)}x` : 'n/a')
const FIGURES = [
  ['first keystroke at once after the load', (r) => r.atOnce.keystroke, (r) => r.atOnce.load],
  ['first keystroke 1.5 s after the load', (r) => r.after1500.keystroke, (r) => r.after1500.load],
  ['first sort by name', (r) => r.atOnce.sortName, (r) => r.atOnce.load],
  ['first sort by name (second load)', (r) => r.after1500.sortName, (r) => r.after1500.load],
  ['  its order', (r) => r.atOnce.sortParts.order, (r) => r.atOnce.load],
  ['  its list and search texts', (r) => r.atOnce.sortParts.texts, (r) => r.atOnce.load],
  ['back to the date order', (r) => r.atOnce.sortDate, (r) => r.atOnce.load],
]

for (const items of sizes) libraryFile(items)
const all = sizes.map(() => [])
for (let round = 1; round <= rounds; round++) {
  const results = []
  for (const items of sizes) results.push(await measure(items))
  results.forEach((r, i) => all[i].push(r))
  console.log(`round ${round}:`)
  for (const [what, figure, load] of FIGURES) {
    const parts = results.map((r, i) => {
      const ratio = i === 0 ? '' : ` = ${times(figure(r), figure(results[0]))} ${sizes[0]} (items ${(sizes[i] / sizes[0]).toFixed(1)}x)`
      return `${r.items}: ${ms(figure(r))}${ratio} (load ${load(r)})`
    })
    console.log(`  ${what.padEnd(40)} ${parts.join('; ')}`)
  }
  console.log(`  matches of "c": ${results.map((r) => `${r.items}: ${r.atOnce.matches}`).join('; ')}`)
}
console.log(`medians over ${rounds} rounds:`)
for (const [what, figure] of FIGURES) {
  const parts = all.map((runs, i) => {
    const ratio = i === 0 ? '' : ` = ${all[0].every((r) => figure(r) > 0) ? `${median(runs.map((r, k) => figure(r) / figure(all[0][k]))).toFixed(2)}x` : 'n/a'}`
    return `${sizes[i]}: ${ms(median(runs.map(figure)))}${ratio}`
  })
  console.log(`  ${what.padEnd(40)} ${parts.join('; ')}`)
}
console.log(`load average at the end: ${loadavg()}`)
