// The page bridge at library scale, in the real web view: `save_snapshot`
// from the page and `load_snapshot` into the page (reply parsed there) for
// generated libraries of 10,000 and 100,000 items, beside Python's
// json.dumps + write and json.loads of the same file in the same run: the
// bare bridge call with the library as an object, and the library store's
// own load and save (its first save after a load turns every item into
// text, the next finds each item's text kept); the bare save's parts (the
// page's stringify, the way to the shell and back, the way and the
// command's work). Also the page thread's
// longest blocked gap during each call (a 1 ms timer in the page) and the
// program's resident size before, after each round, after, and a few
// seconds after.
//
//   node backend/bench/bridge/bridge-bench.mjs [sizes=10000,100000] [build=build/release]
//
// With "faults" in place of the sizes: arguments the bridge refuses, binary
// data (a Uint8Array of 1, 4 and 50 MB) and a tag of 100 MB sent to a command
// that takes a few tags (through the page script, and posted by page code
// past it, which the shell refuses); for each, the call's time, the page thread's
// longest pause and the program's main thread's longest busy stretch (its
// scheduler figures read every millisecond: running or waiting to run,
// never asleep in its loop).
//
// Needs a built program; without a display it re-runs itself under xvfb-run.
import { spawnSync } from 'node:child_process'
import { readFileSync, readdirSync, statSync } from 'node:fs'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'

const faults = process.argv[2] === 'faults'
const sizes = faults ? [] : (process.argv[2] ?? '10000,100000').split(',').map(Number)
const build = process.argv[3] ?? 'build/release'
if (!process.env.DISPLAY) {
  const r = spawnSync('xvfb-run', ['-a', '-s', '-screen 0 1600x1000x24', process.execPath, fileURLToPath(import.meta.url),
    process.argv[2] ?? sizes.join(','), build], { stdio: 'inherit' })
  process.exit(r.status ?? 1)
}
process.env.LOOPKEEP_BUILD = build
const { startApp, sleep } = await import('../../../tests/e2e/lib/app.mjs')

function programPid(profile) {
  for (const e of readdirSync('/proc')) {
    if (!/^\d+$/.test(e)) continue
    try {
      if (!readFileSync(`/proc/${e}/cmdline`).toString().includes('loop-keep')) continue
      if (readFileSync(`/proc/${e}/environ`).toString().split('\0').includes(`XDG_DATA_HOME=${profile.data}`)) return Number(e)
    } catch {}
  }
  return null
}
// The web process of the main window: the largest of the program's web processes.
function webPid(profile) {
  let best = null
  for (const e of readdirSync('/proc')) {
    if (!/^\d+$/.test(e)) continue
    try {
      if (!readFileSync(`/proc/${e}/cmdline`).toString().includes('WebKitWebProcess')) continue
      if (!readFileSync(`/proc/${e}/environ`).toString().split('\0').includes(`XDG_DATA_HOME=${profile.data}`)) continue
      if (best === null || rssMb(Number(e)) > rssMb(best)) best = Number(e)
    } catch {}
  }
  return best
}
const loadavg = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')
const rssMb = (pid) => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) / 1024

