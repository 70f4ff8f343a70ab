// A loopback stand-in for the GIPHY API, for the end-to-end tests and the
// help screenshots:
//
//   const giphy = await startFakeGiphy()
//   startApp({ env: { LOOPKEEP_GIPHY_API_BASE: giphy.base, … } })
//   giphy.mode = '429'          // or '500', or 'hang' (no answer); 'ok' answers with results
//   giphy.media = 'hold'        // downloads wait for giphy.release() before any byte;
//                               // 'stall': half the file, then nothing until released;
//                               // 'slow': 1 kB every 250 ms, the rest once released
//   giphy.requests              // the paths asked for, in order
//   await giphy.close()
//
// Every search or trending answer holds `titles.length` results (eight by
// default, titled "<query> gif <n>", the fourth untitled). The pages' policy
// loads images from GIPHY's hosts only, so the stills are data: SVG
// addresses (which the policy allows) and only the full files, fetched by a
// download, are on loopback.
import { createServer } from 'node:http'
import { gifBytes } from '../../support/gif.mjs'

// Small scenes drawn on a 200×160 canvas; `ground` is the backdrop a sticker
// goes without.
const SCENES = [
  {
    ground: '<defs><linearGradient id="g" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#ff9a56"/><stop offset="1" stop-color="#8e44ad"/></linearGradient></defs><rect width="200" height="160" fill="url(#g)"/>',
    figure: '<circle cx="100" cy="92" r="34" fill="#ffd166"/><path d="M0 118 Q50 96 100 116 T200 110 V160 H0Z" fill="#3d2c5e"/>',
  },
  {
    ground: '<rect width="200" height="160" fill="#13234a"/><g fill="#fff"><circle cx="30" cy="30" r="1.6"/><circle cx="70" cy="18" r="1.2"/><circle cx="160" cy="40" r="1.8"/><circle cx="120" cy="120" r="1.2"/><circle cx="40" cy="120" r="1.4"/><circle cx="180" cy="130" r="1.2"/></g>',
    figure: '<mask id="m"><rect width="200" height="160" fill="#fff"/><circle cx="126" cy="66" r="34"/></mask><circle cx="110" cy="78" r="36" fill="#f4f1de" mask="url(#m)"/>',
  },
  {
    ground: '<defs><linearGradient id="g" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#a8e6ff"/><stop offset="1" stop-color="#1e6fb8"/></linearGradient></defs><rect width="200" height="160" fill="url(#g)"/>',
    figure: '<path d="M0 90 Q25 70 50 90 T100 90 T150 90 T200 90 V160 H0Z" fill="#ffffffaa"/><path d="M0 110 Q25 92 50 110 T100 110 T150 110 T200 110 V160 H0Z" fill="#0b4f8a"/>',
  },
  {
    ground: '<rect width="200" height="160" fill="#fff3e0"/>',
    figure: '<g transform="rotate(-12 100 80)"><rect x="30" y="30" width="12" height="6" fill="#ef476f"/><rect x="150" y="40" width="12" height="6" fill="#06d6a0"/><rect x="90" y="20" width="10" height="5" fill="#118ab2"/><rect x="60" y="110" width="12" height="6" fill="#ffd166"/><rect x="140" y="115" width="10" height="5" fill="#ef476f"/></g><circle cx="50" cy="70" r="5" fill="#118ab2"/><circle cx="170" cy="90" r="5" fill="#ffd166"/><path d="M70 130 L100 50 L130 130Z" fill="#ef476f"/><circle cx="100" cy="48" r="6" fill="#ffd166"/>',
  },
  {
    ground: '<rect width="200" height="160" fill="#c9ada7"/>',
    figure: '<path d="M62 52 L72 22 L90 46Z M138 52 L128 22 L110 46Z" fill="#4a4e69"/><circle cx="100" cy="80" r="44" fill="#4a4e69"/><circle cx="84" cy="74" r="7" fill="#f2e94e"/><circle cx="116" cy="74" r="7" fill="#f2e94e"/><path d="M94 92 L106 92 L100 99Z" fill="#f4a6b7"/>',
  },
  {
    ground: '<defs><radialGradient id="g"><stop offset="0" stop-color="#ffd6e0"/><stop offset="1" stop-color="#ff8fab"/></radialGradient></defs><rect width="200" height="160" fill="url(#g)"/>',
    figure: '<path d="M100 130 C40 90 50 40 80 40 C92 40 100 50 100 58 C100 50 108 40 120 40 C150 40 160 90 100 130Z" fill="#e63946"/><ellipse cx="78" cy="60" rx="8" ry="5" fill="#ffffff88"/>',
  },
  {
    ground: '<defs><linearGradient id="g" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#d8f3dc"/><stop offset="1" stop-color="#95d5b2"/></linearGradient></defs><rect width="200" height="160" fill="url(#g)"/>',
    figure: '<path d="M0 140 L60 60 L95 105 L130 45 L200 140Z" fill="#2d6a4f"/><path d="M130 45 L146 68 L138 64 L130 72 L122 64 L114 68Z" fill="#fff"/><path d="M60 60 L72 76 L60 72 L50 74Z" fill="#fff"/>',
  },
  {
    ground: '<rect width="200" height="160" fill="#264653"/>',
    figure: '<circle cx="100" cy="80" r="46" fill="#e9c46a"/><circle cx="84" cy="70" r="6" fill="#264653"/><circle cx="116" cy="70" r="6" fill="#264653"/><path d="M76 92 Q100 116 124 92" stroke="#264653" stroke-width="6" fill="none" stroke-linecap="round"/>',
  },
  {
    ground: '<rect width="200" height="160" fill="#f1faee"/>',
    figure: '<g fill="none" stroke-width="10"><path d="M30 130 A70 70 0 0 1 170 130" stroke="#e63946"/><path d="M42 130 A58 58 0 0 1 158 130" stroke="#f4a261"/><path d="M54 130 A46 46 0 0 1 146 130" stroke="#e9c46a"/><path d="M66 130 A34 34 0 0 1 134 130" stroke="#2a9d8f"/><path d="M78 130 A22 22 0 0 1 122 130" stroke="#457b9d"/></g>',
  },
  {
    ground: '<rect width="200" height="160" fill="#6d597a"/>',
    figure: '<rect x="66" y="62" width="56" height="60" rx="8" fill="#fefae0"/><path d="M122 76 h10 a12 12 0 0 1 0 24 h-10" stroke="#fefae0" stroke-width="7" fill="none"/><path d="M82 54 q6 -10 0 -20 M98 54 q6 -10 0 -20" stroke="#fefae0aa" stroke-width="4" fill="none" stroke-linecap="round"/><rect x="72" y="70" width="44" height="14" fill="#b56576"/>',
  },
  {
    ground: '<rect width="200" height="160" fill="#0f172a"/>',
    figure: '<circle cx="80" cy="70" r="38" fill="#22d3ee" fill-opacity=".8"/><circle cx="120" cy="70" r="38" fill="#f472b6" fill-opacity=".8"/><circle cx="100" cy="104" r="38" fill="#facc15" fill-opacity=".8"/>',
  },
  {
    ground: '<defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="#fde68a"/><stop offset="1" stop-color="#fb923c"/></linearGradient></defs><rect width="200" height="160" fill="url(#g)"/>',
    figure: '<ellipse cx="100" cy="136" rx="34" ry="7" fill="#00000033"/><circle cx="100" cy="70" r="32" fill="#2563eb"/><path d="M72 56 Q100 76 128 56 M70 84 Q100 66 130 84" stroke="#fff" stroke-width="4" fill="none"/>',
  },
]

