#!/usr/bin/env node
// The library's search and sort as the user meets them, as the library
// grows, in the real program's web view: for each size (100,000 and 300,000
// items by default), a program on a fresh profile whose library file is
// `backend/bench/store/make_library.py`'s library of that size (made under a
// temporary folder, gone when the bench ends; each preview a real picture,
// as the cards drawn are part of the figure), and in its main window's page,
// after the store's own loadSnapshot and a wait of WAIT ms (2 s by default),
// each timed from the event to the frame after it (drawn):
//   - the first and the second keystroke of a search ("c", then "ca"), as an
//     `input` event of the toolbar's search field, and the search cleared;
//   - the first sort by name, chosen in the grid's sort menu (its order and
//     its list apart, from the page's marks, or "made ahead" where the page
//     made them before the sort), and back to the date;
//   - the first keystroke again at once after another load (nothing waited);
//   - the anchor, in the same page a moment before: an `input` event that
//     changes nothing, to the frame after it (the web view's own cost of an
//     event and a frame), printed beside each figure.
// Each figure is printed with the load average, and each size's beside the
// first size's of the same round as a ratio (the items' ratio given for
// scale). Three rounds by default; the medians close the output.
//
//   node tests/bench/search-growth-bench.mjs [sizes=100000,300000] [rounds=3] [build=build/release] [wait=2000]
//
// Needs a display; without one it re-runs itself under xvfb-run.
import { spawnSync } from 'node:child_process'
import { copyFileSync, mkdirSync } from 'node:fs'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { FRAME_AFTER, loadavg, madeLibrary, runOnADisplay } from './lib/generatedLibrary.mjs'

const sizes = (process.argv[2] ?? '100000,300000').split(',').map(Number)
const rounds = Number(process.argv[3] ?? 3)
process.env.LOOPKEEP_BUILD ??= process.argv[4] ?? 'build/release'
const WAIT = Number(process.argv[5] ?? 2000)

runOnADisplay(fileURLToPath(import.meta.url))
const { freshProfile, removeProfile, startApp } = await import('../e2e/lib/app.mjs')

const median = (xs) => {
  const v = [...xs].sort((a, b) => a - b)
  const m = Math.floor(v.length / 2)
  return v.length % 2 ? v[m] : (v[m - 1] + v[m]) / 2
}

const STORE = `document.getElementById('app').__vue_app__.config.globalProperties.$pinia._s.get('gif')`

// In the page: back to the view a load gives, a load, a wait, then each step
// timed from its event to the frame after it.
const afterLoad = `const [wait, done] = arguments; const s = ${STORE};
  const frameAfter = ${FRAME_AFTER};
  const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
  const input = document.querySelector('.lk-search input');
  const type = (text) => frameAfter(() => { input.value = text; input.dispatchEvent(new Event('input', { bubbles: true })) });
  const sortBy = async (value) => {
    document.querySelector('[data-testid="grid-sort"]').click();
    await frame(); await frame();
    const item = document.querySelector('[role="menuitemradio"][data-sort="' + value + '"]') ||
      [...document.querySelectorAll('[role="menuitemradio"]')].find((e) => Object.values(e.dataset).includes(value));
    if (!item) throw new Error('no sort entry ' + value);
    return frameAfter(() => item.click());
  };
  const at = (name) => performance.getEntriesByName('lk:view:name:' + name).at(-1)?.startTime ?? (name === 'list' ? at('texts') : NaN);
  (async () => {
    if (!input) throw new Error('no search field');
    await type('');
    if (s.sortOption !== 'DateAddedDescending') await sortBy('DateAddedDescending');
    await s.loadSnapshot();
    if (s.gifs.length === 0) throw new Error('the library did not load');
    const atOnce = await type('c');
    await type('');
    await s.loadSnapshot();
    await new Promise((r) => setTimeout(r, wait));
    const anchor = await type('');
    const first = await type('c');
    const matches = s.filteredGifs.length;
    const second = await type('ca');
    const cleared = await type('');
    const sortName = await sortBy('NameAscending');
    const parts = { order: at('order') - at('start'), list: at('list') - at('order') };
    const sortDate = await sortBy('DateAddedDescending');
    return { anchor, first, second, cleared, sortName, parts, sortDate, atOnce, matches, items: s.gifs.length };
  })().then(done, (e) => done({ error: String(e && e.stack || e) }))`