// Builds the library in the page (items shaped as the front end sends them),
// then times one call with a 1 ms timer running: the call's wall time and
// the longest gap between timer turns.
const pageScript = `
const [n, which, done] = arguments;
const s = window.__LOOP_KEEP__;
const hex = (k, w) => k.toString(16).padStart(w, '0');
const uuid = (k) => hex(k, 8) + '-0000-4000-8000-' + hex(k * 7919 % 2 ** 40, 12);
if (!window.__benchLibrary || window.__benchLibrary.gifs.length !== n) {
  const gifs = [];
  for (let i = 0; i < n; i++) {
    const folder = 'folder-' + (i % 50);
    gifs.push({ id: uuid(i + 1), file_path: '/home/user/Pictures/gifs/' + folder + '/reaction-' + i + '.gif',
      file_name: 'reaction-' + i + '.gif', file_size: 100000 + i, date_added: '2024-05-01T12:00:00.123456Z',
      title: 'Reaction ' + i, tags: ['funny', 'tag-' + (i % 200), 'mood-' + (i % 13)], usage_count: i % 17,
      file_type: 'gif', width: 480, height: 270, frame_count: 24 + (i % 40), duration_ms: 2400 + i % 1000,
      preview_path: '/home/user/.local/share/Loop Keep/previews/' + hex(i, 32) + '-reaction-' + i + '.png',
      preview_url: null, has_transparency: i % 5 === 0, is_sticker: i % 97 === 0, indexed: true });
  }
  const indexed_folders = Array.from({ length: 50 }, (_, k) => ({ id: uuid(10_000_000 + k),
    path: '/home/user/Pictures/gifs/folder-' + k, date_added: '2024-05-01T12:00:00Z',
    last_scan: '2024-05-02T12:00:00Z', error: null }));
  window.__benchLibrary = { version: 'V2', indexed_folders, gifs, sort_preference: 'DateAddedDescending',
    autoplay_enabled: true, query: '', filter_mode: 'All', tag_colors: { funny: 'emoji:😂' } };
}
let last = performance.now(), worst = 0, running = true;
const tick = () => { const now = performance.now(); worst = Math.max(worst, now - last); last = now; if (running) setTimeout(tick, 1); };
setTimeout(tick, 1);
const store = document.getElementById('app').__vue_app__.config.globalProperties.$pinia._s.get('gif');
// The save's parts: the arguments' text made once, then posted to a name
// no command has (the shell refuses it once it has the text: the way there
// and back) and to save_snapshot (the way and the command's work).
if (which.startsWith('text') && (!window.__benchText || window.__benchTextOf !== window.__benchLibrary)) {
  window.__benchText = JSON.stringify({ snapshot: window.__benchLibrary });
  window.__benchTextOf = window.__benchLibrary;
}
const t0 = performance.now();
const calls = {
  stringify: async () => JSON.stringify({ snapshot: window.__benchLibrary }).length,
  textTransport: () => s.invokeText('bench_no_such_command', window.__benchText).then(
    () => { throw new Error('an unknown command was answered'); },
    (e) => { if (!/^Command bench_no_such_command not found$/.test(String(e && e.message || e))) throw e; return 0; }),
  textSave: () => s.invokeText('save_snapshot', window.__benchText),
  save: () => s.invoke('save_snapshot', { snapshot: window.__benchLibrary }),
  load: () => s.invoke('load_snapshot', {}).then((text) => { window.__benchLoaded = JSON.parse(text); return window.__benchLoaded.gifs.length; }),
  // The library store's own load and save, as the app makes them.
  storeLoad: () => store.loadSnapshot().then(() => store.gifs.length),
  storeSave: () => store.saveSnapshot(),
  // The page left alone after a load: the store keeps the items' texts ahead meanwhile.
  idle: () => new Promise((resolve) => setTimeout(() => resolve(0), 3000)),
};
const call = calls[which]();
call.then((value) => {
  const ms = performance.now() - t0;
  // One more turn of the timer, so a block at the very end is counted.
  setTimeout(() => { running = false; done({ ms, worst: Math.max(worst, performance.now() - last), value }); }, 5);
}, (e) => { running = false; done({ error: String(e && e.message || e) }); });`

function python(file) {
  const code = `
import json, time, sys
path = sys.argv[1]
t = time.perf_counter(); text = open(path, encoding='utf-8').read(); obj = json.loads(text); loads = time.perf_counter() - t
t = time.perf_counter(); out = json.dumps(obj)
with open(path + '.py-out', 'w', encoding='utf-8') as f: f.write(out)
dumps = time.perf_counter() - t
print(json.dumps({'loads_ms': loads * 1000, 'dumps_write_ms': dumps * 1000}))`
  const r = spawnSync('python3', ['-c', code, file], { encoding: 'utf8' })
  if (r.status !== 0) throw new Error(r.stderr)
  return JSON.parse(r.stdout)
}

const fmt = (x) => x.toFixed(0).padStart(7)