/** Result `i`'s still as a data: address, `height` px tall; a sticker's stands on nothing. */
export function fakeStill(i, height, sticker = false) {
  const scene = SCENES[i % SCENES.length]
  const body = sticker ? scene.figure : scene.ground + scene.figure
  const svg = `<svg xmlns="http://www.w3.org/2000/svg" width="200" height="${height}" viewBox="0 0 200 160" preserveAspectRatio="xMidYMid slice">${body}</svg>`
  return `data:image/svg+xml,${encodeURIComponent(svg)}`
}

const heightOf = (i) => 110 + ((i * 37) % 90)

export async function startFakeGiphy({ titles = null } = {}) {
  // The downloads held back, each let go by release().
  let held = []
  const fake = {
    mode: 'ok',
    media: 'ok',
    requests: [],
    base: '',
    /** Lets every held or stalled download go on; later ones are held again unless media is 'ok'. */
    release() {
      const go = held
      held = []
      for (const f of go) f()
    },
  }
  const hold = (then) => {
    if (fake.media === 'ok') then()
    else held.push(then)
  }
  const server = createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1')
    fake.requests.push(url.pathname)
    if (url.pathname.startsWith('/media/')) {
      const bytes = gifBytes({ width: 120, height: 90, frames: 3, seed: 5 })
      // Held back, a file comes with padding past the GIF's end, large enough to come in parts.
      const file = fake.media === 'ok' ? bytes : Buffer.concat([bytes, Buffer.alloc(200_000)])
      const head = () => res.writeHead(200, { 'content-type': 'image/gif', 'content-length': String(file.length) })
      if (fake.media === 'slow') {
        head()
        let at = 0
        const step = 1024
        const timer = setInterval(() => {
          if (at + step >= file.length) return
          res.write(file.subarray(at, at + step))
          at += step
        }, 250)
        res.on('close', () => clearInterval(timer))
        hold(() => {
          clearInterval(timer)
          res.end(file.subarray(at))
        })
      } else if (fake.media === 'stall') {
        head()
        res.write(file.subarray(0, Math.floor(file.length / 2)))
        hold(() => res.end(file.subarray(Math.floor(file.length / 2))))
      } else {
        hold(() => {
          head()
          res.end(file)
        })
      }
      return
    }
    if (fake.mode === 'hang') return
    if (fake.mode !== 'ok') {
      const [status, message] = fake.mode === '429' ? [429, 'API rate limit exceeded'] : [500, 'Internal error']
      res.writeHead(status, { 'content-type': 'application/json' })
      res.end(JSON.stringify({ message }))
      return
    }
    const stickers = url.pathname.startsWith('/v1/stickers/')
    const kind = stickers ? 'sticker' : 'gif'
    const q = url.searchParams.get('q') ?? 'trending'
    const names = titles ?? Array.from({ length: 8 }, (_, i) => (i === 3 ? '' : `${q} ${kind} ${i + 1}`))
    const data = names.map((title, i) => ({
      type: kind,
      id: `${stickers ? 's' : 'g'}${i}`,
      title,
      url: `https://giphy.com/gifs/${q}-${i}`,
      slug: `${q}-${i}`,
      images: {
        original: { url: `${fake.base}/media/${i}.gif`, width: '200', height: String(heightOf(i)) },
        fixed_width_still: { url: fakeStill(i, heightOf(i), stickers), width: '200', height: String(heightOf(i)) },
      },
    }))
    res.writeHead(200, { 'content-type': 'application/json' })
    res.end(JSON.stringify({ data, pagination: { total_count: 40, count: data.length, offset: 0 }, meta: { status: 200 } }))
  })
  await new Promise((r) => server.listen(0, '127.0.0.1', r))
  fake.base = `http://127.0.0.1:${server.address().port}`
  fake.close = () => {
    held = []
    server.closeAllConnections()
    return new Promise((r) => server.close(r))
  }
  return fake
}
