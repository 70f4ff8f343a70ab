// Every popup of the main window in the real program, opened from openers
// near each corner of the window (the first and the last card, the first tag
// and the last folder of a scrolled sidebar, the list's last row, the
// toolbar's right end) at 1200×800 and 800×600: each lies inside the window,
// each of its entries answers a click where it is drawn, Escape closes it and
// a button that opened it has the focus again. Screenshots of the popups,
// light and dark at both sizes, land in build/release/e2e/ (popups-*.png).
//
//   xvfb-run -a node --test tests/e2e/popups.e2e.mjs   (scripts/e2e does this)
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { mkdirSync, writeFileSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { By, Key, Origin } from 'selenium-webdriver'
import { freshProfile, removeProfile, root, startApp, STORE } from './lib/app.mjs'
import { clearNotices, openInspector, resizeTo, settle } from './lib/waits.mjs'
import { gifBytes } from '../support/gif.mjs'
import { inEachLook, lookName, saveScreenshot, SIZES } from './lib/screenshot.mjs'

const shotsDir = resolve(root, process.env.LOOPKEEP_BUILD ?? 'build/release', 'e2e')
const ENV = { LANGUAGE: 'en_US', LANG: 'en_US.UTF-8', LC_ALL: '' }
// Enough folders and tags that the sidebar scrolls, enough cards that the grid and the list do.
const FOLDERS = 6
const PER_FOLDER = 6
const TAGS = ['cats', 'dogs', 'party', 'wave', 'spin', 'loop', 'happy', 'sleepy']

let profile
let app

const run = (script, ...args) => app.run(script, ...args)
const click = async (css) => (await app.driver.findElement(By.css(css))).click()
const pointerAt = (x, y) => app.driver.actions().move({ origin: Origin.VIEWPORT, x: Math.round(x), y: Math.round(y) })
const rightClickAt = (x, y) => pointerAt(x, y).contextClick().perform()
const rightClickCard = (card) => rightClickAt(card.x, card.y)
/** The box of the first element matching `css` (after `scroll` ran in the page), or null. */
const box = (css) =>
  run(`const el = document.querySelector(arguments[0]); if (!el) return null;
    const r = el.getBoundingClientRect(); return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height }`, css)

/** The popup on screen: its box, the window's size and the entries a click at their centre misses. */
function shownPopup() {
  return run(`const p = [...document.querySelectorAll('.lk-popup')].find((e) => e.getClientRects().length > 0 && e.style.visibility !== 'hidden');
    if (!p) return null;
    const r = p.getBoundingClientRect();
    const items = [...p.querySelectorAll('[role^="menuitem"]')];
    const missed = items.filter((i) => {
      const b = i.getBoundingClientRect();
      const hit = document.elementFromPoint(b.left + b.width / 2, b.top + b.height / 2);
      return !hit || !(hit === i || i.contains(hit) || (hit.contains(i) && p.contains(hit)));
    }).map((i) => i.textContent.trim());
    return { box: [r.left, r.top, r.right, r.bottom].map(Math.round), window: [innerWidth, innerHeight], items: items.length, missed,
      kind: p.firstElementChild.dataset.testid || p.firstElementChild.className }`)
}

const noPopup = () => run(`return ![...document.querySelectorAll('.lk-popup')].some((e) => e.getClientRects().length > 0)`)

async function view(mode) {
  await run(`${STORE}.viewMode = arguments[0]`, mode)
  const rows = mode === 'grid' ? '.lk-card' : '.lk-list-body .lk-list-row'
  await app.waitFor(() => run(`return document.querySelectorAll(arguments[0]).length > 0`, rows), 30000, `the ${mode}`)
}

async function navigate(id) {
  await run(`document.querySelector('[data-entry-id="' + arguments[0] + '"]').click()`, id)
  await settle(app.driver)
}

/** Scrolls the grid to its end and gives the card drawn lowest and furthest right, in view. */
async function lastCardCorner() {
  await run(`const g = document.querySelector('[data-testid="grid-scroll"]'); g.scrollTop = g.scrollHeight`)
  await settle(app.driver)
  return run(`const g = document.querySelector('[data-testid="grid-scroll"]').getBoundingClientRect();
    const cards = [...document.querySelectorAll('.lk-card')].map((c) => ({ c, r: c.getBoundingClientRect() }))
      .filter(({ r }) => r.top < g.bottom - 40 && r.bottom > g.top);
    cards.sort((a, b) => b.r.top - a.r.top || b.r.right - a.r.right);
    const { c, r } = cards[0];
    return { id: c.dataset.id, x: r.right - 12, y: Math.min(r.bottom, g.bottom) - 12 }`)
}

async function firstCardCorner() {
  await run(`document.querySelector('[data-testid="grid-scroll"]').scrollTop = 0`)
  await settle(app.driver)
  return run(`const c = document.querySelector('.lk-card'); const r = c.getBoundingClientRect(); return { id: c.dataset.id, x: r.left + 12, y: r.top + 12 }`)
}

/** Hovers the card and presses its more button. */
async function moreButton(card) {
  await pointerAt(card.x, card.y).perform()
  const sel = `.lk-card[data-id="${card.id}"] [data-action="more"]`
  await app.waitFor(() => run(`return !!document.querySelector(arguments[0])`, sel), 30000, 'the card actions')
  await click(sel)
}

async function editTagsFrom(card) {
  await rightClickAt(card.x, card.y)
  await app.waitFor(() => run(`return !!document.querySelector('[data-testid="item-more-menu"]')`), 30000, 'the card menu')
  await app.driver.findElement(By.xpath('//*[@data-testid="item-more-menu"]//button[contains(., "Edit tags")]')).click()
}

/** Scrolls the sidebar so that `css` sits at its bottom ("end") or top ("start"). */
async function sidebarTo(css, block) {
  await run(`document.querySelector(arguments[0]).scrollIntoView({ block: arguments[1] })`, css, block)
  await settle(app.driver)
}
/** The selector of the first or the last sidebar entry whose id starts with `prefix`. */
async function entry(prefix, last) {
  const id = await run(`const all = [...document.querySelectorAll('[data-entry-id^="' + arguments[0] + '"]')]; return (arguments[1] ? all.at(-1) : all[0]).dataset.entryId`, prefix, last)
  return `[data-entry-id="${id}"]`
}

async function rightClickEntry(prefix, last) {
  const css = await entry(prefix, last)
  await sidebarTo(css, last ? 'end' : 'start')
  const r = await box(css)
  await rightClickAt(r.left + r.width / 2, last ? r.bottom - 4 : r.top + 4)
}

async function pickerOf(prefix, last) {
  const css = await entry(prefix, last)
  await sidebarTo(css, last ? 'end' : 'start')
  await click(`${css} .lk-sidebar-emoji`)
}

/**
 * The popups, each with the view it opens in, how it is opened, and the
 * button that opened it (the focus comes back to it on Escape).
 */
const POPUPS = [
  { name: 'card menu at the first card', view: 'grid', open: async () => rightClickCard(await firstCardCorner()) },
  { name: 'card menu at the last card', view: 'grid', open: async () => rightClickCard(await lastCardCorner()) },
  { name: "first card's more button", view: 'grid', open: async () => moreButton(await firstCardCorner()) },
  { name: "last card's more button", view: 'grid', open: async () => moreButton(await lastCardCorner()) },
  { name: 'tag menu from the first card', view: 'grid', open: async () => editTagsFrom(await firstCardCorner()) },
  { name: 'tag menu from the last card', view: 'grid', open: async () => editTagsFrom(await lastCardCorner()) },
  {
    name: 'bulk tag menu',
    view: 'grid',
    open: async () => {
      await bulkSelect('grid')
      await click('[data-bulk="bulk-tags"]')
    },
    after: () => endBulk('grid'),
  },
  { name: 'grid sort menu', view: 'grid', opener: '[data-testid="grid-sort"]' },
  { name: 'application menu', view: 'grid', opener: '[data-testid="menu-button"]' },
  // A narrow window has no file-type menu.
  { name: 'file-type menu', view: 'grid', opener: '[data-testid="file-type-button"]', minWidth: 901 },
  { name: 'tag sort menu', view: 'grid', opener: '[data-testid="tag-sort-button"]', prepare: () => sidebarTo('[data-testid="tag-sort-button"]', 'center') },
  { name: 'first tag menu', view: 'grid', open: () => rightClickEntry('tag:', false) },
  { name: 'last folder menu', view: 'grid', open: () => rightClickEntry('folder:', true) },
  { name: 'emoji picker of the first tag', view: 'grid', open: () => pickerOf('tag:', false) },
  { name: 'emoji picker of the last tag', view: 'grid', open: () => pickerOf('tag:', true) },
  {
    name: "emoji picker of an inspector's tag",
    view: 'grid',
    open: async () => {
      const card = await firstCardCorner()
      await click(`.lk-card[data-id="${card.id}"]`)
      // A click selects the card and leaves the inspector as it was: open it as a user does.
      await openInspector(app)
      await app.waitFor(() => run(`return !!document.querySelector('.lk-inspector .lk-tag-emoji')`), 30000, 'the inspector tags')
      // In a short window the inspector's actions hold to its lower edge, over the tags until the panel scrolls.
      await run(`document.querySelector('.lk-inspector .lk-tag-emoji').scrollIntoView({ block: 'center' })`)
      await settle(app.driver)
      const r = await box('.lk-inspector .lk-tag-emoji')
      await rightClickAt(r.left + r.width / 2, r.top + r.height / 2)
    },
    // The popups after it are measured with the inspector as the window began, collapsed.
    after: async () => {
      await click('[data-testid="grid-toggle-inspector"]')
      await app.waitFor(() => run(`return !!document.querySelector('.inspector-panel.is-collapsed')`), 30000, 'the inspector collapsed')
      await settle(app.driver)
    },
  },
  { name: 'column menu from its button', view: 'list', opener: '[data-testid="list-columns"]' },
  {
    name: 'column menu at the right end of the header',
    view: 'list',
    open: async () => {
      const r = await box('[data-testid="list-head"]')
      const scroll = await box('[data-testid="list-scroll"]')
      await rightClickAt(Math.min(r.right, scroll.right) - 90, r.top + r.height / 2)
    },
  },
  {
    name: 'row menu of the first row',
    view: 'list',
    open: async () => {
      await run(`document.querySelector('[data-testid="list-scroll"]').scrollTop = 0`)
      await settle(app.driver)
      await click('.lk-list-body .lk-list-row [data-testid="row-actions"]')
    },
  },
  {
    name: 'row menu of the last row',
    view: 'list',
    open: async () => {
      await run(`const s = document.querySelector('[data-testid="list-scroll"]'); s.scrollTop = s.scrollHeight`)
      await settle(app.driver)
      const id = await run(`const s = document.querySelector('[data-testid="list-scroll"]').getBoundingClientRect();
        const rows = [...document.querySelectorAll('.lk-list-body .lk-list-row')].filter((r) => r.getBoundingClientRect().bottom <= s.bottom);
        rows.sort((a, b) => b.getBoundingClientRect().top - a.getBoundingClientRect().top); return rows[0].dataset.id`)
      await click(`.lk-list-row[data-id="${id}"] [data-testid="row-actions"]`)
    },
  },
  { name: 'duplicate rules', view: 'duplicates', opener: '[data-testid="duplicates-rules-button"]' },
  { name: 'duplicate sort', view: 'duplicates', opener: '[data-testid="duplicates-sort-button"]' },
]

async function show(popup) {
  if (popup.view === 'duplicates') {
    if (!(await run(`return !!document.querySelector('[data-testid="duplicates-area"]')`))) await navigate('duplicates')
    await app.waitFor(() => run(`return !!document.querySelector('[data-testid="duplicates-rules-button"]')`), 30000, 'the duplicates view')
    return
  }
  if (await run(`return !!document.querySelector('[data-testid="duplicates-area"]')`)) await navigate('all')
  await view(popup.view)
}

async function open(popup) {
  await show(popup)
  await popup.prepare?.()
  if (popup.open) await popup.open()
  else await click(popup.opener)
  return app.waitFor(shownPopup, 30000, `the ${popup.name}`)
}

async function close(popup) {
  await app.driver.actions().sendKeys(Key.ESCAPE).perform()
  await app.waitFor(noPopup, 30000, `the ${popup.name} to close`)
  await popup.after?.()
}

/** Selection mode in the grid or the list, with its first two items selected. */
async function bulkSelect(mode) {
  if (await run(`return !!document.querySelector('[data-testid="duplicates-area"]')`)) await navigate('all')
  await view(mode)
  const scroller = mode === 'grid' ? '[data-testid="grid-scroll"]' : '[data-testid="list-scroll"]'
  await run(`document.querySelector(arguments[0]).scrollTop = 0`, scroller)
  await settle(app.driver)
  await click(mode === 'grid' ? '[data-testid="grid-bulk-toggle"]' : '[data-testid="list-selection-toggle"]')
  const rows = mode === 'grid' ? '.lk-card' : '.lk-list-body .lk-list-row'
  const ids = await run(`return [...document.querySelectorAll(arguments[0])].slice(0, 2).map((r) => r.dataset.id)`, rows)
  for (const id of ids) await click(`${rows}[data-id="${id}"]`)
  await app.waitFor(() => run(`return document.querySelector('.lk-bulk-count')?.textContent.trim() === '2 selected'`), 30000, `two selected in the ${mode}`)
}

async function endBulk(mode) {
  await click(mode === 'grid' ? '[data-testid="grid-bulk-toggle"]' : '[data-testid="list-selection-toggle"]')
  await app.waitFor(() => run(`return !document.querySelector('.lk-bulk-bar')`), 30000, 'selection mode to end')
}

before(async () => {
  profile = freshProfile()
  const answer = join(profile.dir, 'dialog-answer.json')
  app = await startApp({ profile, env: { ...ENV, LOOPKEEP_TEST_DIALOG_ANSWER_FILE: answer } })
  await app.driver.manage().window().setRect({ width: 1200, height: 800 })
  await app.window('main')
  await app.waitFor(() => run(`try { return ${STORE}.libraryStatus === 'ready' } catch { return false }`), 30000, 'library ready')
  await run("localStorage.setItem('loop-keep-guided-tour-dismissed', 'true'); document.querySelector('[data-testid=\"tour-close\"]')?.click()")
  for (let f = 1; f <= FOLDERS; f++) {
    const dir = join(profile.dir, `Folder ${f}`)
    mkdirSync(dir, { recursive: true })
    for (let i = 0; i < PER_FOLDER; i++) writeFileSync(join(dir, `clip-${f}-${i}.gif`), gifBytes({ width: 64, height: 48, frames: 2, seed: f * 31 + i * 7 }))
    writeFileSync(answer, JSON.stringify(dir))
    await click('[data-testid="add-folder"]')
    await app.waitFor(() => run(`return ${STORE}.gifs.length === ${f * PER_FOLDER} && ${STORE}.gifs.every((g) => g.indexed) && !${STORE}.isIndexing`), 60000, `folder ${f} indexed`)
  }
  // Every item tagged: any card's inspector has a tag's emoji to open the picker from.
  const ids = await run(`return ${STORE}.gifs.map((g) => g.id)`)
  for (const [i, id] of ids.entries()) await run(`return ${STORE}.updateGifTags(arguments[0], arguments[1])`, id, [TAGS[i % TAGS.length], TAGS[(i + 3) % TAGS.length]])
  await clearNotices(app)
})

after(async () => {
  await app?.stop()
  if (profile) removeProfile(profile)
})

describe('popups', { concurrency: false }, () => {
  for (const [width, height] of SIZES) {
    it(`at ${width}×${height} every popup lies inside the window with its entries in reach; Escape closes it and gives the focus back`, async () => {
      await resizeTo(app, width, height)
      const failures = []
      for (const popup of POPUPS) {
        if (popup.minWidth && width < popup.minWidth) continue
        const shown = await open(popup)
        const [left, top, right, bottom] = shown.box
        const inside = left >= 0 && top >= 0 && right <= width && bottom <= height
        if (!inside || shown.missed.length > 0) failures.push({ popup: popup.name, ...shown })
        await close(popup)
        if (popup.opener) {
          const back = await run(`return document.activeElement === document.querySelector(arguments[0])`, popup.opener)
          if (!back) failures.push({ popup: popup.name, focus: await run(`return document.activeElement?.outerHTML.slice(0, 120)`) })
        }
      }
      assert.deepEqual(failures, [])
    })
  }

  it('the bulk bar is one for the grid and the list: the same actions, and the last row scrolls clear of it', async () => {
    for (const [width, height] of SIZES) {
      await resizeTo(app, width, height)
      for (const mode of ['grid', 'list']) {
        await bulkSelect(mode)
        const bar = mode === 'grid' ? '[data-testid="bulk-bar"]' : '[data-testid="list-bulk-bar"]'
        const seen = await run(`const bar = document.querySelector(arguments[0]); return { count: bar.querySelector('.lk-bulk-count').textContent.trim(),
          actions: [...bar.querySelectorAll('[data-bulk]')].map((b) => b.dataset.bulk) }`, bar)
        assert.deepEqual(seen, {
          count: '2 selected',
          actions: ['bulk-copy', 'bulk-favorite', 'bulk-unfavorite', 'bulk-hide', 'bulk-show', 'bulk-add-stickers', 'bulk-remove-stickers', 'bulk-tags', 'bulk-delete', mode === 'grid' ? 'clear' : 'done'],
        }, `${mode} at ${width}×${height}`)
        const scroller = mode === 'grid' ? '[data-testid="grid-scroll"]' : '[data-testid="list-scroll"]'
        const rows = mode === 'grid' ? '.lk-card' : '.lk-list-body .lk-list-row'
        await run(`const s = document.querySelector(arguments[0]); s.scrollTop = s.scrollHeight`, scroller)
        await settle(app.driver)
        const clear = await run(`const bar = document.querySelector(arguments[0]).getBoundingClientRect();
          const last = Math.max(...[...document.querySelectorAll(arguments[1])].map((r) => r.getBoundingClientRect().bottom));
          return last <= bar.top`, bar, rows)
        assert.equal(clear, true, `${mode} at ${width}×${height}: the last row above the bar`)
        await endBulk(mode)
      }
    }
  })

  it('screenshots of the popups, light and dark, at both sizes', async () => {
    mkdirSync(shotsDir, { recursive: true })
    const shown = ['last folder menu', 'card menu at the last card', 'tag menu from the last card', 'application menu', 'emoji picker of the last tag', 'column menu from its button', 'row menu of the last row', 'duplicate rules', 'duplicate sort', 'grid sort menu', 'tag sort menu', 'file-type menu']
    await inEachLook(app, async (look) => {
      for (const name of shown) {
        const popup = POPUPS.find((p) => p.name === name)
        if (popup.minWidth && look.width < popup.minWidth) continue
        await open(popup)
        await settle(app.driver)
        await saveScreenshot(app.driver, shotsDir, `popups-${name.replace(/[^a-z]+/gi, '-').toLowerCase()}-${lookName(look)}.png`)
        await close(popup)
      }
      for (const kind of ['grid', 'list']) {
        await bulkSelect(kind)
        await settle(app.driver)
        await saveScreenshot(app.driver, shotsDir, `popups-${kind}-bulk-bar-${lookName(look)}.png`)
        await endBulk(kind)
      }
    })
  })
})