// The longest stretch in which the thread never slept, from its scheduler
// figures (ns running, ns waiting to run) read every millisecond until the
// sampler is stopped; printed in ms.
const busySampler = `
import signal, sys, time
path = sys.argv[1]
def read():
    with open(path) as f:
        run, wait, _ = f.read().split()
    return int(run) + int(wait)
longest = 0.0; start = None; last_t = time.perf_counter_ns(); last_b = read()
def stop(*_):
    print(longest / 1e6); sys.stdout.flush(); sys.exit(0)
signal.signal(signal.SIGTERM, stop)
print('ready'); sys.stdout.flush()
while True:
    time.sleep(0.001)
    t = time.perf_counter_ns(); b = read()
    if b - last_b >= 0.9 * (t - last_t):
        if start is None: start = last_t
        longest = max(longest, t - start)
    else:
        start = None
    last_t, last_b = t, b
`
async function withMainThreadSampler(pid, run) {
  const { spawn } = await import('node:child_process')
  const child = spawn('python3', ['-c', busySampler, `/proc/${pid}/task/${pid}/schedstat`], { stdio: ['ignore', 'pipe', 'inherit'] })
  let out = ''
  const ready = new Promise((resolve) => child.stdout.on('data', (d) => { out += d; if (out.includes('ready')) resolve() }))
  const ended = new Promise((resolve) => child.on('close', resolve))
  await ready
  let result
  try {
    result = await run()
  } finally {
    child.kill('SIGTERM')
    await ended
  }
  return { result, mainMs: Number(out.trim().split('\n').pop()) }
}

// One refused call with a 1 ms timer in the page: the call's time, the
// longest gap between timer turns and the refusal's text.
const faultScript = `
const [which, done] = arguments;
const s = window.__LOOP_KEEP__;
let last = performance.now(), worst = 0, running = true;
const tick = () => { const now = performance.now(); worst = Math.max(worst, now - last); last = now; if (running) setTimeout(tick, 1); };
const mb = 1024 * 1024;
// The value is made before the timer starts: only the call is timed.
const tag = which.startsWith('tag') ? 'x'.repeat(100 * mb) : '';
const args = tag ? { tags: [tag] } : { tags: new Uint8Array(Number(which.slice(5)) * mb) };
// Page code that posts the text itself, past the page script: the shell's own check.
const message = which === 'tagPosted' ? '{"cmd":"normalize_tags","args":{"tags":["' + tag + '"]}}' : '';
setTimeout(() => {
  last = performance.now();
  setTimeout(tick, 1);
  const t0 = performance.now();
  const call = message ? window.webkit.messageHandlers.loopkeep.postMessage(message) : s.invoke('normalize_tags', args);
  call.then(() => 'resolved', (e) => String(e && e.message || e)).then((text) => {
    const ms = performance.now() - t0;
    setTimeout(() => { running = false; done({ ms, worst: Math.max(worst, performance.now() - last), text }); }, 20);
  });
}, 50);`

if (faults) {
  const app = await startApp()
  try {
    await app.window('main')
    await app.waitFor(async () => (await app.invoke('plugin:app|version')).ok, 30000, 'the bridge')
    await app.driver.manage().setTimeouts({ script: 600000 })
    const pid = programPid(app.profile)
    await sleep(3000)
    console.log('refused call          call ms  page pause ms  main thread busy ms  | refusal   (best call of 3, longest pauses of 3)')
    for (const which of ['typed1', 'typed4', 'typed50', 'tag100', 'tagPosted']) {
      const best = { ms: Infinity, worst: 0, main: 0 }
      let text = ''
      for (let round = 0; round < 3; round++) {
        const { result, mainMs } = await withMainThreadSampler(pid, () => app.driver.executeAsyncScript(faultScript, which))
        if (result.error) throw new Error(`${which}: ${result.error}`)
        // Three rounds: the best call time, the longest pauses.
        best.ms = Math.min(best.ms, result.ms)
        best.worst = Math.max(best.worst, result.worst)
        best.main = Math.max(best.main, mainMs)
        text = result.text
      }
      const name = { tag100: 'tag of 100 MB', tagPosted: '  posted past script' }[which] ?? `Uint8Array ${which.slice(5)} MB`
      console.log(`${name.padEnd(20)} ${fmt(best.ms)}  ${fmt(best.worst)}        ${fmt(best.main)}              | ${text}`)
    }
  } finally {
    await app.stop()
  }
  process.exit(0)
}

