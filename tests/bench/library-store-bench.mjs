#!/usr/bin/env node
// The library store at a real library's size, in the real program's web
// view: a generated library of N items (100,000 by default) is written as
// the snapshot file, the program starts on it, and in the main window's page
//   - the bare bridge call of load_snapshot plus JSON.parse of its reply, and
//     the store's loadSnapshot (reply converted, state set) up to "ready" and
//     up to its first sorted, filtered list, measured alternately;
//   - one keystroke: the query changed and filteredGifs recomputed, for free
//     text, a tag query and clearing the query; and a change of sort order;
//   - a whole-library save through the bridge, and a bulk edit of 50 items
//     saved once against one save per item;
// and the web process's resident memory with the library loaded.
//
//   node tests/bench/library-store-bench.mjs [items=100000] [rounds=5] [build=build/release]
//
// Needs a display; without one it re-runs itself under xvfb-run.
import { mkdirSync, statSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { generate, programMemory, runOnADisplay } from './lib/generatedLibrary.mjs'

const items = Number(process.argv[2] ?? 100000)
const rounds = Number(process.argv[3] ?? 5)
process.env.LOOPKEEP_BUILD ??= process.argv[4] ?? 'build/release'

runOnADisplay(fileURLToPath(import.meta.url))
const { freshProfile, removeProfile, sleep, startApp } = await import('../e2e/lib/app.mjs')

const median = (xs) => {
  const v = [...xs].sort((a, b) => a - b)
  const m = Math.floor(v.length / 2)
  return v.length % 2 ? v[m] : (v[m - 1] + v[m]) / 2
}
const fmt = (x) => `${x.toFixed(1)} ms`

// ---- the run -----------------------------------------------------------------------
const STORE = `document.getElementById('app').__vue_app__.config.globalProperties.$pinia._s.get('gif')`

const profile = freshProfile()
const dataDir = join(profile.data, 'Loop Keep')
mkdirSync(dataDir, { recursive: true })
const file = join(dataDir, 'gif-library-snapshot.json')
const t0 = Date.now()
writeFileSync(file, JSON.stringify(generate(items), null, 2))
console.log(`library: ${items} items, ${(statSync(file).size / 1e6).toFixed(1)} MB file (generated in ${Date.now() - t0} ms)`)

const app = await startApp({ profile })
try {
  const launched = Date.now()
  await app.window('main')
  await app.waitFor(
    () => app.run(`try { return ${STORE}.libraryStatus === 'ready' } catch { return false }`),
    120000,
    'the library at start-up',
  )
  console.log(`start-up: library ready ${Date.now() - launched} ms after launch (the splash hands over after at most 10 s)`)
  await app.driver.manage().setTimeouts({ script: 300000 })
  console.log(`page: ${await app.run('return navigator.platform + " | " + navigator.userAgent')}`)

  // rounds 0: only the keystrokes and the memory (the loads through the bridge take long).
  const bare = []
  const ready = []
  const firstList = []
  for (let r = 0; r < rounds; r++) {
    const b = await app.driver.executeAsyncScript(`const done = arguments[0];
      const t = performance.now();
      window.__LOOP_KEEP__.invoke('load_snapshot', {}).then((text) => { const v = JSON.parse(text); done([performance.now() - t, v.gifs.length]) }, (e) => done([-1, String(e)]))`)
    if (b[0] < 0) throw new Error(`bare load failed: ${b[1]}`)
    bare.push(b[0])
    const s = await app.driver.executeAsyncScript(`const done = arguments[0]; const s = ${STORE};
      const t = performance.now();
      s.loadSnapshot().then(() => { const a = performance.now(); const n = s.filteredGifs.length; done([a - t, performance.now() - t, n, s.gifs.length]) }, (e) => done([-1, String(e)]))`)
    if (s[0] < 0) throw new Error(`store load failed: ${s[1]}`)
    ready.push(s[0])
    firstList.push(s[1])
    await sleep(1500)
  }
  const bareMed = median(bare)
  if (rounds > 0) console.log(`bare bridge call + JSON.parse: median ${fmt(bareMed)} (${bare.map(fmt).join(', ')})`)
  if (rounds > 0) console.log(`store loadSnapshot -> ready:   median ${fmt(median(ready))} = ${(median(ready) / bareMed).toFixed(2)}x bare (${ready.map(fmt).join(', ')})`)
  if (rounds > 0) console.log(`  ... -> first sorted list:     median ${fmt(median(firstList))} = ${(median(firstList) / bareMed).toFixed(2)}x bare`)

  const keystrokes = await app.run(`const s = ${STORE};
    const time = (f) => { const t = performance.now(); f(); const n = s.filteredGifs.length; return [performance.now() - t, n] };
    const out = {};
    const typed = ['c', 'ca', 'cat', 'cat-', 'cat-d', 'cat-da'];
    out.freeText = typed.map((q) => time(() => s.search(q)));
    out.tagQuery = ['tag:', 'tag:d', 'tag:da', 'tag:dan'].map((q) => time(() => s.search(q)));
    out.favorites = [time(() => s.search('tag:favorite'))];
    out.clear = [time(() => s.search(''))];
    out.mediaFilter = [time(() => { s.mediaTypeFilter = 'webp' }), time(() => { s.mediaTypeFilter = 'all' })];
    out.sortName = [time(() => { s.sortOption = 'NameAscending' })];
    out.keystrokeNameOrder = ['d', 'da', 'dan'].map((q) => time(() => s.search(q)));
    out.sortUsage = [time(() => { s.sortOption = 'UsageCountDescending' })];
    out.sortDateAgain = [time(() => { s.search(''); s.sortOption = 'DateAddedDescending' })];
    return out;`)
  for (const [what, runs] of Object.entries(keystrokes)) {
    console.log(`${what.padEnd(20)} ${runs.map(([ms, n]) => `${ms.toFixed(1)} ms (${n})`).join(', ')}`)
  }
  const all = [...keystrokes.freeText, ...keystrokes.tagQuery, ...keystrokes.keystrokeNameOrder].map((r) => r[0])
  console.log(`one keystroke's refilter: median ${fmt(median(all))}, worst ${fmt(Math.max(...all))}`)

  const edit = process.env.LOOPKEEP_BENCH_SKIP_SAVE ? [0, 0] : await app.driver.executeAsyncScript(`const done = arguments[0]; const s = ${STORE};
    const id = s.gifs[500].id; const t = performance.now();
    s.updateGifTags(id, ['bench-tag']).then(() => { const a = performance.now(); const n = s.filteredGifs.length; done([a - t, performance.now() - a, n]) }, (e) => done([-1, String(e)]))`)
  console.log(`tag edit incl. normalize_tags and a whole save: ${fmt(edit[0])}; list after the edit: ${fmt(edit[1])}`)

  // A bulk edit of 50 items: one save for all (updateTagsOfMany), against one
  // save per item (updateGifTags in turn), each on 50 items of its own.
  const bulk = process.env.LOOPKEEP_BENCH_SKIP_SAVE ? [0, 0] : await app.driver.executeAsyncScript(`const done = arguments[0]; const s = ${STORE};
    const pick = (from) => s.gifs.slice(from, from + 50).map((g) => ({ id: g.id, tags: [...g.tags, 'favorite'] }));
    (async () => {
      const once = pick(1000); let t = performance.now();
      await s.updateTagsOfMany(once); const a = performance.now() - t;
      const each = pick(2000); t = performance.now();
      for (const c of each) await s.updateGifTags(c.id, c.tags);
      return [a, performance.now() - t];
    })().then(done, (e) => done([-1, String(e)]))`)
  console.log(`bulk favourite of 50 items: one save ${fmt(bulk[0])}; a save per item ${fmt(bulk[1])}`)

  await sleep(3000)
  const mem = programMemory(`XDG_DATA_HOME=${profile.data}`)
  console.log(`memory with the library loaded: web process ${mem.web.map((m) => `${m.toFixed(0)} MB`).join(', ')}; program (UI process) ${mem.ui.map((m) => `${m.toFixed(0)} MB`).join(', ')}`)
} finally {
  await app.stop()
  removeProfile(profile)
}
