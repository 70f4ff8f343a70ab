// What the page benches share: a generated library that looks like a real
// one (the same items for the same size), the library that
// backend/bench/store/make_library.py writes, made under a temporary folder,
// the memory of the program's processes, the display they need, and the
// page's measure of a change as the user meets it: from the event to the
// frame after it.
import { spawnSync } from 'node:child_process'
import { linkSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, unlinkSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { dirname, join, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../../..')

/** The machine's load average over the last minute. */
export const loadavg = () => readFileSync('/proc/loadavg', 'utf8').split(' ')[0]

// ---- make_library.py's library, under a temporary folder ------------------------------
const madeHomes = []
process.on('exit', () => {
  for (const home of madeHomes) rmSync(home, { recursive: true, force: true })
})

/**
 * The snapshot file of make_library.py's library of `items` items (extra
 * arguments such as '--previews', 'none' passed on), made in a temporary
 * folder that goes when the bench ends. Its previews are empty files; with
 * `drawn`, each is a real picture instead (one of 16 drawn by ImageMagick,
 * hard-linked), so that the grid draws what a user's does.
 */
export function madeLibrary(items, { drawn = false, args = [] } = {}) {
  const home = mkdtempSync(join(tmpdir(), 'lk-bench-library-'))
  madeHomes.push(home)
  const r = spawnSync('python3', [resolve(root, 'backend/bench/store/make_library.py'), home, '--items', String(items), ...args], {
    stdio: ['ignore', 'ignore', 'inherit'],
  })
  if (r.status !== 0) throw new Error(`make_library.py failed for ${items} items`)
  const previews = join(home, 'Loop Keep', 'previews')
  if (drawn) {
    const seeds = drawPictures(join(home, 'drawn'), 16)
    readdirSync(previews).forEach((name, i) => {
      unlinkSync(join(previews, name))
      linkSync(seeds[i % seeds.length], join(previews, name))
    })
  }
  return { home, previews, file: join(home, 'Loop Keep', 'gif-library-snapshot.json') }
}

/** `n` PNG pictures of 240 × 180, each its own, drawn by ImageMagick into `dir`. */
export function drawPictures(dir, n) {
  mkdirSync(dir, { recursive: true })
  const out = []
  for (let i = 0; i < n; i++) {
    const file = join(dir, `seed-${i}.png`)
    const a = `hsl(${(i * 37) % 360},70%,55%)`
    const b = `hsl(${(i * 53 + 120) % 360},60%,35%)`
    const r = spawnSync('convert', ['-size', '240x180', `gradient:${a}-${b}`, '-swirl', String(i * 11), file])
    if (r.status !== 0) throw new Error(`convert failed: ${r.stderr}`)
    out.push(file)
  }
  return out
}

/**
 * Page code (a function's text, for a script run in the page) that runs
 * \`act\` and resolves with the milliseconds from just before it to the frame
 * after it: the next animation frame's work, its style, layout and paint
 * done (a message posted from the frame's callback comes after them).
 */
export const FRAME_AFTER = `(act) => new Promise((resolve, reject) => {
  const t0 = performance.now();
  try { act() } catch (e) { reject(e); return }
  requestAnimationFrame(() => {
    const ch = new MessageChannel();
    ch.port1.onmessage = () => resolve(performance.now() - t0);
    ch.port2.postMessage(null);
  });
})`

/** Without a display, runs the bench `script` (its file address) again under xvfb-run, with the same arguments, and ends with its status. */
export function runOnADisplay(script) {
  if (process.env.DISPLAY) return
  const r = spawnSync('xvfb-run', ['-a', '-s', '-screen 0 1600x1000x24', process.execPath, script, ...process.argv.slice(2)], { stdio: 'inherit' })
  process.exit(r.status ?? 1)
}

// ---- a library that looks like a real one ------------------------------------------
let seed = 12345
const rand = () => ((seed = (seed * 1103515245 + 12345) & 0x7fffffff) / 0x7fffffff)
const pick = (list) => list[Math.floor(rand() * list.length)]
const WORDS = ['cat', 'dog', 'happy', 'dance', 'party', 'wow', 'fail', 'win', 'reaction', 'love', 'laugh', 'cry', 'facepalm',
  'thumbs', 'up', 'clap', 'spin', 'wave', 'hello', 'bye', 'yes', 'no', 'shrug', 'mind', 'blown', 'cool', 'fire', 'coffee', 'monday',
  'friday', 'movie', 'anime', 'game', 'sport', 'goal', 'music', 'retro', 'pixel', 'loop', 'meme']
const TAGS = Array.from({ length: 300 }, (_, i) => `${pick(WORDS)}-${i}`).concat(['favorite', 'hidden', 'downloaded', 'giphy'])
const hex = (n, w) => n.toString(16).padStart(w, '0')

export function generate(n) {
  seed = 12345
  const folder = { id: '11111111-2222-4333-8444-555555555555', path: '/home/user/Pictures/GIFs', date_added: '2023-01-01T00:00:00Z', last_scan: null, error: null }
  const gifs = []
  const start = Date.UTC(2019, 0, 1)
  for (let i = 0; i < n; i++) {
    const name = `${pick(WORDS)}-${pick(WORDS)}-${i}.${rand() < 0.15 ? 'webp' : 'gif'}`
    const tags = []
    const k = Math.floor(rand() * 4)
    for (let t = 0; t < k; t++) tags.push(pick(TAGS))
    const date = new Date(start + Math.floor(rand() * 5 * 365 * 86400000)).toISOString().replace('.000Z', 'Z')
    const item = {
      id: `${hex(i, 8)}-${hex(Math.floor(rand() * 65535), 4)}-4${hex(Math.floor(rand() * 4095), 3)}-8${hex(Math.floor(rand() * 4095), 3)}-${hex(Math.floor(rand() * 2 ** 32), 8)}${hex(i % 65536, 4)}`,
      file_path: `${folder.path}/${pick(WORDS)}/${name}`,
      file_name: name,
      file_size: 10000 + Math.floor(rand() * 5000000),
      date_added: date,
      title: name.replace(/\.(gif|webp)$/, ''),
      tags,
      usage_count: Math.floor(rand() * 40),
      file_type: name.endsWith('.webp') ? 'webp' : 'gif',
      width: 200 + Math.floor(rand() * 400),
      height: 200 + Math.floor(rand() * 400),
      frame_count: 5 + Math.floor(rand() * 100),
      duration_ms: 500 + Math.floor(rand() * 8000),
      preview_path: `/home/user/.local/share/Loop Keep/previews/${hex(i, 32)}-${name.replace(/\.gif$/, '')}.png`,
      has_transparency: rand() < 0.1,
      is_sticker: rand() < 0.05,
      indexed: true,
    }
    gifs.push(item)
  }
  return {
    version: 'V2', indexed_folders: [folder], gifs, sort_preference: 'DateAddedDescending', autoplay_enabled: true,
    view_mode: 'grid', view_preferences: {}, query: '', filter_mode: 'All', tag_colors: {}, settings: {}, tag_sort_preference: 'name',
  }
}

// ---- memory of the program's processes --------------------------------------------
function processes() {
  const out = []
  for (const pid of readdirSync('/proc')) {
    if (!/^\d+$/.test(pid)) continue
    try {
      const status = readFileSync(`/proc/${pid}/status`, 'utf8')
      const ppid = Number(/PPid:\s+(\d+)/.exec(status)[1])
      const name = /Name:\s+(.*)/.exec(status)[1]
      const rss = Number(/VmRSS:\s+(\d+)/.exec(status)?.[1] ?? 0)
      out.push({ pid: Number(pid), ppid, name, rssMb: rss / 1024 })
    } catch {}
  }
  return out
}

/** This run's program (found by its data folder) and its web processes. */
export function programMemory(marker) {
  const all = processes()
  const main = all.filter((p) => {
    if (p.name !== 'loop-keep') return false
    try {
      return readFileSync(`/proc/${p.pid}/environ`, 'utf8').includes(marker)
    } catch {
      return false
    }
  })
  const ids = new Set(main.map((p) => p.pid))
  const web = all.filter((p) => ids.has(p.ppid) && /WebKitWebProces/.test(p.name))
  return { ui: main.map((p) => p.rssMb), web: web.map((p) => p.rssMb) }
}
