// Screenshots through WebKitWebDriver. WebKit answers a screenshot with the
// next frame it presents, and a web view drawing without compositing presents
// nothing while the page stays unchanged, so the request would wait for ever.
// A change made before asking does not help (that frame is gone by then);
// one made while the request is pending does. A custom property on <html>
// that nothing reads is enough to bring a new frame and leaves no mark.
import { mkdirSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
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
