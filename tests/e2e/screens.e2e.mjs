// The main window's screens at the sizes a user meets them, in the real
// program on real files: thumbnails show the whole picture and keep small
// ones sharp (sampled from screenshots), the list's row actions stay in
// reach, the inspector's actions fit the window, a modal dialog keeps the
// focus, and a notice raised under a modal lies on top. Screenshots, light
// and dark at 1200×800 and 800×600, land in build/release/e2e/ (screens-*.png).
//
//   xvfb-run -a node --test tests/e2e/screens.e2e.mjs   (scripts/e2e does this)
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { mkdirSync, writeFileSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { By, Key } from 'selenium-webdriver'
import { freshProfile, removeProfile, root, startApp } from './lib/app.mjs'
import { decodePng } from '../support/png.mjs'
import { screenshot } from './lib/screenshot.mjs'
import { clearNotices, openInspector, resizeTo, settle } from './lib/waits.mjs'

const shotsDir = resolve(root, process.env.LOOPKEEP_BUILD ?? 'build/release', 'e2e')
const STORE = `document.getElementById('app').__vue_app__.config.globalProperties.$pinia._s.get('gif')`
const NOTICES = `document.getElementById('app').__vue_app__.config.globalProperties.$pinia._s.get('notifications')`
const ENV = { LANGUAGE: 'en_US', LANG: 'en_US.UTF-8', LC_ALL: '' }
const SIZES = [
  [1200, 800],
  [800, 600],
]

// Each picture: a blue frame `edge` pixels wide round a red middle, two
// frames long. A crop loses the frame on two sides; a smoothed enlargement
// blurs the step from blue to red.
const PICTURES = [
  { name: 'loader.gif', width: 350, height: 189, edge: 12 },
  { name: 'tall.gif', width: 480, height: 524, edge: 12 },
  { name: 'small.gif', width: 40, height: 40, edge: 4 },
  { name: 'square.gif', width: 300, height: 300, edge: 12 },
]

function writePicture(dir, { name, width, height, edge }) {
  const still = join(dir, `${name}.frame.gif`)
  execFileSync('convert', ['-size', `${width}x${height}`, 'xc:#0000ff', '-fill', '#ff0000', '-draw', `rectangle ${edge},${edge} ${width - edge - 1},${height - edge - 1}`, still])
  execFileSync('convert', ['-delay', '20', still, still, '-loop', '0', join(dir, name)])
  execFileSync('rm', [still])
}

const isBlue = ([r, g, b]) => b > 200 && r < 60 && g < 60
const isRed = ([r, g, b]) => r > 200 && g < 60 && b < 60

let profile
let app
const ids = {}

async function shots(name, prepare = async () => {}) {
  mkdirSync(shotsDir, { recursive: true })
  for (const mode of ['light', 'dark']) {
    await app.run(`document.documentElement.classList.toggle('dark', ${mode === 'dark'})`)
    for (const [width, height] of SIZES) {
      await resizeTo(app, width, height)
      await prepare()
      await settle(app.driver)
      writeFileSync(join(shotsDir, `screens-${name}-${mode}-${width}x${height}.png`), await screenshot(app.driver))
    }
  }
  await app.run("document.documentElement.classList.remove('dark')")
  await resizeTo(app, 1200, 800)
}

const closeNotices = async () => {
  await app.run(`${NOTICES}.clear()`)
  await app.waitFor(() => app.run(`return document.querySelectorAll('.lk-notification').length === 0`), 30000, 'the notices to leave')
}

/** The picture's box inside the thumbnail `selector`, and the screenshot to sample. */
async function thumbnailShot(selector) {
  await app.waitFor(() => app.run(`return !!document.querySelector(${JSON.stringify(selector)} + ' .lk-thumbnail.is-loaded')`), 30000, `${selector} loaded`)
  const box = await app.run(`const r = document.querySelector(${JSON.stringify(selector)} + ' .lk-thumbnail').getBoundingClientRect();
    return { left: r.left, top: r.top, width: r.width, height: r.height, dpr: devicePixelRatio }`)
  return { box, png: decodePng(await screenshot(app.driver)) }
}

before(async () => {
  profile = freshProfile()
  const gifs = join(profile.dir, 'Pictures')
  mkdirSync(gifs, { recursive: true })
  for (const p of PICTURES) writePicture(gifs, p)
  const answer = join(profile.dir, 'dialog-answer.json')
  app = await startApp({ profile, env: { ...ENV, LOOPKEEP_TEST_DIALOG_ANSWER_FILE: answer } })
  await app.driver.manage().window().setRect({ width: 1200, height: 800 })
  await app.window('main')
  await app.waitFor(() => app.run(`try { return ${STORE}.libraryStatus === 'ready' } catch { return false }`), 30000, 'library ready')
  await app.run("localStorage.setItem('loop-keep-guided-tour-dismissed', 'true'); document.querySelector('[data-testid=\"tour-close\"]')?.click()")
  writeFileSync(answer, JSON.stringify(gifs))
  await app.driver.findElement(By.css('[data-testid="add-folder"]')).click()
  await app.waitFor(() => app.run(`return ${STORE}.gifs.length === ${PICTURES.length} && ${STORE}.gifs.every((g) => g.indexed && g.previewPath)`), 60000, 'the folder indexed')
  await app.waitFor(() => app.run(`return ${STORE}.isIndexing === false`), 60000, 'indexing to end')
  Object.assign(ids, await app.run(`return Object.fromEntries(${STORE}.gifs.map((g) => [g.fileName, g.id]))`))
  await closeNotices()
})

after(async () => {
  await app?.stop()
  if (profile) removeProfile(profile)
})

describe('screens', { concurrency: false }, () => {
  it("the custom scrollbars hide the native ones: the page's policy lets their library's measuring style apply", async () => {
    const viewports = await app.run(`return [...document.querySelectorAll('[data-overlayscrollbars-viewport]')].map((v) => v.getAttribute('data-overlayscrollbars-viewport'))`)
    assert.ok(viewports.length > 0, 'custom scrollbars on the page')
    for (const v of viewports) assert.match(v, /scrollbarHidden/)
  })

  it('grid thumbnails show the whole picture; a small one is enlarged by a whole factor, pixel by pixel', async () => {
    await app.driver.findElement(By.css('.lk-grid-size[data-size="M"]')).click()
    await app.waitFor(() => app.run(`return document.querySelector('.lk-grid').dataset.gridSize === 'M'`), 30000, 'size M')
    for (const p of PICTURES) {
      const card = `.lk-card[data-id="${ids[p.name]}"]`
      await app.run(`document.querySelector(${JSON.stringify(card)}).scrollIntoView({ block: 'center' })`)
      // The rows follow the scroll a frame later.
      await settle(app.driver)
      const { box, png } = await thumbnailShot(card)
      const k = box.dpr
      const fit = Math.min(box.width / p.width, box.height / p.height)
      const scale = fit >= 1 ? Math.min(Math.floor(fit), 4) : fit
      const w = p.width * scale
      const h = p.height * scale
      const left = box.left + (box.width - w) / 2
      const top = box.top + (box.height - h) / 2
      const at = (x, y) => png.pixel(x * k, y * k)
      const inset = Math.max(1, (p.edge * scale) / 2)
      // All four sides of the frame are on screen, the middle is red.
      const sides = {
        left: at(left + inset, top + h / 2),
        right: at(left + w - inset, top + h / 2),
        top: at(left + w / 2, top + inset),
        bottom: at(left + w / 2, top + h - inset),
      }
      for (const [side, px] of Object.entries(sides)) assert.ok(isBlue(px), `${p.name}: the ${side} edge shows (${px})`)
      assert.ok(isRed(at(left + w / 2, top + h / 2)), `${p.name}: its middle shows`)
      if (scale > 1) {
        // Sharp: the last blue pixel and the first red one, a source pixel apart, are pure.
        const step = left + p.edge * scale
        assert.ok(isBlue(at(step - 1, top + h / 2)), `${p.name}: blue up to the step`)
        assert.ok(isRed(at(step + 1, top + h / 2)), `${p.name}: red right after it`)
        assert.equal(scale, 4, `${p.name}: enlarged four times in a ${box.width} px card`)
      }
    }
    await shots('grid')
  })

  it('at 800×600 the grid header keeps its title, count and size control, and the search its placeholder', async () => {
    await app.driver.findElement(By.css(`.lk-card[data-id="${ids['square.gif']}"]`)).click()
    await openInspector(app)
    await app.waitFor(() => app.run(`return !!document.querySelector('.lk-inspector')`), 30000, 'the inspector')
    await resizeTo(app, 800, 600)
    const header = await app.run(`const cut = (el) => !el || el.getClientRects().length === 0 || el.scrollWidth > el.clientWidth + 1;
      const search = document.querySelector('.lk-toolbar-search input');
      const probe = document.createElement('span'); probe.style.cssText = 'position:absolute;visibility:hidden;white-space:pre;font:' + getComputedStyle(search).font;
      probe.textContent = search.placeholder; document.body.appendChild(probe);
      const room = search.clientWidth - parseFloat(getComputedStyle(search).paddingLeft) - parseFloat(getComputedStyle(search).paddingRight);
      const fits = probe.getBoundingClientRect().width <= room; probe.remove();
      const count = document.querySelector('.lk-grid [data-testid="library-count"]');
      return { titleCut: cut(document.querySelector('.lk-grid .lk-view-title')), countCut: cut(count),
        countOneLine: !!count && count.getClientRects().length === 1, sizes: document.querySelector('.lk-grid-sizes')?.getClientRects().length > 0, placeholder: fits }`)
    assert.deepEqual(header, { titleCut: false, countCut: false, countOneLine: true, sizes: true, placeholder: true })
    await resizeTo(app, 1200, 800)
  })

  it('the inspector keeps its actions in view at 1200×800 and 800×600 and shows the whole picture', async () => {
    await app.run(`return ${STORE}.updateGifTags(arguments[0], ['cats'])`, ids['square.gif'])
    await closeNotices()
    await app.driver.findElement(By.css(`.lk-card[data-id="${ids['square.gif']}"]`)).click()
    await openInspector(app)
    await app.waitFor(() => app.run(`return document.querySelector('.lk-inspector')?.dataset.itemId === arguments[0]`, ids['square.gif']), 30000, 'the inspector')
    for (const [width, height] of SIZES) {
      await resizeTo(app, width, height)
      const reach = await app.run(`const panel = document.querySelector('.lk-panel-inner.is-inspector'); panel.scrollTop = 0;
        const hits = [...document.querySelectorAll('.lk-inspector-actions [data-action]')].map((b) => {
          const r = b.getBoundingClientRect(); const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
          return r.bottom <= innerHeight && !!hit && hit.closest('[data-action]') === b ? 'in view' : b.dataset.action + ' at ' + Math.round(r.bottom) });
        return hits`)
      assert.deepEqual(reach, Array(4).fill('in view'), `${width}×${height}: the actions in view without scrolling`)
    }
    await app.driver.findElement(By.css(`.lk-card[data-id="${ids['tall.gif']}"]`)).click()
    await app.waitFor(() => app.run(`return document.querySelector('.lk-inspector')?.dataset.itemId === arguments[0]`, ids['tall.gif']), 30000, 'the inspector')
    // The preview, however short the column leaves it, holds the whole picture.
    for (const [width, height] of SIZES) {
      await resizeTo(app, width, height)
      const fit = await app.run(`const box = document.querySelector('.lk-inspector-preview').getBoundingClientRect();
        const t = document.querySelector('.lk-inspector-preview .lk-thumbnail').getBoundingClientRect();
        return t.top >= box.top - 1 && t.bottom <= box.bottom + 1 && t.left >= box.left - 1 && t.right <= box.right + 1`)
      assert.equal(fit, true, `${width}×${height}: the thumbnail within its preview box`)
    }
    await shots('inspector')
  })

  it('the list keeps the check box and actions in view; the whole action button answers', async () => {
    await app.run(`${STORE}.selectGif?.(null); ${STORE}.selectedGifId = null; ${STORE}.viewMode = 'list'`)
    await app.waitFor(() => app.run(`return document.querySelectorAll('.lk-list-body .lk-list-row').length === ${PICTURES.length}`), 30000, 'the list rows')
    for (const [width, height] of SIZES) {
      await resizeTo(app, width, height)
      for (const scrollLeft of [0, 100000]) {
        await app.run(`document.querySelector('[data-testid="list-scroll"]').scrollLeft = ${scrollLeft}`)
        await settle(app.driver)
        const hits = await app.run(`const scroll = document.querySelector('[data-testid="list-scroll"]').getBoundingClientRect();
          const row = document.querySelector('.lk-list-body .lk-list-row');
          const probe = (el, fx) => { const r = el.getBoundingClientRect(); const x = r.left + r.width * fx, y = r.top + r.height / 2;
            return x >= scroll.left && x <= scroll.right && document.elementFromPoint(x, y)?.closest('button') === el };
          const action = row.querySelector('[data-testid="row-actions"]'), check = row.querySelector('.lk-list-check');
          return { centre: probe(action, 0.5), rightEdge: probe(action, 0.95), leftEdge: probe(action, 0.05), check: probe(check, 0.5) }`)
        assert.deepEqual(hits, { centre: true, rightEdge: true, leftEdge: true, check: true }, `${width}×${height}, scrolled to ${scrollLeft}`)
      }
      const heads = await app.run(`return [...document.querySelectorAll('.lk-list-row.is-head .lk-list-head-text, .lk-list-row.is-head .is-actions-head')]
        .filter((e) => e.scrollWidth > e.clientWidth + 1).map((e) => e.textContent.trim())`)
      assert.deepEqual(heads, [], `${width}×${height}: no header cut`)
    }
    await shots('list', () => app.run(`document.querySelector('[data-testid="list-scroll"]').scrollLeft = 120`))
    await app.run(`${STORE}.viewMode = 'grid'`)
  })

  it("a menu's drawn sticker icon is as large as its font icons and in line with them", async () => {
    await app.run(`${STORE}.viewMode = 'list'`)
    await app.waitFor(() => app.run(`return !!document.querySelector('.lk-list-body [data-testid="row-actions"]')`), 30000, 'the list rows')
    // A sticker candidate's menu holds the drawn "Add sticker" icon.
    await app.run(`const s = ${STORE}; s.gifs = s.gifs.map((g) => (g.id === arguments[0] ? { ...g, hasTransparency: true } : g))`, ids['small.gif'])
    await app.run(`document.querySelector('.lk-list-body .lk-list-row[data-id="' + arguments[0] + '"] [data-testid="row-actions"]').click()`, ids['small.gif'])
    await app.waitFor(() => app.run(`return !!document.querySelector('[data-testid="row-menu"]')`), 30000, 'the row menu')
    const icons = await app.run(`return [...document.querySelectorAll('[data-testid="row-menu"] .lk-menu-item')].map((item) => {
      const icon = item.querySelector('.icon, .material-icon'); const r = icon.getBoundingClientRect(), row = item.getBoundingClientRect();
      return { sprite: icon.tagName.toLowerCase() === 'svg', width: Math.round(r.width), left: Math.round(r.left - row.left) } })`)
    const font = icons.filter((i) => !i.sprite)
    const sprites = icons.filter((i) => i.sprite)
    assert.equal(sprites.length, 1, 'the sticker entry')
    assert.deepEqual({ width: sprites[0].width, left: sprites[0].left }, { width: font[0].width, left: font[0].left })
    await app.run(`document.querySelector('.lk-menu-backdrop')?.click()`)
    await app.waitFor(() => app.run(`return !document.querySelector('[data-testid="row-menu"]')`), 30000, 'the row menu to close')
    await app.run(`${STORE}.viewMode = 'grid'; ${STORE}.selectedGifId = null`)
    await app.waitFor(() => app.run(`return !!document.querySelector('.lk-card[data-id="' + arguments[0] + '"]')`, ids['loader.gif']), 30000, 'the grid again')
  })

  it('a modal dialog keeps the focus, Escape closes it, and a notice raised under it lies on top', async () => {
    await app.run(`${STORE}.viewMode = 'grid'`)
    await app.run(`document.querySelector('.lk-card[data-id="' + arguments[0] + '"]').scrollIntoView({ block: 'center' })`, ids['loader.gif'])
    await settle(app.driver)
    await app.driver.findElement(By.css(`.lk-card[data-id="${ids['loader.gif']}"]`)).click()
    await openInspector(app)
    await app.waitFor(() => app.run(`return !!document.querySelector('.lk-inspector-delete')`), 30000, 'the inspector')
    await app.driver.findElement(By.css('.lk-inspector-delete')).click()
    await app.waitFor(() => app.run(`return !!document.querySelector('[role="dialog"]')`), 30000, 'the delete question')
    const controls = await app.run(`return document.querySelectorAll('[role="dialog"] button:not([disabled])').length`)
    const inside = []
    for (let i = 0; i < controls * 2 + 2; i++) {
      await app.driver.actions().sendKeys(Key.TAB).perform()
      inside.push(await app.run(`return !!document.activeElement.closest('[role="dialog"]')`))
    }
    assert.ok(inside.every(Boolean), `Tab stays in the dialog (${inside})`)
    const wraps = await app.run(`const list = [...document.querySelectorAll('[role="dialog"] button:not([disabled])')]; list[list.length - 1].focus(); return list.length`)
    assert.ok(wraps > 0)
    await app.driver.actions().sendKeys(Key.TAB).perform()
    assert.equal(await app.run(`const list = [...document.querySelectorAll('[role="dialog"] button:not([disabled])')]; return document.activeElement === list[0]`), true, 'Tab from the last control comes to the first')
    // WebDriver gives a shifted Tab no key name; the page is handed the key a keyboard sends.
    await app.run(`document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key: 'Tab', shiftKey: true, bubbles: true, cancelable: true }))`)
    assert.equal(await app.run(`const list = [...document.querySelectorAll('[role="dialog"] button:not([disabled])')]; return document.activeElement === list[list.length - 1]`), true, 'Shift+Tab from the first comes to the last')

    await app.run(`${NOTICES}.error('Something failed', 'A notice raised under the dialog', 0)`)
    await app.waitFor(() => app.run(`return !!document.querySelector('.lk-notification')`), 30000, 'the notice')
    // Its entrance ends before what lies on top is sampled.
    await settle(app.driver)
    const top = await app.run(`const n = document.querySelector('.lk-notification'); const r = n.getBoundingClientRect();
      return n.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2))`)
    assert.equal(top, true, 'the notice is the topmost element at its centre')
    // The page's native scrollbars do not show through the overlay.
    assert.equal(await app.run(`return getComputedStyle(document.querySelector('.lk-grid-scroll')).scrollbarWidth`), 'none')
    await shots('dialog-notice')
    await closeNotices()
    await app.driver.actions().sendKeys(Key.ESCAPE).perform()
    await app.waitFor(() => app.run(`return !document.querySelector('[role="dialog"]')`), 30000, 'Escape to close the question')
  })

  it("in the settings a notice covers none of their controls; a build without an update address says so plainly", async () => {
    await app.driver.findElement(By.css('[data-testid="menu-button"]')).click()
    await app.waitFor(() => app.run(`return !!document.querySelector('.lk-app-menu [data-menu="settings"]')`), 30000, 'the application menu')
    await app.driver.findElement(By.css('.lk-app-menu [data-menu="settings"]')).click()
    await app.waitFor(() => app.run(`return !!document.querySelector('[data-testid="settings"]')`), 30000, 'the settings')
    await app.driver.findElement(By.css('.lk-settings-nav [data-section="updates"]')).click()
    await app.waitFor(() => app.run(`return !!document.querySelector('[data-testid="check-updates"]')`), 30000, 'the updates section')
    for (const [width, height] of SIZES) {
      await resizeTo(app, width, height)
      await app.driver.findElement(By.css('[data-testid="check-updates"]')).click()
      await app.waitFor(() => app.run(`return !!document.querySelector('.lk-notification')`), 30000, 'the notice')
      await settle(app.driver)
      const seen = await app.run(`const n = document.querySelector('.lk-notification'); const r = n.getBoundingClientRect();
        const controls = [...document.querySelectorAll('[data-testid="settings"] :is(button, input, select, textarea, label, [role="switch"])')]
          .filter((c) => !n.contains(c) && c.getClientRects().length > 0);
        const covered = controls.filter((c) => { const b = c.getBoundingClientRect();
          return !(r.bottom <= b.top || r.top >= b.bottom || r.right <= b.left || r.left >= b.right) });
        return { text: n.textContent.replace(/\\s+/g, ' ').trim(), controls: controls.length > 0,
          covered: covered.map((c) => (c.textContent.trim() || c.getAttribute('aria-label') || c.tagName).slice(0, 40)) }`)
      assert.match(seen.text, /Update Check Failed/)
      assert.match(seen.text, /Updates are not configured for this build/)
      assert.deepEqual({ controls: seen.controls, covered: seen.covered }, { controls: true, covered: [] }, `${width}×${height}`)
      await clearNotices(app)
    }
    await resizeTo(app, 1200, 800)
    await shots('settings-notice', async () => {
      if (await app.run(`return !document.querySelector('.lk-notification')`)) await app.driver.findElement(By.css('[data-testid="check-updates"]')).click()
      await app.waitFor(() => app.run(`return !!document.querySelector('.lk-notification')`), 30000, 'the notice')
    })
    await clearNotices(app)
    await app.driver.findElement(By.css('[data-testid="settings-close"]')).click()
    await app.waitFor(() => app.run(`return !document.querySelector('[data-testid="settings"]')`), 30000, 'the settings to close')
  })

  it('at most three notices show at once', async () => {
    await app.run(`for (let i = 1; i <= 5; i++) ${NOTICES}.info('Notice ' + i, undefined, 0)`)
    await app.waitFor(() => app.run(`return document.querySelectorAll('.lk-notification').length === 3`), 30000, 'three notices')
    await settle(app.driver)
    assert.deepEqual(
      await app.run(`return [...document.querySelectorAll('.lk-notification')].map((n) => n.textContent.match(/Notice \\d/)[0])`),
      ['Notice 5', 'Notice 4', 'Notice 3'],
    )
    await shots('notices')
    await closeNotices()
  })
})
