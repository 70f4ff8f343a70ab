#!/usr/bin/env node
// Tag emoji in the real program's main window, each run a fresh start on a
// library of real GIF files with tagged items (a few tags decorated):
//   - shown: from the main window being shown (the shell's "main-shown"
//     milestone) to the first sidebar tag whose emoji is drawn from the
//     sprite, with a frame painted after it; the same for every tag in the
//     sidebar; and from the page's first frame after it was shown;
//   - picker: a click on a sidebar tag's emoji until every emoji cell in view
//     of the picker's first category is drawn from the sprite (first
//     opening), then a click on the seventh tab until that category is drawn
//     with the scroll settled;
// plus the sprite parts the page then holds (count, bytes, largest) and its
// symbols, against the whole set of parts in the build.
//
//   node tests/bench/sidebar-emoji-bench.mjs [runs=7] [build=build/release]
//
// Needs a display; without one it re-runs itself under xvfb-run.
import { UNTIL_AREA_DRAWN } from '../e2e/lib/emoji-probes.mjs'
import { spawnSync } from 'node:child_process'
import { mkdirSync, readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'

const runs = Number(process.argv[2] ?? 7)
process.env.LOOPKEEP_BUILD ??= process.argv[3] ?? 'build/release'

if (!process.env.DISPLAY) {
  const r = spawnSync('xvfb-run', ['-a', '-s', '-screen 0 1600x1000x24', process.execPath, fileURLToPath(import.meta.url), ...process.argv.slice(2)], {
    stdio: 'inherit',
  })
  process.exit(r.status ?? 1)
}

const { freshProfile, removeProfile, root, sleep, startApp } = await import('../e2e/lib/app.mjs')
const { gifBytes } = await import('../support/gif.mjs')

const STORE = `document.getElementById('app').__vue_app__.config.globalProperties.$pinia._s.get('gif')`
// Eleven tags across six categories (the sidebar lists ten), two decorated.
const TAGS = ['cat', 'party', 'coffee', 'fire', 'music', 'dog', 'love', 'pizza', 'game', 'star', 'memes']
const DECORATED = { memes: 'emoji:🐸', game: 'emoji:🕹️' }
const ITEMS = 60

function writeLibrary(profile) {
  const dataDir = join(profile.data, 'Loop Keep')
  const gifsDir = join(profile.dir, 'GIFs')
  mkdirSync(dataDir, { recursive: true })
  mkdirSync(gifsDir, { recursive: true })
  const gifs = []
  for (let i = 0; i < ITEMS; i++) {
    const name = `loop-${i}.gif`
    const bytes = gifBytes({ width: 64, height: 48, frames: 4, delayCs: 10, seed: i })
    writeFileSync(join(gifsDir, name), bytes)
    gifs.push({
      id: `00000000-0000-4000-8000-${String(i + 1).padStart(12, '0')}`,
      file_path: join(gifsDir, name),
      file_name: name,
      file_size: bytes.length,
      date_added: new Date(Date.UTC(2024, 0, 1) + i * 3600000).toISOString().replace('.000Z', 'Z'),
      title: '',
      tags: [TAGS[i % TAGS.length], TAGS[(i * 3 + 1) % TAGS.length]],
      usage_count: i % 7,
      file_type: 'gif',
      width: 64,
      height: 48,
      frame_count: 4,
      duration_ms: 400,
      has_transparency: false,
      is_sticker: false,
      indexed: true,
    })
  }
  const folder = { id: '11111111-2222-4333-8444-555555555555', path: gifsDir, date_added: '2024-01-01T00:00:00Z', last_scan: null, error: null }
  writeFileSync(
    join(dataDir, 'gif-library-snapshot.json'),
    JSON.stringify({
      version: 'V2', indexed_folders: [folder], gifs, sort_preference: 'DateAddedDescending', autoplay_enabled: true, view_mode: 'grid',
      view_preferences: {}, query: '', filter_mode: 'All', tag_colors: DECORATED, settings: {}, tag_sort_preference: 'name',
    }),
  )
}

// Installed in the main page as early as WebDriver reaches it (the window is
// still hidden then: the hand-over waits at least 1.5 s). Notes, in epoch
// ms, the page's first frame once visible and when the first and the last
// sidebar tag emoji are drawn from the sprite, each followed by a painted
// frame.
const RECORDER = `
  if (window.__lkBench) return window.__lkBench.installedHidden;
  const now = () => performance.timeOrigin + performance.now();
  const painted = (key) => requestAnimationFrame(() => requestAnimationFrame(() => { b[key] = now(); }));
  const b = window.__lkBench = { installedAt: now(), installedHidden: document.visibilityState !== 'visible',
    drawnAtInstall: 0, firstFrameVisible: null, firstInPage: null, firstDrawn: null, allInPage: null, allDrawn: null, tags: 0 };
  const drawn = (icon) => { const u = icon.querySelector('svg use'); return !!u && !!document.getElementById(u.getAttribute('href').slice(1)); };
  // Icons inside the window and inside their scrolling list.
  const inView = (icon) => {
    const r = icon.getBoundingClientRect();
    let box = { top: 0, bottom: innerHeight };
    for (let e = icon.parentElement; e; e = e.parentElement) {
      const o = getComputedStyle(e).overflowY;
      if (o === 'auto' || o === 'scroll' || o === 'hidden') { const p = e.getBoundingClientRect(); box = { top: Math.max(box.top, p.top), bottom: Math.min(box.bottom, p.bottom) }; }
    }
    return r.height > 0 && r.bottom > box.top && r.top < box.bottom;
  };
  const check = () => {
    const icons = [...document.querySelectorAll('.lk-sidebar-emoji .lk-emoji-icon')];
    const n = icons.filter(drawn).length;
    if (b.firstDrawn === null && n > 0) { b.firstInPage = now(); b.firstDrawn = 0; painted('firstDrawn'); }
    const visible = icons.filter(inView);
    if (b.allDrawn === null && visible.length > 0 && visible.every(drawn)) { b.allInPage = now(); b.allDrawn = 0; b.tags = visible.length; painted('allDrawn'); observer.disconnect(); }
    return n;
  };
  const observer = new MutationObserver(check);
  observer.observe(document, { subtree: true, childList: true, attributes: true, attributeFilter: ['href'] });
  b.drawnAtInstall = check();
  const onVisible = () => { if (document.visibilityState === 'visible' && b.firstFrameVisible === null) { b.firstFrameVisible = 0; painted('firstFrameVisible'); } };
  document.addEventListener('visibilitychange', onVisible);
  onVisible();
  return b.installedHidden;`

// Waits until the page paints frames at its usual pace again.
async function settled(app) {
  let calm = 0
  for (let i = 0; i < 200 && calm < 3; i++) {
    const ms = await app.driver.executeAsyncScript(
      `const done = arguments[0]; const t0 = performance.now(); requestAnimationFrame(() => requestAnimationFrame(() => done(performance.now() - t0)))`,
    )
    calm = ms < 100 ? calm + 1 : 0
  }
}

const assetsDir = resolve(root, 'dist/assets')
const partFiles = readdirSync(assetsDir).filter((f) => /^emoji-.+-[\w-]{8}\.svg$/.test(f))
const partBytes = new Map(partFiles.map((f) => [f.replace(/-[\w-]{8}\.svg$/, '').replace(/^emoji-/, ''), statSync(join(assetsDir, f)).size]))

async function oneRun() {
  const profile = freshProfile()
  writeLibrary(profile)
  const timeline = join(profile.dir, 'timeline.txt')
  const app = await startApp({ profile, env: { LANGUAGE: 'en_US', LANG: 'en_US.UTF-8', LC_ALL: '', LOOPKEEP_TIMELINE: timeline } })
  try {
    await app.window('main')
    const hidden = await app.run(RECORDER)
    if (!hidden) console.log('  (the recorder came in after the window was shown: this run is not counted)')
    await app
      .waitFor(() => app.run(`const b = window.__lkBench; return b.allDrawn > 0 && b.firstFrameVisible > 0`), 30000, 'the sidebar emoji')
      .catch(async (error) => {
        const state = await app.run(`return { bench: window.__lkBench, visibility: document.visibilityState,
          icons: document.querySelectorAll('.lk-sidebar-emoji .lk-emoji-icon').length, drawn: document.querySelectorAll('.lk-sidebar-emoji svg use').length }`)
        throw new Error(`${error.message}; page: ${JSON.stringify(state)}`)
      })
    const b = await app.run('return window.__lkBench')
    const PARTS = `return [...document.querySelectorAll('#emoji-symbol-sprite > g[data-emoji-part]')].map((g) => g.getAttribute('data-emoji-part'))`
    const atStart = await app.run(PARTS)
    const shown = JSON.parse(readFileSync(timeline, 'utf8').split('\n').find((l) => l.startsWith('main-shown '))?.split(' ')[1] ?? 'null')
    await app.run(`localStorage.setItem('loop-keep-guided-tour-dismissed', 'true'); document.querySelector('[data-testid="tour-close"]')?.click()`)
    await settled(app)
    const open = await app.driver.executeAsyncScript(
      `const done = arguments[0]; const wantCategory = null; const t0 = performance.now();
       document.querySelector('.lk-sidebar-emoji').click(); ${UNTIL_AREA_DRAWN}`,
    )
    await settled(app)
    const tab = await app.driver.executeAsyncScript(
      `const done = arguments[0]; const t0 = performance.now();
       const button = document.querySelectorAll('.lk-emoji-tab')[6];
       const wantCategory = button.getAttribute('title');
       button.click(); ${UNTIL_AREA_DRAWN}`,
    )
    const page = await app.run(`return { symbols: document.querySelectorAll('#emoji-symbol-sprite symbol').length,
      parts: [...document.querySelectorAll('#emoji-symbol-sprite > g[data-emoji-part]')].map((g) => g.getAttribute('data-emoji-part')),
      tags: Object.keys(${STORE}.tagColors).length }`)
    return {
      counted: hidden && shown !== null,
      first: b.firstDrawn - shown,
      all: b.allDrawn - shown,
      firstFromFrame: b.firstDrawn - b.firstFrameVisible,
      frameAfterShown: b.firstFrameVisible - shown,
      drawnAtInstall: b.drawnAtInstall,
      inPageBeforeShown: b.firstInPage - shown,
      tags: b.tags,
      open: open.ms,
      tab: tab.ms,
      atStart,
      ...page,
    }
  } finally {
    await app.stop()
    removeProfile(profile)
  }
}

const kb = (n) => `${(n / 1024).toFixed(1)} KB`
const rows = []
for (let i = 0; i < runs; i++) {
  const row = await oneRun()
  const bytes = row.parts.map((p) => partBytes.get(p) ?? 0)
  const startBytes = row.atStart.map((p) => partBytes.get(p) ?? 0)
  console.log(
    `run ${i + 1}: main shown -> first sidebar tag emoji drawn ${row.first.toFixed(0)} ms, all ${row.tags} ${row.all.toFixed(0)} ms ` +
      `(first frame after shown ${row.frameAfterShown.toFixed(0)} ms, from it to the first emoji ${row.firstFromFrame.toFixed(0)} ms; ` +
      `first symbol in the page ${row.inPageBeforeShown.toFixed(0)} ms from shown, ${row.drawnAtInstall} drawn when the recorder came in); ` +
      `picker open to category drawn ${row.open.toFixed(0)} ms, tab ${row.tab.toFixed(0)} ms; ` +
      `at start the page holds ${row.atStart.length} parts, ${kb(startBytes.reduce((a, n) => a + n, 0))} (${row.atStart.join(' ')}); ` +
      `at the end ${row.parts.length} parts, ${kb(bytes.reduce((a, n) => a + n, 0))}, ${row.symbols} symbols (${row.parts.join(' ')})`,
  )
  if (row.counted) rows.push(row)
  await sleep(500)
}
const med = (key) => {
  const v = rows.map((r) => r[key]).sort((a, b) => a - b)
  return v.length % 2 ? v[(v.length - 1) / 2] : (v[v.length / 2 - 1] + v[v.length / 2]) / 2
}
const worst = (key) => Math.max(...rows.map((r) => r[key]))
const fig = (key) => `${med(key).toFixed(0)} (worst ${worst(key).toFixed(0)})`
const sizes = [...partBytes.values()].sort((a, b) => a - b)
console.log(
  `median over ${rows.length} fresh starts, ms: main shown -> first sidebar tag emoji drawn ${fig('first')}, every sidebar tag ${fig('all')}; ` +
    `picker open -> first category drawn ${fig('open')}; tab -> category drawn ${fig('tab')}`,
)
console.log(
  `sprite parts in the build: ${sizes.length}, ${kb(sizes.reduce((a, n) => a + n, 0))} in all, median ${kb(sizes[Math.floor(sizes.length / 2)])}, largest ${kb(sizes.at(-1))}`,
)