const rows = []
for (const n of sizes) {
  const app = await startApp()
  try {
    await app.window('main')
    await app.waitFor(async () => (await app.invoke('plugin:app|version')).ok, 30000, 'the bridge')
    await app.driver.manage().setTimeouts({ script: 300000 })
    const pid = programPid(app.profile)
    await sleep(3000)
    const loadBefore = loadavg()
    const rssBefore = rssMb(pid)
    const best = {}
    const rssRounds = []
    // Python reads and writes the library file after each round too (once a
    // save has written it), so that its best figure comes from the same
    // minutes as ours: this machine's speed drifts over a run.
    const py = []
    // Three rounds; the best wall time of each (and the worst gap of that
    // round). The store's first save right after its load turns every item
    // into text; the one after it finds every item's text kept, and so does
    // a save made once the page was left alone for 3 s after a load.
    for (let round = 0; round < 3; round++) {
      for (const [which, key] of [['save', 'save'], ['stringify', 'stringify'], ['textTransport', 'textTransport'],
        ['textSave', 'textSave'], ['load', 'load'], ['storeLoad', 'storeLoad'], ['storeSave', 'storeSaveFirst'], ['storeSave', 'storeSaveAgain'],
        ['storeLoad', 'storeReload'], ['idle', 'idle'], ['storeSave', 'storeSaveIdle']]) {
        const r = await app.driver.executeAsyncScript(pageScript, n, which)
        if (r.error) throw new Error(`${which}: ${r.error}`)
        if (!best[key] || r.ms < best[key].ms) best[key] = r
      }
      rssRounds.push(rssMb(pid))
      py.push(python(join(app.profile.data, 'Loop Keep', 'gif-library-snapshot.json')))
    }
    const rssAfter = rssMb(pid)
    // Ten whole saves in a row through the store: the web process's size
    // after the first and after the tenth (what a save leaves behind).
    const web = webPid(app.profile)
    const webSizes = []
    for (let i = 0; i < 10; i++) {
      const r = await app.driver.executeAsyncScript(pageScript, n, 'storeSave')
      if (r.error) throw new Error(`storeSave: ${r.error}`)
      webSizes.push(web ? rssMb(web) : NaN)
    }
    await app.run('window.__benchLoaded = null; window.__benchLibrary = null; window.__benchText = null; window.__benchTextOf = null')
    await sleep(5000)
    const rssLater = rssMb(pid)
    await sleep(10000)
    const rssSettled = rssMb(pid)
    const snapshot = join(app.profile.data, 'Loop Keep', 'gif-library-snapshot.json')
    py.push(python(snapshot), python(snapshot), python(snapshot))
    const pyLoads = Math.min(...py.map((p) => p.loads_ms))
    const pyDumps = Math.min(...py.map((p) => p.dumps_write_ms))
    rows.push({ n, mb: statSync(snapshot).size / 1e6, ...best, pyLoads, pyDumps, rssBefore, rssAfter, rssLater, rssSettled, rssRounds,
      loadBefore, loadAfter: loadavg(), webSizes })
  } finally {
    await app.stop()
  }
}

const ratio = (a, b) => (a / b).toFixed(2).padStart(5)
console.log('items   file MB | py dumps+write  py loads | call                 ms   ratio  gap ms')
for (const r of rows) {
  const line = (name, x, py) => console.log(`${' '.repeat(35)}| ${name.padEnd(18)} ${fmt(x.ms)}  ${ratio(x.ms, py)}  ${fmt(x.worst)}`)
  console.log(`${String(r.n).padStart(6)} ${r.mb.toFixed(1).padStart(8)} |    ${fmt(r.pyDumps)}      ${fmt(r.pyLoads)} |`)
  line('bridge save', r.save, r.pyDumps)
  line('  page stringify', r.stringify, r.pyDumps)
  line('  text there+back', r.textTransport, r.pyDumps)
  line('  text save', r.textSave, r.pyDumps)
  line('store save, first', r.storeSaveFirst, r.pyDumps)
  line('store save, again', r.storeSaveAgain, r.pyDumps)
  line('store save, 3 s after a load', r.storeSaveIdle, r.pyDumps)
  console.log(`${' '.repeat(35)}|   longest page pause in those 3 s: ${fmt(r.idle.worst)} ms`)
  line('bridge load', r.load, r.pyLoads)
  line('store load', r.storeLoad, r.pyLoads)
  console.log(`${' '.repeat(35)}| web process RSS after 1 / 10 store saves: ${fmt(r.webSizes[0])} / ${fmt(r.webSizes[9])} MB (${(r.webSizes[9] - r.webSizes[0]).toFixed(0)} MB more)`)
  console.log(`${' '.repeat(35)}| load average before / after: ${r.loadBefore} / ${r.loadAfter}`)
  console.log(`${' '.repeat(35)}| program RSS before / after / +5 s / +15 s: ${fmt(r.rssBefore)} / ${fmt(r.rssAfter)} / ${fmt(r.rssLater)} / ${fmt(r.rssSettled)} MB; after each round: ${r.rssRounds.map(fmt).join(' /')} MB`)
}