/** One program on a fresh profile with a library of `items`: its figures. */
async function measure(items, made) {
  const profile = freshProfile()
  const dataDir = join(profile.data, 'Loop Keep')
  mkdirSync(dataDir, { recursive: true })
  copyFileSync(made.file, join(dataDir, 'gif-library-snapshot.json'))
  if (spawnSync('cp', ['-al', made.previews, join(dataDir, 'previews')]).status !== 0) throw new Error('cannot link the previews')
  const app = await startApp({ profile })
  try {
    await app.window('main')
    await app.waitFor(() => app.run(`try { return ${STORE}.libraryStatus === 'ready' } catch { return false }`), 300000, 'the library at start-up')
    await app.driver.manage().setTimeouts({ script: 600000 })
    const r = await app.driver.executeAsyncScript(afterLoad, WAIT)
    if (r.error) throw new Error(r.error)
    return { ...r, load: loadavg() }
  } finally {
    await app.stop()
    removeProfile(profile)
  }
}

// A part that has no marks was made ahead of need, before the sort.
const ms = (x) => (Number.isFinite(x) ? `${x.toFixed(1)} ms` : 'made ahead')
// A ratio of two times; none where the smaller size took no measurable time.
const times = (a, b) => (b > 0 ? `${(a / b).toFixed(2)}x` : 'n/a')
const FIGURES = [
  ['first keystroke', (r) => r.first],
  ['second keystroke', (r) => r.second],
  ['search cleared', (r) => r.cleared],
  ['first sort by name', (r) => r.sortName],
  ['  its order', (r) => r.parts.order],
  ['  its list', (r) => r.parts.list],
  ['back to the date order', (r) => r.sortDate],
  ['first keystroke at once after a load', (r) => r.atOnce],
]

const libraries = new Map(sizes.map((n) => [n, madeLibrary(n, { drawn: true })]))
const all = sizes.map(() => [])
for (let round = 1; round <= rounds; round++) {
  const results = []
  for (const items of sizes) results.push(await measure(items, libraries.get(items)))
  results.forEach((r, i) => all[i].push(r))
  console.log(`round ${round} (from the event to the frame after it; anchor: an input event that changes nothing):`)
  for (const [what, figure] of FIGURES) {
    const parts = results.map((r, i) => {
      const ratio = i === 0 ? '' : ` = ${times(figure(r), figure(results[0]))} ${sizes[0]} (items ${(sizes[i] / sizes[0]).toFixed(1)}x)`
      return `${r.items}: ${ms(figure(r))}${ratio} (anchor ${ms(r.anchor)}, load ${r.load})`
    })
    console.log(`  ${what.padEnd(38)} ${parts.join('; ')}`)
  }
  console.log(`  matches of "c": ${results.map((r) => `${r.items}: ${r.matches}`).join('; ')}`)
}
console.log(`medians over ${rounds} rounds:`)
for (const [what, figure] of FIGURES) {
  const parts = all.map((runs, i) => {
    const ratio = i === 0 ? '' : ` = ${all[0].every((r) => figure(r) > 0) ? `${median(runs.map((r, k) => figure(r) / figure(all[0][k]))).toFixed(2)}x` : 'n/a'}`
    return `${sizes[i]}: ${ms(median(runs.map(figure)))}${ratio} (anchor ${ms(median(runs.map((r) => r.anchor)))}, loads ${runs.map((r) => r.load).join('/')})`
  })
  console.log(`  ${what.padEnd(38)} ${parts.join('; ')}`)
}
console.log(`load average at the end: ${loadavg()}`)
