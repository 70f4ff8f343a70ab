// Screenshots through WebKitWebDriver. WebKit answers a screenshot with the
// next frame it presents, and a web view drawing without compositing presents
// nothing while the page stays unchanged, so the request would wait for ever.
// A change made before asking does not help (that frame is gone by then);
// one made while the request is pending does. A custom property on <html>
// that nothing reads is enough to bring a new frame and leaves no mark.
import { mkdirSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { resizeTo } from './waits.mjs'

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

/** The looks a screen is shot in: each colour mode at each window size. */
export const LOOKS = ['light', 'dark'].flatMap((mode) => [[1200, 800], [800, 600]].map(([width, height]) => ({ mode, width, height })))

/** Calls `shoot(look)` in each look, the window resized and the mode set first; leaves the light mode. */
export async function inEachLook(app, shoot) {
  for (const look of LOOKS) {
    await app.run(`document.documentElement.classList.toggle('dark', ${look.mode === 'dark'})`)
    await resizeTo(app, look.width, look.height)
    await shoot(look)
  }
  await app.run("document.documentElement.classList.remove('dark')")
}
