// The main window's screens at the sizes a user meets them, in the real
// program on real files: thumbnails show the whole picture and keep small
// ones sharp in the grid and the list (sampled from screenshots), the grid
// header keeps its words in two lines, a view's title follows its query, the
// list's row actions stay in reach, the inspector's actions fit the window
// and its tag field never lies under them, dark menus stand apart from the
// cards, a validated GIPHY key reads as done, a modal dialog keeps the
// focus, a notice raised under a modal lies on top, and a build without an
// update address says so in the settings (English and German). Screenshots, light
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
import { addFolderAsUser, chooseLanguage, clearNotices, openInspector, readyWithoutTour, resizeTo, settle } from './lib/waits.mjs'
import { startFakeGiphy } from './lib/fake-giphy.mjs'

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
  { name: 'pixel.gif', width: 10, height: 10, edge: 3 },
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
let giphy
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

/** The number of lines the items' vertical centres fall on (a few pixels apart count as one). */
function lineCount(centres) {
  const sorted = [...centres].sort((a, b) => a - b)
  return sorted.filter((y, i) => i === 0 || y - sorted[i - 1] > 6).length
}

async function openSettingsSection(id) {
  if (await app.run(`return !document.querySelector('[data-testid="settings"]')`)) {
    await app.driver.findElement(By.css('[data-testid="menu-button"]')).click()
    await app.waitFor(() => app.run(`return !!document.querySelector('.lk-app-menu [data-menu="settings"]')`), 30000, 'the application menu')
    await app.driver.findElement(By.css('.lk-app-menu [data-menu="settings"]')).click()
    await app.waitFor(() => app.run(`return !!document.querySelector('[data-testid="settings"]')`), 30000, 'the settings')
  }
  await app.driver.findElement(By.css(`.lk-settings-nav [data-section="${id}"]`)).click()
  await app.waitFor(() => app.run(`return document.querySelector('.lk-settings-scroll')?.dataset.section === arguments[0]`, id), 30000, `the ${id} section`)
}

async function closeSettings() {
  await app.driver.findElement(By.css('[data-testid="settings-close"]')).click()
  await app.waitFor(() => app.run(`return !document.querySelector('[data-testid="settings"]')`), 30000, 'the settings to close')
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
  giphy = await startFakeGiphy()
  app = await startApp({ profile, env: { ...ENV, LOOPKEEP_TEST_DIALOG_ANSWER_FILE: answer, LOOPKEEP_GIPHY_API_BASE: giphy.base } })
  await app.driver.manage().window().setRect({ width: 1200, height: 800 })
  await app.window('main')
  await readyWithoutTour(app)
  await addFolderAsUser(app, answer, gifs, PICTURES.length)
  Object.assign(ids, await app.run(`return Object.fromEntries(${STORE}.gifs.map((g) => [g.fileName, g.id]))`))
  await closeNotices()
})

