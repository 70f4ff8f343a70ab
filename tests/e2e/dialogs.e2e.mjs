// The dialogs and notification toasts in the real WebKitGTK web view: where
// they sit, what they cover, the Escape key with two dialogs open, clicks
// passing through the notification layer; and screenshots of each, light
// and dark, at 1200×800 and 800×600, under build/visual/dialogs/.
//
//   node --test tests/e2e/dialogs.e2e.mjs
//
// Builds the gallery fixture (tests/e2e/fixtures/gallery, page dialogs.html)
// and drives it with WebKitWebDriver and the MiniBrowser of the same
// WebKitGTK the app embeds.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { mkdirSync, writeFileSync } from 'node:fs'
import { dirname, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { By, Key } from 'selenium-webdriver'
import { serveStatic, startSession } from './fixtures/visual/webkit.mjs'
import { LOOKS, lookName, screenshot, SIZES } from './lib/screenshot.mjs'
import { settle } from './lib/waits.mjs'

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..')
const shotsDir = resolve(root, 'build/visual/dialogs')

let server
let session

// The toasts' entrance and exit, and a dialog's, over.
const settleMotion = () => settle(session.driver)

/**
 * Makes the page's viewport exactly width×height. The browser's own frame
 * differs by machine, so the outer size is corrected by what the page sees.
 * A resize lands a moment after it was asked for: each correction waits until
 * the page sees a new size, and none is asked for once the size is right (a
 * request for a size the window already has could land after the check).
 */
async function viewport(driver, width, height) {
  const win = driver.manage().window()
  const inner = () => driver.executeScript('return [innerWidth, innerHeight]')
  const right = (size) => size[0] === width && size[1] === height
  let seen = await inner()
  for (let attempt = 0; attempt < 10 && !right(seen); attempt++) {
    const before = seen
    const outer = await win.getRect()
    await win.setRect({ width: outer.width + width - seen[0], height: outer.height + height - seen[1] })
    const deadline = Date.now() + 30000
    do seen = await inner()
    while (seen[0] === before[0] && seen[1] === before[1] && Date.now() < deadline)
  }
  return seen
}

async function openState(driver, state, mode) {
  await driver.get(`${server.base}/dialogs.html`)
  await driver.executeScript((m) => localStorage.setItem('theme-preference', m), mode)
  await driver.get(`${server.base}/dialogs.html?show=${state}`)
  await driver.executeAsyncScript('const done = arguments[0]; document.fonts.ready.then(() => requestAnimationFrame(() => requestAnimationFrame(() => done())))')
}

// Where the open dialog's panel and overlay sit, and what a point over the page hits.
const DIALOG_BOX = `
  const panels = [...document.querySelectorAll('[role="dialog"]')];
  const panel = panels[panels.length - 1];
  const overlay = panel.parentElement;
  const p = panel.getBoundingClientRect(), o = overlay.getBoundingClientRect();
  const behind = document.getElementById('behind').getBoundingClientRect();
  const hit = document.elementFromPoint(behind.left + 5, behind.top + 5);
  return { left: p.left, right: innerWidth - p.right, top: p.top, bottom: innerHeight - p.bottom, width: p.width,
    overlay: [o.left, o.top, o.width, o.height], scrim: getComputedStyle(overlay).backgroundColor,
    z: getComputedStyle(overlay).zIndex, blocksPage: hit === overlay, count: panels.length };`

// The scrim token values, as the web view resolves them in this mode.
const SCRIMS = `
  const el = document.createElement('div'); document.body.appendChild(el);
  const of = (v) => { el.style.backgroundColor = 'var(' + v + ')'; return getComputedStyle(el).backgroundColor; };
  const r = { weak: of('--scrim-weak'), strong: of('--scrim-strong') }; el.remove(); return r;`

const STATES = [
  ['confirm', 'strong', '1000'],
  ['confirm-danger', 'strong', '1000'],
  ['delete', 'strong', '1000'],
  ['reindex', 'weak', '1000'],
  ['reindex-empty', 'weak', '1000'],
  ['import', 'weak', '1000'],
  ['feedback', 'weak', '9999'],
]

before(async () => {
  execFileSync('npx', ['vite', 'build', '--logLevel', 'error', '--config', 'tests/e2e/fixtures/gallery/vite.config.mjs'], {
    cwd: root,
    stdio: 'inherit',
  })
  server = await serveStatic({ '/': resolve(root, 'build/gallery') })
  session = await startSession({ width: 1200, height: 800 })
})

after(async () => {
  await session?.quit()
  await server?.close()
})

describe('dialogs in the web view', () => {
  for (const [width, height] of SIZES) {
    for (const [state, scrim, z] of STATES) {
      it(`${state} at ${width}×${height}: centred, ${scrim} scrim over the whole window, page beneath unreachable`, async () => {
        const { driver } = session
        assert.deepEqual(await viewport(driver, width, height), [width, height])
        await openState(driver, state, 'light')
        const box = await driver.executeScript(DIALOG_BOX)
        const scrims = await driver.executeScript(SCRIMS)
        assert.ok(Math.abs(box.left - box.right) <= 1, `centred: ${box.left} vs ${box.right}`)
        assert.ok(box.top >= 16 && box.bottom >= 16, `inside the window: ${box.top} / ${box.bottom}`)
        assert.ok(box.width >= 320 && box.width <= 480, `width ${box.width}`)
        assert.deepEqual(box.overlay, [0, 0, width, height])
        assert.equal(box.scrim, scrims[scrim])
        assert.equal(box.z, z)
        assert.equal(box.blocksPage, true)
      })
    }
  }

  it('with two dialogs open, Escape closes the topmost only, then the one beneath', async () => {
    const { driver } = session
    await viewport(driver, 1200, 800)
    await openState(driver, 'stacked', 'light')
    assert.equal((await driver.executeScript(DIALOG_BOX)).count, 2)
    await driver.actions().sendKeys(Key.ESCAPE).perform()
    assert.deepEqual(await driver.executeScript('return window.__lkGallery.events'), ['confirm cancel'])
    await driver.actions().sendKeys(Key.ESCAPE).perform()
    assert.deepEqual(await driver.executeScript('return window.__lkGallery.events'), ['confirm cancel', 'reindex cancel'])
    assert.equal(await driver.executeScript('return document.querySelectorAll(\'[role="dialog"]\').length'), 0)
  })

  it('the import choice ignores Escape and starts at merge each time it opens', async () => {
    const { driver } = session
    await openState(driver, 'import', 'light')
    await driver.findElement(By.css('[data-choice="replace"]')).click()
    await driver.actions().sendKeys(Key.ESCAPE).perform()
    assert.equal(await driver.findElement(By.css('[data-testid="import-accept"]')).getText(), 'Replace Library')
    await driver.findElement(By.css('[data-testid="dialog-close"]')).click()
    await driver.executeScript('window.__lkGallery.open.import = true')
    assert.equal(await driver.findElement(By.css('[data-testid="import-accept"]')).getText(), 'Merge Library')
  })
})

describe('notifications in the web view', () => {
  it('three toasts stack at the top right, newest uppermost, 20 px from the edges; clicks pass between them', async () => {
    const { driver } = session
    await viewport(driver, 1200, 800)
    await openState(driver, 'toasts', 'light')
    await settleMotion()
    const got = await driver.executeScript(`
      const toasts = [...document.querySelectorAll('.at-top-right .lk-notification')];
      const boxes = toasts.map((t) => t.getBoundingClientRect());
      const behind = document.getElementById('behind').getBoundingClientRect();
      const below = document.elementFromPoint(innerWidth - 100, boxes[boxes.length - 1].bottom + 40);
      return { titles: toasts.map((t) => t.querySelector('.lk-notification-title').textContent),
        right: boxes.map((b) => Math.round(innerWidth - b.right)), top: Math.round(boxes[0].top),
        widths: boxes.map((b) => b.width), ordered: boxes.every((b, i) => i === 0 || b.top >= boxes[i - 1].bottom),
        passes: !below.closest('[data-testid="notification-layer"]'),
        roles: toasts.map((t) => t.getAttribute('role') + ' ' + t.getAttribute('aria-live')) };`)
    assert.deepEqual(got.titles, ['Scanning...', 'Failed to send message', 'Export Successful'])
    assert.deepEqual(got.right, [20, 20, 20])
    assert.equal(got.top, 20)
    assert.ok(got.widths.every((w) => w >= 320 && w <= 420 && w === got.widths[0]), `widths ${got.widths}`)
    assert.equal(got.ordered, true)
    assert.equal(got.passes, true)
    assert.deepEqual(got.roles, ['alert polite', 'alert assertive', 'alert polite'])
  })

  it('on a narrow window the toasts span it less 16 px at each side', async () => {
    const { driver } = session
    const [width] = await viewport(driver, 560, 600)
    await openState(driver, 'toasts', 'light')
    await settleMotion()
    const sides = await driver.executeScript(`
      return [...document.querySelectorAll('.lk-notification')].map((t) => {
        const b = t.getBoundingClientRect(); return [Math.round(b.left), Math.round(innerWidth - b.right)]; });`)
    assert.equal(width, 560)
    assert.deepEqual(sides, [
      [16, 16],
      [16, 16],
      [16, 16],
    ])
    await viewport(driver, 1200, 800)
  })

  it('a toast lies above an open dialog, and its close button works there', async () => {
    const { driver } = session
    await openState(driver, 'confirm', 'light')
    await driver.executeScript("window.__lkGallery.notify({ type: 'warning', title: 'Over the dialog', duration: 0 })")
    await driver.findElement(By.css('[data-testid="notification-close"]')).click()
    await settleMotion()
    assert.equal(await driver.executeScript("return document.querySelectorAll('.lk-notification').length"), 0)
    assert.equal(await driver.executeScript('return window.__lkGallery.events.length'), 0)
  })
})

describe('dialog and toast screenshots', () => {
  const SHOTS = [...STATES.map(([s]) => s), 'import-replace', 'feedback-filled', 'stacked', 'toasts']
  for (const look of LOOKS) {
    const { mode, width, height } = look
    it(`${mode} at ${width}×${height}`, async () => {
      const { driver } = session
      await viewport(driver, width, height)
      mkdirSync(shotsDir, { recursive: true })
      for (const shot of SHOTS) {
        const state = shot === 'import-replace' ? 'import' : shot === 'feedback-filled' ? 'feedback' : shot
        await openState(driver, state, mode)
        if (shot === 'import-replace') await driver.findElement(By.css('[data-choice="replace"]')).click()
        if (shot === 'feedback-filled') {
          await driver.findElement(By.css('[data-testid="feedback-contact"]')).sendKeys('me@example.org')
          await driver.findElement(By.css('[data-testid="feedback-message"]')).sendKeys('The grid flickers when I resize the window.')
          await driver.findElement(By.css('[data-testid="feedback-system-info"]')).click()
        }
        await settleMotion()
        const png = await screenshot(driver)
        writeFileSync(resolve(shotsDir, `${shot}-${lookName(look)}.png`), png)
        assert.ok(png.length > 10000, shot)
      }
    })
  }
})
