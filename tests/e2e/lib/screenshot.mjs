// Screenshots through WebKitWebDriver. WebKit answers a screenshot with the
// next frame it presents, and a web view drawing without compositing presents
// nothing while the page stays unchanged, so the request would wait for ever.
// A change made before asking does not help (that frame is gone by then);
// one made while the request is pending does. A custom property on <html>
// that nothing reads is enough to bring a new frame and leaves no mark.
import { mkdirSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { decodePng } from '../../../scripts/help-shots/png.mjs'
import { resizeTo, settle } from './waits.mjs'

const NUDGE = '__loopKeepShotNudge'

/** The current window as PNG bytes. */
export async function screenshot(driver) {
  await driver.executeScript(
    `const key = arguments[0];
     clearInterval(window[key]);
     let n = 0;
     window[key] = setInterval(() => document.documentElement.style.setProperty('--shot-frame', String(n++)), 40);`,
    NUDGE,
  )
  try {
    return Buffer.from(await driver.takeScreenshot(), 'base64')
  } finally {
    try {
      await driver.executeScript(
        `clearInterval(window[arguments[0]]); delete window[arguments[0]];
         document.documentElement.style.removeProperty('--shot-frame');`,
        NUDGE,
      )
    } catch {}
  }
}

/** Writes the current window to dir/name (making dir); returns the PNG bytes. */
export async function saveScreenshot(driver, dir, name) {
  const png = await screenshot(driver)
  mkdirSync(dir, { recursive: true })
  writeFileSync(join(dir, name), png)
  return png
}

/** The colour modes and the window sizes every screen is shot in. */
export const MODES = ['light', 'dark']
export const SIZES = [
  [1200, 800],
  [800, 600],
]

/** The looks a screen is shot in: each colour mode at each window size. */
export const LOOKS = MODES.flatMap((mode) => SIZES.map(([width, height]) => ({ mode, width, height })))

/** A look as file names end: "dark-800x600". */
export const lookName = ({ mode, width, height }) => `${mode}-${width}x${height}`

/** Puts the page in a colour mode by its class, as the theme does (no stored choice changes). */
export const modeByClass = (app) => (mode) => app.run(`document.documentElement.classList.toggle('dark', ${mode === 'dark'})`)

/**
 * Calls `shoot(look)` in each look: the colour mode set (`setMode(mode)`,
 * by the class unless given; called when the mode changes) and the window
 * resized first. Leaves the light mode at the first size.
 */
export async function inEachLook(app, shoot, { setMode = modeByClass(app) } = {}) {
  let mode = null
  for (const look of LOOKS) {
    if (look.mode !== mode) await setMode((mode = look.mode))
    await resizeTo(app, look.width, look.height)
    await shoot(look)
  }
  if (mode !== 'light') await setMode('light')
  await resizeTo(app, SIZES[0][0], SIZES[0][1])
}

/**
 * Saves the window in each look as dir/`${name}-${lookName(look)}.png`;
 * `prepare(look)` runs after each resize (to bring back what a resize
 * closed, or to check the look), then the page settles.
 */
export function shotsInEachLook(app, dir, name, prepare = async () => {}, options = {}) {
  return inEachLook(
    app,
    async (look) => {
      await prepare(look)
      await settle(app.driver)
      await saveScreenshot(app.driver, dir, `${name}-${lookName(look)}.png`)
    },
    options,
  )
}

/** WCAG's relative luminance of an sRGB colour [r, g, b] (0–255 each). */
function relativeLuminance(rgb) {
  const [r, g, b] = rgb.map((v) => {
    const c = v / 255
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4
  })
  return 0.2126 * r + 0.7152 * g + 0.0722 * b
}

/** WCAG's contrast ratio of two colours, 1 to 21. */
export function contrastRatio(a, b) {
  const [hi, lo] = [relativeLuminance(a), relativeLuminance(b)].sort((x, y) => y - x)
  return (hi + 0.05) / (lo + 0.05)
}

/**
 * The focus ring of the focused element as the picture `png` (taken of the
 * window just before) shows it. Along the middle of each side of the
 * element's box, the pixel nearest to the ring's colour (--color-focus)
 * within 2 px of the edge is looked for, and the page beside it, beyond the
 * ring's glow, 5 px out. Gives the focused element's name, the share of
 * places where the ring's colour was found (1: drawn all round, not cut off
 * by a parent that clips it) and the least contrast of the ring with the
 * page beside it.
 */
export async function focusRingInPicture(app, png) {
  const seen = await app.run(`const a = document.activeElement;
    const probe = document.createElement('i'); probe.style.color = 'var(--color-focus)'; document.body.appendChild(probe);
    const ring = getComputedStyle(probe).color.match(/\\d+/g).slice(0, 3).map(Number); probe.remove();
    const r = a.getBoundingClientRect();
    return { ring, box: [r.left, r.top, r.right, r.bottom].map((v) => v * devicePixelRatio), scale: devicePixelRatio,
      radius: parseFloat(getComputedStyle(a).borderTopLeftRadius) * devicePixelRatio || 0,
      name: (a.dataset.testid || a.getAttribute('aria-label') || a.textContent || a.tagName).trim().slice(0, 40) }`)
  const { width, height, rgba } = decodePng(png)
  const at = (x, y) => {
    const px = Math.min(width - 1, Math.max(0, Math.round(x)))
    const py = Math.min(height - 1, Math.max(0, Math.round(y)))
    const i = (py * width + px) * 4
    return [rgba[i], rgba[i + 1], rgba[i + 2]]
  }
  const distance = (a, b) => Math.hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2])
  const [left, top, right, bottom] = seen.box
  const s = seen.scale
  // Each side: its length, a point at a distance along it, and the way out
  // of the box. Places are taken on its straight part, between the corners'
  // curves (a pill's ends have only their middle).
  const sides = [
    [right - left, (u) => [left + u, top], [0, -1]],
    [right - left, (u) => [left + u, bottom - 1], [0, 1]],
    [bottom - top, (u) => [left, top + u], [-1, 0]],
    [bottom - top, (u) => [right - 1, top + u], [1, 0]],
  ]
  let places = 0
  let found = 0
  let contrast = Infinity
  for (const [length, point, [dx, dy]] of sides) {
    const corner = Math.min(seen.radius, length / 2)
    const straight = length - 2 * corner
    // The middle half only: a parent's rounded clip may take a square corner.
    const along = straight < 4 ? [length / 2] : [0.25, 0.375, 0.5, 0.625, 0.75].map((t) => corner + t * straight)
    for (const u of along) {
      const [x, y] = point(u)
      let best = null
      for (let d = -2 * s; d <= 2 * s; d++) {
        const c = at(x + dx * d, y + dy * d)
        if (!best || distance(c, seen.ring) < distance(best, seen.ring)) best = c
      }
      places++
      if (distance(best, seen.ring) <= 24) {
        found++
        contrast = Math.min(contrast, contrastRatio(best, at(x + dx * 5 * s, y + dy * 5 * s)))
      }
    }
  }
  return { name: seen.name, drawn: found / places, contrast: found ? contrast : 0 }
}