after(async () => {
  await app?.stop()
  await giphy?.close()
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

  it('the grid header keeps its words in at most two lines, the inspector open, in select mode or not', async () => {
    await app.driver.findElement(By.css(`.lk-card[data-id="${ids['square.gif']}"]`)).click()
    await openInspector(app)
    const look = () => app.run(`const h = document.querySelector('.lk-grid .lk-view-header'); const hb = h.getBoundingClientRect();
      const shown = (el) => el.getClientRects().length > 0;
      const parts = [h.querySelector('.left'), ...h.querySelectorAll('.lk-grid-sizes, .right button:not(.lk-grid-size)')].filter(shown);
      const words = (id) => { const b = h.querySelector('[data-testid="' + id + '"]'); const l = b?.querySelector('.lk-btn-label');
        return b ? (l && shown(l) ? l.textContent.trim() : 'tooltip: ' + b.title) : null };
      const title = h.querySelector('.lk-view-title');
      return { centres: parts.map((e) => { const r = e.getBoundingClientRect(); return r.top + r.height / 2 }),
        inside: parts.every((e) => { const r = e.getBoundingClientRect(); return r.left >= hb.left - 1 && r.right <= hb.right + 1 }),
        titleCut: title.scrollWidth > title.clientWidth + 1, count: h.querySelector('[data-testid="library-count"]').textContent.trim(),
        sort: words('grid-sort'), selectAll: words('grid-select-all'), toggle: words('grid-bulk-toggle') }`)
    const n = String(PICTURES.length)
    for (const selecting of [false, true]) {
      if (selecting) {
        await app.driver.findElement(By.css('[data-testid="grid-bulk-toggle"]')).click()
        await app.waitFor(() => app.run(`return !!document.querySelector('[data-testid="grid-select-all"]')`), 30000, 'select mode')
      }
      for (const [width, height] of SIZES) {
        await resizeTo(app, width, height)
        const { centres, ...rest } = await look()
        assert.ok(lineCount(centres) <= 2, `${width}×${height}, select mode ${selecting}: ${lineCount(centres)} lines`)
        // Sort and Select/Done keep their words; select-all keeps them or, beside the title, is the checkbox named by its tooltip.
        assert.deepEqual(rest, {
          inside: true,
          titleCut: false,
          count: n,
          sort: 'Recent',
          selectAll: selecting ? (width === 800 ? 'tooltip: Select all' : 'Select all') : null,
          toggle: selecting ? 'Done' : 'Select',
        }, `${width}×${height}, select mode ${selecting}`)
      }
    }
    await shots('grid-select')
    await app.driver.findElement(By.css('[data-testid="grid-bulk-toggle"]')).click()
    await app.waitFor(() => app.run(`return !document.querySelector('[data-testid="grid-select-all"]')`), 30000, 'select mode to end')
  })

  it("a view's title and the sidebar follow the query: a folder's search typed over shows All GIFs", async () => {
    const view = () => app.run(`return { title: document.querySelector('[data-testid="view-title"]').textContent.trim(),
      active: [...document.querySelectorAll('.lk-sidebar-entry.active')].map((e) => e.dataset.entryId), count: ${STORE}.filteredGifs.length }`)
    const typeInSearch = async (text) => {
      const field = await app.driver.findElement(By.css('[data-testid="search-input"]'))
      await field.clear()
      if (text) await field.sendKeys(text)
      // Clearing a field by WebDriver raises no input: the page is told as typing would tell it.
      else await app.run(`document.querySelector('[data-testid="search-input"]').dispatchEvent(new Event('input', { bubbles: true }))`)
    }
    await app.driver.findElement(By.css('.lk-sidebar-entry[data-entry-id^="folder:"]')).click()
    const folderId = await app.run(`return document.querySelector('.lk-sidebar-entry[data-entry-id^="folder:"]').dataset.entryId`)
    await app.waitFor(async () => (await view()).title === 'Pictures', 30000, 'the folder view')
    assert.deepEqual(await view(), { title: 'Pictures', active: [folderId], count: PICTURES.length })
    await typeInSearch('')
    await app.waitFor(async () => (await view()).title === 'All GIFs', 30000, 'All GIFs once the search is cleared')
    assert.deepEqual(await view(), { title: 'All GIFs', active: ['all'], count: PICTURES.length })
    await app.driver.findElement(By.css(`.lk-sidebar-entry[data-entry-id="${folderId}"]`)).click()
    await app.waitFor(async () => (await view()).title === 'Pictures', 30000, 'the folder view again')
    await typeInSearch('tall')
    await app.waitFor(async () => (await view()).count === 1, 30000, 'the search')
    assert.deepEqual(await view(), { title: 'All GIFs', active: ['all'], count: 1 })
    await typeInSearch('')
    await app.waitFor(async () => (await view()).count === PICTURES.length, 30000, 'everything again')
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

  it("with twelve tags the inspector's tag field never lies under its action row", async () => {
    const tags = Array.from({ length: 12 }, (_, i) => `tag${i + 1}`)
    await app.run(`return ${STORE}.updateGifTags(arguments[0], arguments[1])`, ids['square.gif'], tags)
    await closeNotices()
    await app.driver.findElement(By.css(`.lk-card[data-id="${ids['square.gif']}"]`)).click()
    await openInspector(app)
    await app.waitFor(() => app.run(`return document.querySelectorAll('.lk-inspector .lk-tag-chip').length === 10`), 30000, 'the tags')
    for (const [width, height] of SIZES) {
      await resizeTo(app, width, height)
      const seen = await app.run(`const body = document.querySelector('.lk-inspector-body'); body.scrollTop = body.scrollHeight;
        const field = document.querySelector('.lk-inspector .lk-tag-input');
        const f = field.getBoundingClientRect(), a = document.querySelector('.lk-inspector-actions').getBoundingClientRect(), b = body.getBoundingClientRect();
        return { apart: b.bottom <= a.top + 1, fieldAbove: f.bottom <= a.top, reached: document.elementFromPoint(f.left + f.width / 2, f.bottom - 3) === field }`)
      assert.deepEqual(seen, { apart: true, fieldAbove: true, reached: true }, `${width}×${height}`)
      await app.run(`document.querySelector('.lk-inspector-body').scrollTop = 0`)
    }
    await shots('inspector-tags')
    await app.run(`return ${STORE}.updateGifTags(arguments[0], ['cats'])`, ids['square.gif'])
    await closeNotices()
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

  it('the list draws a small preview as the grid does: enlarged by a whole factor, pixel by pixel', async () => {
    await app.run(`${STORE}.selectedGifId = null; ${STORE}.viewMode = 'list'`)
    const img = `.lk-list-body .lk-list-row[data-id="${ids['pixel.gif']}"] .lk-list-preview img`
    await app.waitFor(() => app.run(`const i = document.querySelector(arguments[0]); return !!i && i.complete && i.naturalWidth > 0`, img), 30000, 'the preview')
    await app.run(`document.querySelector('[data-testid="list-scroll"]').scrollLeft = 0; document.querySelector(arguments[0]).scrollIntoView({ block: 'center', inline: 'nearest' })`, img)
    await settle(app.driver)
    const box = await app.run(`const i = document.querySelector(arguments[0]); const r = i.getBoundingClientRect();
      return { left: r.left, top: r.top, width: r.width, height: r.height, dpr: devicePixelRatio, rendering: getComputedStyle(i).imageRendering }`, img)
    // 10×10 in the 52×38 cell: three times, 30×30.
    assert.deepEqual([box.width, box.height, box.rendering], [30, 30, 'pixelated'])
    const png = decodePng(await screenshot(app.driver))
    const at = (x, y) => png.pixel(x * box.dpr, y * box.dpr)
    const middle = box.top + box.height / 2
    const step = box.left + 3 * 3
    assert.ok(isBlue(at(box.left + 1, middle)), 'the left edge shows')
    assert.ok(isBlue(at(step - 1, middle)), 'blue up to the step')
    assert.ok(isRed(at(step + 1, middle)), 'red right after it')
    assert.ok(isRed(at(box.left + 15, middle)), 'the middle shows')
    await shots('list-preview', () => app.run(`document.querySelector(arguments[0])?.scrollIntoView({ block: 'center', inline: 'nearest' })`, img))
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

  it("in the settings a notice covers none of their controls; a build without an update address says so in the updates section, with no notice", async () => {
    // A build without an update address: the catalog's words in the section itself, not a failure.
    await openSettingsSection('updates')
    await app.driver.findElement(By.css('[data-testid="check-updates"]')).click()
    await app.waitFor(() => app.run(`return !!document.querySelector('[data-testid="update-status"]')`), 30000, 'the update status')
    assert.equal(
      await app.run(`return document.querySelector('[data-testid="update-status"]').textContent.trim()`),
      'Updates are not configured for this build: it has no update service to check.',
    )
    assert.equal(await app.run(`return document.querySelectorAll('.lk-notification').length`), 0, 'no notice for a check that cannot be made')
    // A settings notice: an export to a place that cannot be written (a file stands where its folder should).
    const answer = join(profile.dir, 'dialog-answer.json')
    writeFileSync(answer, JSON.stringify(join(profile.dir, 'Pictures', PICTURES[0].name, 'library.json')))
    await openSettingsSection('general')
    const raise = async () => {
      await app.run(`document.querySelector('[data-testid="export-button"]').scrollIntoView({ block: 'center' })`)
      await app.driver.findElement(By.css('[data-testid="export-button"]')).click()
      await app.waitFor(() => app.run(`return !!document.querySelector('.lk-notification')`), 30000, 'the notice')
    }
    for (const [width, height] of SIZES) {
      await resizeTo(app, width, height)
      await raise()
      await settle(app.driver)
      const seen = await app.run(`const n = document.querySelector('.lk-notification'); const r = n.getBoundingClientRect();
        // What is scrolled out of the settings' content is not on show, so it cannot be covered.
        const scroller = document.querySelector('.lk-settings-scroll').getBoundingClientRect();
        const onShow = (c) => { const b = c.getBoundingClientRect(); const y = b.top + b.height / 2;
          return !c.closest('.lk-settings-scroll') || (y >= scroller.top && y < scroller.bottom) };
        const controls = [...document.querySelectorAll('[data-testid="settings"] :is(button, input, select, textarea, label, [role="switch"])')]
          .filter((c) => !n.contains(c) && c.getClientRects().length > 0 && onShow(c));
        const covered = controls.filter((c) => { const b = c.getBoundingClientRect();
          return !(r.bottom <= b.top || r.top >= b.bottom || r.right <= b.left || r.left >= b.right) });
        return { title: n.querySelector('.lk-notification-title').textContent.trim(), controls: controls.length > 0,
          covered: covered.map((c) => (c.textContent.trim() || c.getAttribute('aria-label') || c.tagName).slice(0, 40)) }`)
      assert.equal(seen.title, 'Export Failed')
      assert.deepEqual({ controls: seen.controls, covered: seen.covered }, { controls: true, covered: [] }, `${width}×${height}`)
      await clearNotices(app)
    }
    await resizeTo(app, 1200, 800)
    await shots('settings-notice', async () => {
      if (await app.run(`return !document.querySelector('.lk-notification')`)) await raise()
    })
    await clearNotices(app)
    await openSettingsSection('updates')
    await shots('settings-updates-not-configured')
    // In German too: the section's words follow the language chosen.
    await chooseLanguage(app, 'de')
    assert.equal(
      await app.run(`return document.querySelector('[data-testid="update-status"]').textContent.trim()`),
      'Für diesen Build sind keine Updates eingerichtet: Er hat keinen Update-Dienst, den er fragen kann.',
    )
    await shots('settings-updates-not-configured-de')
    await chooseLanguage(app, '')
    await closeSettings()
  })

  it('in dark mode a menu stands apart from the cards it opens over', async () => {
    const menuOpen = () => app.run(`return !!document.querySelector('[data-testid="grid-sort-menu"]')`)
    const openMenu = async () => {
      if (await menuOpen()) return
      await app.driver.findElement(By.css('[data-testid="grid-sort"]')).click()
      await app.waitFor(menuOpen, 30000, 'the sort menu')
    }
    await app.run("document.documentElement.classList.add('dark')")
    await openMenu()
    const look = await app.run(`const m = getComputedStyle(document.querySelector('[data-testid="grid-sort-menu"]')), c = getComputedStyle(document.querySelector('.lk-card'));
      return { surface: m.backgroundColor !== c.backgroundColor, border: m.borderTopColor !== c.borderTopColor }`)
    assert.deepEqual(look, { surface: true, border: true })
    await shots('sort-menu', openMenu)
    await app.driver.actions().sendKeys(Key.ESCAPE).perform()
    await app.waitFor(async () => !(await menuOpen()), 30000, 'the menu to close')
  })

  it('a validated GIPHY key reads as done, in the success text colour, not as a disabled button', async () => {
    await openSettingsSection('giphy')
    const field = await app.driver.findElement(By.css('[data-testid="giphy-key"]'))
    await field.clear()
    await field.sendKeys('e2e-test-key')
    await app.driver.findElement(By.css('[data-testid="giphy-validate"]')).click()
    await app.waitFor(() => app.run(`return document.querySelector('[data-testid="giphy-validate"]').textContent.trim() === 'Valid.'`), 30000, 'the key validated')
    // Its colours ease into place.
    await settle(app.driver)
    const look = await app.run(`const b = document.querySelector('[data-testid="giphy-validate"]'), s = getComputedStyle(b);
      const probe = document.createElement('span'); probe.style.color = 'var(--color-success-text)'; document.body.appendChild(probe);
      const success = getComputedStyle(probe).color; probe.remove();
      return { disabled: b.disabled, opacity: s.opacity, colour: s.color === success ? 'success' : s.color + ' / ' + success, mark: getComputedStyle(b, '::before').content }`)
    assert.deepEqual(look, { disabled: true, opacity: '1', colour: 'success', mark: '"✓"' })
    await shots('settings-giphy-valid')
    await closeSettings()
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
