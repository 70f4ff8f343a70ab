// What the page benches share: a generated library that looks like a real
// one (the same items for the same size), the memory of the program's
// processes, and the display they need.
import { spawnSync } from 'node:child_process'
import { readFileSync, readdirSync } from 'node:fs'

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
