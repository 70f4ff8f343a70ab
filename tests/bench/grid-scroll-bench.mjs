#!/usr/bin/env node
// The library grid at a real library's size, in the real program's web view.
// For each size (10,000 and 100,000 items by default) a library is written as
// the snapshot file, every item with a real PNG preview file (a set of 64
// drawn images, hard-linked so each item has its own path and address), the
// program starts on it at 1200 by 800 and, in the main window's page:
//   - time from launch (and from the page's start) to the first card whose
//     preview has loaded;
//   - frame times while the selection walks down by ArrowDown, one key per
//     frame, and while the grid scrolls from top to bottom in wheel-sized
//     steps, one per frame (median and 95th percentile);
//   - how many cards and images exist in the page at most, and how many
//     animate;
//   - the web process's resident memory (and its anonymous part) before and
//     after the scrolling, at its peak while scrolling, after the first
//     SAME px of the wheel run (the same distance at every size; a larger
//     library scrolls farther from top to bottom) and 15 s after the end
//     (freed memory the engine has not yet handed back shows as a drop);
//   - the script engine's heap, from its own log of collections: what is live
//     before scrolling, and over the runs how much it held before a
//     collection and what each left live (garbage it lets pile up shows as
//     the difference, and the web process's memory follows what it holds);
//   - the key walk's parts apart: the grid scrolled one row a frame by script,
//     and the selection moved each frame without scrolling; for every run,
//     what the frames over 33 ms had (image loads, changes to the grid's
//     elements) beside the others;
//   - for scale, the same web view's floor: frame times with nothing changing,
//     with a plain page of as many images as the grid held, every image
//     showing another preview each frame (what a wheel step asks of it), and
//     with a hand-made virtual grid of the same geometry holding the previews
//     alone, scrolled one row a frame and in wheel steps;
//   - each figure as a ratio to that floor, measured in the same run, with the
//     load average (a shared machine slows both alike; the ratio is what counts),
//     and at the end the sizes side by side;
//   - the key walk again in four blocks taken in turn with the hand-made grid's
//     row walk, and the ratio of their p95s (the fairer one on a busy machine);
//   - `runs` launches per size (three by default), each on a fresh profile, and
//     the medians of their ratios and growths at the end.
//
// With library=made, the library is the one backend/bench/store/make_library.py
// writes (its names, tags and folders, as a user's library has them; every
// preview one of 16 drawn pictures), made once per size under a temporary
// folder and copied into each run's fresh profile.
//
//   node tests/bench/grid-scroll-bench.mjs [sizes=10000,100000] [build=build/release] [keys=600] [step=2400] [same=800000] [runs=3] [library=own|made]
//
// Needs a display; without one it re-runs itself under xvfb-run.
import { spawnSync } from 'node:child_process'
import { copyFileSync, linkSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'

const sizes = String(process.argv[2] ?? '10000,100000').split(',').map(Number)
process.env.LOOPKEEP_BUILD ??= process.argv[3] ?? 'build/release'
const KEYS = Number(process.argv[4] ?? 600)
const STEP = Number(process.argv[5] ?? 2400)
const SAME = Number(process.argv[6] ?? 800000)
const RUNS = Number(process.argv[7] ?? 3)
const LIBRARY = process.argv[8] ?? 'own'
const BLOCKS = 4

if (!process.env.DISPLAY) {
  const r = spawnSync('xvfb-run', ['-a', '-s', '-screen 0 1600x1000x24', process.execPath, fileURLToPath(import.meta.url), ...process.argv.slice(2)], {
    stdio: 'inherit',
  })
  process.exit(r.status ?? 1)
}

const { freshProfile, removeProfile, sleep, startApp } = await import('../e2e/lib/app.mjs')
const { drawPictures, madeLibrary } = await import('./lib/generatedLibrary.mjs')

const STORE = `document.getElementById('app').__vue_app__.config.globalProperties.$pinia._s.get('gif')`
const hex = (n, w) => n.toString(16).padStart(w, '0')
const WORDS = ['cat', 'dog', 'happy', 'dance', 'party', 'wow', 'fail', 'win', 'reaction', 'love', 'laugh', 'spin', 'wave', 'retro']

function generate(n, folderPath, previewsDir, seeds) {
  const folder = { id: '11111111-2222-4333-8444-555555555555', path: folderPath, date_added: '2023-01-01T00:00:00Z', last_scan: null, error: null }
  const gifs = []
  const start = Date.UTC(2019, 0, 1)
  for (let i = 0; i < n; i++) {
    const name = `${WORDS[i % WORDS.length]}-${WORDS[(i * 7) % WORDS.length]}-${i}.gif`
    const preview = join(previewsDir, `${hex(i, 32)}-${name.replace(/\.gif$/, '')}.png`)
    linkSync(seeds[i % seeds.length], preview)
    gifs.push({
      id: `${hex(i, 8)}-0000-4000-8000-${hex(i, 12)}`,
      file_path: `${folderPath}/${name}`,
      file_name: name,
      file_size: 10000 + ((i * 7919) % 5000000),
      date_added: new Date(start + i * 60000).toISOString().replace('.000Z', 'Z'),
      title: '',
      tags: i % 3 === 0 ? [WORDS[i % 5], WORDS[(i + 3) % 14]] : [],
      usage_count: i % 40,
      file_type: 'gif',
      width: 240,
      height: 180,
      frame_count: 12,
      duration_ms: 1200,
      preview_path: preview,
      has_transparency: false,
      is_sticker: false,
      indexed: true,
    })
  }
  return {
    version: 'V2', indexed_folders: [folder], gifs, sort_preference: 'DateAddedDescending', autoplay_enabled: true,
    view_mode: 'grid', view_preferences: {}, query: '', filter_mode: 'All', tag_colors: {}, settings: {}, tag_sort_preference: 'name',
  }
}

function webProcesses(marker) {
  const all = []
  for (const pid of readdirSync('/proc')) {
    if (!/^\d+$/.test(pid)) continue
    try {
      const status = readFileSync(`/proc/${pid}/status`, 'utf8')
      all.push({ pid: Number(pid), ppid: Number(/PPid:\s+(\d+)/.exec(status)[1]), name: /Name:\s+(.*)/.exec(status)[1] })
    } catch {}
  }
  const main = new Set(
    all
      .filter((p) => {
        if (p.name !== 'loop-keep') return false
        try {
          return readFileSync(`/proc/${p.pid}/environ`, 'utf8').includes(marker)
        } catch {
          return false
        }
      })
      .map((p) => p.pid),
  )
  return all.filter((p) => main.has(p.ppid) && /WebKitWebProces/.test(p.name)).map((p) => p.pid)
}

/** Resident and anonymous memory of the program's web processes, in MB. */
function webMemory(pids) {
  let rss = 0
  let anon = 0
  for (const pid of pids) {
    try {
      const status = readFileSync(`/proc/${pid}/status`, 'utf8')
      rss += Number(/VmRSS:\s+(\d+)/.exec(status)?.[1] ?? 0) / 1024
      anon += Number(/RssAnon:\s+(\d+)/.exec(status)?.[1] ?? 0) / 1024
    } catch {}
  }
  return { rss, anon }
}
const mb = (m, base) => `${m.rss.toFixed(0)} MB (anonymous ${m.anon.toFixed(0)} MB)${base ? `, growth ${(m.rss - base.rss).toFixed(0)} MB` : ''}`

const pct = (xs, q) => {
  const v = [...xs].sort((a, b) => a - b)
  return v[Math.min(v.length - 1, Math.floor(q * v.length))]
}
const p95 = (xs) => pct(xs, 0.95)
const loadavg = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')
const summary = (xs) => `median ${pct(xs, 0.5).toFixed(1)} ms, p95 ${pct(xs, 0.95).toFixed(1)} ms, worst ${Math.max(...xs).toFixed(1)} ms over ${xs.length} frames`

// In the page: the grid's geometry read from its cards (r0, the first card's box; cols, colW, rowH).
// Cards are reused by slot, so their order in the page is not their order on screen.
const GRID_GEOMETRY = `
  const cards = [...document.querySelectorAll('.lk-card')].map((c) => c.getBoundingClientRect()).sort((a, b) => a.top - b.top || a.left - b.left);
  const r0 = cards[0];
  const cols = cards.filter((c) => Math.abs(c.top - r0.top) < 1).length;
  const colW = cols > 1 ? cards[1].left - r0.left : r0.width;
  const below = cards.find((c) => c.top > r0.top + 1);
  const rowH = below ? below.top - r0.top : r0.height;`

// In the page: runs `step(i)` once per frame until it returns false; returns the frame times, the page's
// peaks and, per frame, how many images finished loading and how many changes the grid's elements took.
// 'keys': ArrowDown; 'wheel': STEP px; 'rows': one row, by script (the scroll a key walk makes, with no
// selection change); 'select': ArrowRight and ArrowLeft in turn (a selection change with no scroll).
const FRAME_LOOP = `
  const [kind, limit, stepPx, stopAt, done] = arguments;
  const grid = document.querySelector('[data-testid="grid-scroll"]');
  const times = []; let last = 0; let i = 0; let shown = 0; let seen = 0; let maxCards = 0; let maxImgs = 0; let maxAnimated = 0;
  const perFrame = []; let loadsNow = 0; let changesNow = 0;
  const onLoad = (e) => { if (e.target instanceof HTMLImageElement) loadsNow++ };
  document.addEventListener('load', onLoad, true);
  const observer = new MutationObserver((records) => { changesNow += records.length });
  observer.observe(grid, { subtree: true, childList: true, attributes: true, characterData: true });
  const key = (k) => document.body.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true }));
  ${GRID_GEOMETRY}
  const step = kind === 'keys'
    ? () => { key('ArrowDown'); return ++i < limit }
    : kind === 'select'
    ? () => { key(i % 2 === 0 ? 'ArrowRight' : 'ArrowLeft'); return ++i < limit }
    : kind === 'rows'
    ? () => { grid.scrollTop += rowH; return ++i < limit && grid.scrollTop + grid.clientHeight < grid.scrollHeight - 1 }
    : () => { grid.scrollTop += stepPx; return grid.scrollTop + grid.clientHeight < grid.scrollHeight - 1 && grid.scrollTop < stopAt };
  function frame(t) {
    if (last) { times.push(t - last); perFrame.push([loadsNow, changesNow]) }
    last = t; loadsNow = 0; changesNow = 0;
    maxCards = Math.max(maxCards, document.querySelectorAll('.lk-card').length);
    maxImgs = Math.max(maxImgs, document.querySelectorAll('img').length);
    maxAnimated = Math.max(maxAnimated, document.querySelectorAll('.lk-thumbnail-animated').length);
    for (const img of document.querySelectorAll('.lk-thumbnail-still')) { seen++; if (img.complete && img.naturalWidth > 0) shown++ }
    if (step()) requestAnimationFrame(frame);
    else setTimeout(() => {
      document.removeEventListener('load', onLoad, true); observer.disconnect();
      done({ times, perFrame, shown: shown / seen, maxCards, maxImgs, maxAnimated, scrollTop: grid.scrollTop, scrollHeight: grid.scrollHeight,
        selectedIndex: ${STORE}.filteredGifs.findIndex((g) => g.id === ${STORE}.selectedGifId) });
    }, 300);
  }
  requestAnimationFrame(frame);`

/** What the slow frames (over 33 ms) had that the others had not: image loads and element changes. */
function frameWork(run) {
  const slow = []
  const fast = []
  run.times.forEach((t, k) => (t > 33 ? slow : fast).push(run.perFrame[k]))
  const mean = (xs, j) => (xs.length ? xs.reduce((a, x) => a + x[j], 0) / xs.length : 0)
  const withLoads = (xs) => xs.filter((x) => x[0] > 0).length
  return `${slow.length} frames over 33 ms (${withLoads(slow)} of them with an image load; per frame ${mean(slow, 0).toFixed(1)} image loads, ${mean(slow, 1).toFixed(0)} element changes), the others ${withLoads(fast)} of ${fast.length} with an image load (${mean(fast, 0).toFixed(1)} loads, ${mean(fast, 1).toFixed(0)} changes)`
}

// The script engine's own log of its collections (JSC_logGC), per heap: the size it held when each
// began and what was left live after it. The page's heap is the one with the most left live.
function gcLog() {
  const heaps = new Map()
  let pending = ''
  const open = new Map()
  return {
    feed(text) {
      pending += text
      const lines = pending.split('\n')
      pending = lines.pop()
      for (const line of lines) {
        const start = /GC<(\w+)>: START \w+ (\d+)kb => (\w+)/.exec(line)
        if (start) open.set(start[1], { held: Number(start[2]) / 1024, full: start[3] === 'FullCollection' })
        const end = /GC<(\w+)>: .*=> (\d+)kb, p=/.exec(line)
        if (end && open.has(end[1])) {
          const gc = { ...open.get(end[1]), live: Number(end[2]) / 1024 }
          open.delete(end[1])
          if (!heaps.has(end[1])) heaps.set(end[1], [])
          heaps.get(end[1]).push(gc)
        }
      }
    },
    /** The page's collections so far. */
    page() {
      let best = []
      for (const gcs of heaps.values()) if (Math.max(...gcs.map((g) => g.live)) > Math.max(0, ...best.map((g) => g.live))) best = gcs
      return best
    },
  }
}
const gcSummary = (gcs) =>
  gcs.length === 0
    ? 'no collection'
    : `${gcs.length} collections (${gcs.filter((g) => g.full).length} full), at most ${Math.max(...gcs.map((g) => g.held)).toFixed(0)} MB held when one began, ${gcs.at(-1).live.toFixed(0)} MB live after the last`

// The floor: an overlay of `count` plain images, each showing another of the loaded previews every frame ('images'), or nothing changing ('idle').
const FLOOR_LOOP = `
  const [kind, count, frames, done] = arguments;
  const srcs = [...new Set([...document.querySelectorAll('.lk-thumbnail-still')].map((i) => i.src))];
  const box = document.createElement('div');
  box.style.cssText = 'position:fixed;inset:0;z-index:2147483647;display:flex;flex-wrap:wrap;gap:12px;padding:16px;background:#fff';
  const imgs = [];
  if (kind === 'images') for (let k = 0; k < count; k++) {
    const img = document.createElement('img');
    img.style.cssText = 'width:220px;height:220px;object-fit:cover';
    img.src = srcs[k % srcs.length];
    box.append(img); imgs.push(img);
  }
  document.body.append(box);
  const times = []; let last = 0; let i = 0;
  function frame(t) {
    if (last) times.push(t - last);
    last = t;
    i++;
    imgs.forEach((img, k) => (img.src = srcs[(k + i) % srcs.length]));
    if (i < frames) requestAnimationFrame(frame);
    else { box.remove(); done({ times, distinct: srcs.length }) }
  }
  requestAnimationFrame(frame);`

// The floor for the grid itself: a hand-made virtual grid over the real one, of the same
// geometry, holding only the previews (no texts, no framework), scrolled the same way
// ('wheel': STEP px a frame; 'rows': one row a frame, what ArrowDown asks once it scrolls).
const VIRTUAL_LOOP = `
  const [kind, stepPx, frames, done] = arguments;
  const store = ${STORE};
  const items = store.filteredGifs;
  const grid = document.querySelector('[data-testid="grid-scroll"]');
  ${GRID_GEOMETRY}
  const rect = grid.getBoundingClientRect();
  const box = document.createElement('div');
  box.style.cssText = 'position:fixed;z-index:2147483647;overflow-y:scroll;background:#fff;left:' + rect.left + 'px;top:' + rect.top + 'px;width:' + rect.width + 'px;height:' + rect.height + 'px';
  const inner = document.createElement('div');
  const rows = Math.ceil(items.length / cols);
  inner.style.cssText = 'position:relative;height:' + rows * rowH + 'px';
  box.append(inner);
  const shownRows = Math.ceil(rect.height / rowH) + 1;
  const slots = [];
  for (let k = 0; k < shownRows * cols; k++) {
    const img = document.createElement('img');
    img.decoding = 'async';
    img.style.cssText = 'position:absolute;object-fit:cover;border-radius:8px;width:' + r0.width + 'px;height:' + r0.width + 'px';
    inner.append(img); slots.push({ img, index: -1 });
  }
  document.body.append(box);
  const place = () => {
    const first = Math.floor(box.scrollTop / rowH) * cols;
    for (let k = 0; k < slots.length; k++) {
      const i = first + k;
      const s = slots[i % slots.length];
      if (s.index === i || i >= items.length) continue;
      s.index = i;
      s.img.style.transform = 'translate(' + (i % cols) * colW + 'px,' + Math.floor(i / cols) * rowH + 'px)';
      s.img.src = 'asset://localhost/' + encodeURIComponent(items[i].previewPath);
    }
  };
  place();
  const step = kind === 'rows' ? rowH : stepPx;
  const times = []; let last = 0; let i = 0; let shown = 0; let seen = 0;
  function frame(t) {
    if (last) times.push(t - last);
    last = t;
    i++;
    for (const s of slots) { seen++; if (s.img.complete && s.img.naturalWidth > 0) shown++ }
    box.scrollTop += step;
    place();
    if (i < frames && box.scrollTop + box.clientHeight < box.scrollHeight - 1) requestAnimationFrame(frame);
    else { box.remove(); done({ times, cols, rowH, slots: slots.length, shown: shown / seen }) }
  }
  requestAnimationFrame(frame);`

const made = new Map(LIBRARY === 'made' ? sizes.map((n) => [n, madeLibrary(n, { drawn: true })]) : [])
const results = []
for (let run = 1; run <= RUNS; run++) for (const n of sizes) {
  const profile = freshProfile()
  const dataDir = join(profile.data, 'Loop Keep')
  const previews = join(dataDir, 'previews')
  const library = made.get(n)
  if (library) {
    mkdirSync(dataDir, { recursive: true })
    copyFileSync(library.file, join(dataDir, 'gif-library-snapshot.json'))
    // The previews are linked, not copied.
    if (spawnSync('cp', ['-al', library.previews, previews]).status !== 0) throw new Error('cannot link the previews')
  } else {
    const folderPath = join(profile.dir, 'GIFs')
    mkdirSync(folderPath, { recursive: true })
    mkdirSync(previews, { recursive: true })
    const seeds = drawPictures(join(profile.dir, 'seeds'), 64)
    writeFileSync(join(dataDir, 'gif-library-snapshot.json'), JSON.stringify(generate(n, folderPath, previews, seeds)))
  }
  const shape = library ? "make_library.py's library, each preview one of 16 drawn PNGs (240x180)" : 'each with its own PNG preview path, 240x180'
  console.log(`\n== run ${run} of ${RUNS}: ${n} items (${shape}), window 1200x800, grid size M; load average ${loadavg()}`)
  const result = { n, run }
  const gc = gcLog()
  const app = await startApp({ profile, env: { JSC_logGC: '1' }, onStderr: (text) => gc.feed(text) })
  try {
    await app.window('main')
    await app.driver.manage().window().setRect({ width: 1200, height: 800 })
    // A whole scroll of 100,000 items is thousands of frames; on a busy machine
    // each can take a few hundred ms, so a run may take far longer than ten minutes.
    await app.driver.manage().setTimeouts({ script: 3600000 })
    const first = await app.waitFor(
      () => app.run(`return document.querySelector('.lk-card .lk-thumbnail[data-state="loaded"]') ? performance.now() : null`),
      120000,
      'the first card',
    )
    console.log(`first card with its preview: ${Date.now() - app.launchedAt} ms after launch (poll), ${first.toFixed(0)} ms after the page started`)
    await app.run("localStorage.setItem('loop-keep-guided-tour-dismissed', 'true'); document.querySelector('[data-testid=\"tour-close\"]')?.click()")
    await sleep(3000)
    const pids = webProcesses(`XDG_DATA_HOME=${profile.data}`)
    const before = webMemory(pids)
    console.log(`web process memory before scrolling: ${mb(before)}`)
    const gcBefore = gc.page().length
    console.log(`script heap before scrolling: ${gc.page().at(-1)?.live.toFixed(0) ?? '?'} MB live after the last of ${gcBefore} collections`)

    await app.run(`${STORE}.selectGif(${STORE}.filteredGifs[0]); document.activeElement && document.activeElement.blur()`)
    await sleep(1000)
    const gcBeforeKeys = gc.page().length
    const keys = await app.driver.executeAsyncScript(FRAME_LOOP, 'keys', KEYS, 0, 0)
    result.keyCollections = gc.page().length - gcBeforeKeys
    console.log(`ArrowDown x${KEYS}, one per frame: ${summary(keys.times)}; reached item ${keys.selectedIndex}; ${(keys.shown * 100).toFixed(0)}% of previews drawn; at most ${keys.maxCards} cards, ${keys.maxImgs} images, ${keys.maxAnimated} animated`)
    console.log(`  ${frameWork(keys)}; the script heap's collections during the walk: ${gcSummary(gc.page().slice(gcBeforeKeys))}`)

    await app.run(`document.querySelector('[data-testid="grid-scroll"]').scrollTop = 0`)
    await sleep(1000)
    let peak = { rss: 0, anon: 0 }
    const sampler = setInterval(() => {
      const m = webMemory(pids)
      if (m.rss > peak.rss) peak = m
    }, 250)
    // The wheel run in two legs: the first SAME px, then on to the bottom.
    const leg = await app.driver.executeAsyncScript(FRAME_LOOP, 'wheel', 0, STEP, SAME)
    const atSame = webMemory(pids)
    const rest = leg.scrollTop + 800 < leg.scrollHeight ? await app.driver.executeAsyncScript(FRAME_LOOP, 'wheel', 0, STEP, 1e12) : null
    clearInterval(sampler)
    const wheel = rest ? { ...rest, times: [...leg.times, ...rest.times], perFrame: [...leg.perFrame, ...rest.perFrame], shown: (leg.shown * leg.times.length + rest.shown * rest.times.length) / (leg.times.length + rest.times.length), maxCards: Math.max(leg.maxCards, rest.maxCards), maxImgs: Math.max(leg.maxImgs, rest.maxImgs), maxAnimated: Math.max(leg.maxAnimated, rest.maxAnimated) } : leg
    console.log(`top to bottom in ${STEP} px steps, one per frame: ${summary(wheel.times)}; ${(wheel.scrollHeight / 1e6).toFixed(2)} M px; ${(wheel.shown * 100).toFixed(0)}% of previews drawn; at most ${wheel.maxCards} cards, ${wheel.maxImgs} images, ${wheel.maxAnimated} animated`)
    console.log(`  ${frameWork(wheel)}`)
    console.log(`web process memory after the first ${(leg.scrollTop / 1e6).toFixed(2)} M px: ${mb(atSame, before)}`)
    await sleep(3000)
    const after = webMemory(pids)
    result.growth = after.rss - before.rss
    console.log(`web process memory after scrolling: ${mb(after, before)}; peak while scrolling ${mb(peak, before)}`)
    await sleep(15000)
    console.log(`web process memory 15 s later: ${mb(webMemory(pids), before)}`)
    console.log(`script heap over the key and wheel runs: ${gcSummary(gc.page().slice(gcBefore))}`)

    // The key walk's two parts apart: its scroll (one row a frame) and its selection change (no scroll).
    await app.run(`document.querySelector('[data-testid="grid-scroll"]').scrollTop = 0; ${STORE}.selectGif(${STORE}.filteredGifs[0])`)
    await sleep(1000)
    for (const kind of ['rows', 'select']) {
      const run = await app.driver.executeAsyncScript(FRAME_LOOP, kind, KEYS, 0, 0)
      const what = kind === 'rows' ? 'the grid one row a frame by script, no selection change' : 'ArrowRight and ArrowLeft in turn, no scroll'
      console.log(`${what}: ${summary(run.times)}\n  ${frameWork(run)}`)
    }

    const idle = await app.driver.executeAsyncScript(FLOOR_LOOP, 'idle', 0, 200)
    console.log(`floor, nothing changing: ${summary(idle.times)}`)
    const plain = await app.driver.executeAsyncScript(FLOOR_LOOP, 'images', wheel.maxImgs, 300)
    console.log(`floor, a plain page of ${wheel.maxImgs} images, each another of ${plain.distinct} previews every frame: ${summary(plain.times)}`)
    const floor = {}
    for (const kind of ['rows', 'wheel']) {
      const v = await app.driver.executeAsyncScript(VIRTUAL_LOOP, kind, STEP, kind === 'rows' ? KEYS : 1500)
      floor[kind] = p95(v.times)
      console.log(`floor, a hand-made virtual grid of previews only (${v.cols} columns, ${v.slots} images, ${(v.shown * 100).toFixed(0)}% of them drawn), ${kind === 'rows' ? 'one row' : `${STEP} px`} a frame: ${summary(v.times)}`)
    }
    // The key walk again, in blocks taken in turn with the hand-made grid's row walk: a shared
    // machine's bursts of load (and the page's own work after its load) then fall on both alike.
    await app.run(`document.querySelector('[data-testid="grid-scroll"]').scrollTop = 0; ${STORE}.selectGif(${STORE}.filteredGifs[0])`)
    await sleep(1000)
    const blockKeys = []
    const blockFloor = []
    for (let b = 0; b < BLOCKS; b++) {
      blockKeys.push(...(await app.driver.executeAsyncScript(FRAME_LOOP, 'keys', Math.ceil(KEYS / BLOCKS), 0, 0)).times)
      blockFloor.push(...(await app.driver.executeAsyncScript(VIRTUAL_LOOP, 'rows', STEP, Math.ceil(KEYS / BLOCKS))).times)
    }
    result.keysInTurn = p95(blockKeys) / p95(blockFloor)
    console.log(`the key walk and the hand-made grid's row walk in ${BLOCKS} blocks each, in turn: key walk ${summary(blockKeys)}; hand-made grid ${summary(blockFloor)}; p95 ratio ${result.keysInTurn.toFixed(2)}x; load average ${loadavg()}`)
    result.keys = p95(keys.times) / floor.rows
    result.wheel = p95(wheel.times) / floor.wheel
    result.load = loadavg()
    results.push(result)
    console.log(
      `p95 against the hand-made grid of this run: key walk ${p95(keys.times).toFixed(1)} / ${floor.rows.toFixed(1)} ms = ${result.keys.toFixed(2)}x, ` +
        `wheel ${p95(wheel.times).toFixed(1)} / ${floor.wheel.toFixed(1)} ms = ${result.wheel.toFixed(2)}x; load average ${result.load}`,
    )
  } finally {
    await app.stop()
    removeProfile(profile)
  }
}

const median = (xs) => pct(xs, 0.5)
if (results.length > 0) {
  console.log('\n== p95 as a ratio to the same run\'s hand-made grid, and the web process\'s growth after the whole scroll')
  for (const r of results)
    console.log(`run ${r.run}, ${r.n} items: key walk ${r.keys.toFixed(2)}x (${r.keyCollections} collections during it), in turn with the hand-made grid ${r.keysInTurn.toFixed(2)}x, wheel ${r.wheel.toFixed(2)}x, growth ${r.growth.toFixed(0)} MB (load average ${r.load})`)
  const medians = sizes.map((n) => {
    const rs = results.filter((r) => r.n === n)
    return { n, keys: median(rs.map((r) => r.keys)), keysInTurn: median(rs.map((r) => r.keysInTurn)), wheel: median(rs.map((r) => r.wheel)), growth: median(rs.map((r) => r.growth)), loads: rs.map((r) => r.load.split(' ')[0]) }
  })
  console.log(`\n== medians over ${RUNS} runs`)
  for (const m of medians)
    console.log(`${m.n} items: key walk ${m.keys.toFixed(2)}x (in turn with the hand-made grid ${m.keysInTurn.toFixed(2)}x), wheel ${m.wheel.toFixed(2)}x, growth ${m.growth.toFixed(0)} MB (load averages ${m.loads.join(', ')})`)
  if (medians.length > 1)
    console.log(`growth of the largest against the smallest: ${(medians.at(-1).growth / medians[0].growth).toFixed(2)}x`)
}
