// The keyboard in the real program: the settings overlay and the help
// window's image preview are modal (the focus goes in when they open, Tab
// and Shift+Tab stay inside, the page behind is inert and does not take
// Enter, the focus comes back on close); every menu opened by a button
// takes the arrows, Home and End at once and Tab leaves it; the emoji
// picker opens with its search field focused; every control reached by Tab
// shows a ring as strong as a button's; with the keys alone Shift+F10 opens
// the context menus (a folder and a tag removed, a tag's emoji changed),
// the arrows walk the grid, and the item the keys reached in a menu stands
// out from the others. Screenshots of the focused controls, menu items and
// the grid's focused card and of the overlay, light and dark at 1200×800 and
// 800×600 (the menu and card in German too), land in build/release/e2e/
// (keyboard-*.png).
//
//   xvfb-run -a node --test tests/e2e/keyboard.e2e.mjs   (scripts/e2e does this)
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { mkdirSync, writeFileSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { By, Key } from 'selenium-webdriver'
import { freshProfile, removeProfile, root, startApp, STORE } from './lib/app.mjs'
import { clearNotices, resizeTo, settle } from './lib/waits.mjs'
import { focusRingInPicture, inEachLook, MODES, saveScreenshot } from './lib/screenshot.mjs'
import { gifBytes } from '../support/gif.mjs'

const shotsDir = resolve(root, process.env.LOOPKEEP_BUILD ?? 'build/release', 'e2e')
const ENV = { LANGUAGE: 'en_US', LANG: 'en_US.UTF-8', LC_ALL: '' }
const PANEL = '.settings-overlay-panel'

let profile
let app
let answer

const run = (script, ...args) => app.run(script, ...args)
const press = (...keys) => app.driver.actions().sendKeys(...keys).perform()
const shiftTab = () => app.driver.actions().keyDown(Key.SHIFT).sendKeys(Key.TAB).keyUp(Key.SHIFT).perform()
const shiftF10 = () => app.driver.actions().keyDown(Key.SHIFT).sendKeys(Key.F10).keyUp(Key.SHIFT).perform()
const ctrl = (key) => app.driver.actions().keyDown(Key.CONTROL).sendKeys(key).keyUp(Key.CONTROL).perform()
const click = async (css) => (await app.driver.findElement(By.css(css))).click()
const exists = (css) => run(`return !!document.querySelector(arguments[0])`, css)

/** A short name of the focused element, for a failure's message. */
const FOCUSED = `const a = document.activeElement;
  const name = a ? a.tagName.toLowerCase() + (a.dataset.testid ? '[' + a.dataset.testid + ']' : '') + '.' + [...a.classList].join('.') : 'none';`

/** Presses Tab (or Shift+Tab) `count` times and gives the stops that left `inside`. */
async function stopsOutside(inside, count, back = false) {
  const outside = []
  for (let i = 0; i < count; i++) {
    await (back ? shiftTab() : press(Key.TAB))
    const out = await run(`${FOCUSED} return document.querySelector(arguments[0])?.contains(a) ? null : name`, inside)
    if (out) outside.push(`${back ? 'Shift+Tab' : 'Tab'} ${i + 1}: ${out}`)
  }
  return outside
}

const popupShown = () =>
  run(`return [...document.querySelectorAll('.lk-popup')].some((p) => p.getClientRects().length > 0 && p.style.visibility !== 'hidden')`)

async function view(mode) {
  await run(`${STORE}.viewMode = arguments[0]`, mode)
  const rows = mode === 'grid' ? '.lk-card' : '.lk-list-body .lk-list-row'
  await app.waitFor(() => run(`return document.querySelectorAll(arguments[0]).length > 0`, rows), 30000, `the ${mode}`)
  await settle(app.driver)
}

async function openSettingsByKey() {
  await ctrl(',')
  await app.waitFor(() => exists(PANEL), 30000, 'the settings overlay')
  await settle(app.driver)
}

async function closeSettings() {
  await click('[data-testid="settings-close"]')
  await app.waitFor(async () => !(await exists(PANEL)), 30000, 'the settings overlay to close')
  await settle(app.driver)
}

/** The colour mode chosen as a user does, in the settings: each opening of the settings applies the stored one again. */
async function colourMode(mode) {
  await openSettingsByKey()
  await click(`[data-theme-mode="${mode}"]`)
  await app.waitFor(() => run(`return document.documentElement.classList.contains('dark') === arguments[0]`, mode === 'dark'), 30000, `the ${mode} mode`)
  await closeSettings()
}

/** Presses Tab until the focus is on an element matching `css` (as a user tabbing there); fails after `limit` stops. */
async function tabTo(css, limit = 120) {
  for (let i = 0; i < limit; i++) {
    if (await run(`return document.activeElement?.matches(arguments[0]) ?? false`, css)) return
    await press(Key.TAB)
  }
  assert.fail(`Tab never reached ${css}`)
}

const focusedIs = (css) => run(`return document.activeElement?.matches(arguments[0]) ?? false`, css)

/**
 * The backgrounds of the shown menu's items: the focused one's, and those of
 * the others that are not the checked choice; and whether the focused one
 * shows the focus ring (:focus-visible).
 */
const MENU_LOOK = `const p = [...document.querySelectorAll('.lk-popup')].find((e) => e.getClientRects().length > 0);
  const items = p ? [...p.querySelectorAll('[role^="menuitem"]')] : [];
  const a = document.activeElement;
  const bg = (e) => getComputedStyle(e).backgroundColor;
  return {
    focused: items.includes(a) ? bg(a) : null,
    ring: items.includes(a) && a.matches(':focus-visible'),
    others: items.filter((i) => i !== a && !i.classList.contains('active')).map(bg),
  }`

/** Opens a menu with the keys (`open`), steps one item down, and checks that the item the keys reached looks apart from the others. */
async function focusedItemStandsOut(name, open) {
  await open()
  await app.waitFor(popupShown, 30000, `the ${name}`)
  await press(Key.ARROW_DOWN)
  await settle(app.driver)
  const look = await run(MENU_LOOK)
  assert.ok(look.focused !== null && look.ring, `${name}: an item has the focus and its ring (${JSON.stringify(look)})`)
  assert.ok(look.others.length > 0 && look.others.every((bg) => bg !== look.focused), `${name}: the focused item's background differs from the others' (${JSON.stringify(look)})`)
}

before(async () => {
  profile = freshProfile()
  answer = join(profile.dir, 'dialog-answer.json')
  app = await startApp({ profile, env: { ...ENV, LOOPKEEP_TEST_DIALOG_ANSWER_FILE: answer } })
  await app.driver.manage().window().setRect({ width: 1200, height: 800 })
  await app.window('main')
  await app.waitFor(() => run(`try { return ${STORE}.libraryStatus === 'ready' } catch { return false }`), 30000, 'library ready')
  await run("localStorage.setItem('loop-keep-guided-tour-dismissed', 'true'); document.querySelector('[data-testid=\"tour-close\"]')?.click()")
  const dir = join(profile.dir, 'Clips')
  mkdirSync(dir, { recursive: true })
  for (let i = 0; i < 8; i++) writeFileSync(join(dir, `clip-${i}.gif`), gifBytes({ width: 64, height: 48, frames: 2, seed: i * 11 + 3 }))
  writeFileSync(answer, JSON.stringify(dir))
  await click('[data-testid="add-folder"]')
  await app.waitFor(() => run(`return ${STORE}.gifs.length === 8 && ${STORE}.gifs.every((g) => g.indexed) && !${STORE}.isIndexing`), 60000, 'the folder indexed')
  const ids = await run(`return ${STORE}.gifs.map((g) => g.id)`)
  for (const [i, id] of ids.entries()) await run(`return ${STORE}.updateGifTags(arguments[0], arguments[1])`, id, i % 2 ? ['cats'] : ['dogs'])
  await clearNotices(app)
})

after(async () => {
  await app?.stop()
  if (profile) removeProfile(profile)
})

describe('keyboard', { concurrency: false }, () => {
  it('the settings overlay is modal: the focus goes in, Tab and Shift+Tab stay inside, nothing behind takes a key, the focus comes back', async () => {
    await view('list')
    const behind = '.lk-list-body .lk-list-row [data-testid="row-actions"]'
    for (const how of ['Ctrl+,', 'the menu']) {
      // The opener is a row's "…" behind the overlay: Enter there would open the row's menu (Copy … Delete).
      await run(`document.querySelector(arguments[0]).focus()`, behind)
      if (how === 'Ctrl+,') await openSettingsByKey()
      else {
        await click('[data-testid="menu-button"]')
        await app.waitFor(popupShown, 30000, 'the application menu')
        await click('[data-menu="settings"]')
        await app.waitFor(() => exists(PANEL), 30000, 'the settings overlay')
        await settle(app.driver)
      }
      const opener = await run(`return document.activeElement && document.activeElement.closest('${PANEL}') ? 'inside' : 'outside'`)
      assert.equal(opener, 'inside', `${how}: the focus is in the overlay when it opens`)
      assert.equal(await run(`return !!document.querySelector('.content-column').closest('[inert]')`), true, `${how}: the page behind is inert`)
      await press(Key.ENTER)
      assert.equal(await popupShown(), false, `${how}: Enter opens no menu behind the overlay`)
      assert.deepEqual(await stopsOutside(PANEL, 20), [], `${how}: Tab`)
      assert.deepEqual(await stopsOutside(PANEL, 20, true), [], `${how}: Shift+Tab`)
      // Another section has other controls.
      await run(`document.querySelectorAll('.lk-settings-nav button')[1].focus()`)
      await press(Key.ENTER)
      assert.deepEqual(await stopsOutside(PANEL, 20), [], `${how}: Tab in the GIPHY section`)
      // Escape in a text field is the field's: the overlay stays.
      await run(`document.querySelector('[data-testid="giphy-key"]').focus()`)
      await press(Key.ESCAPE)
      assert.equal(await exists(PANEL), true, `${how}: Escape in the key field leaves the overlay open`)
      await run(`document.querySelector('.lk-settings-nav button').click()`)
      // Escape closes it (the focus is on no text field) and the focus is back where it was.
      await run(`document.querySelector('[data-testid="settings-close"]').focus()`)
      await press(Key.ESCAPE)
      await app.waitFor(async () => !(await exists(PANEL)), 30000, 'the settings overlay to close')
      if (how === 'Ctrl+,') {
        assert.equal(await run(`return document.activeElement === document.querySelector(arguments[0])`, behind), true, 'the focus back on the row\'s "…"')
      } else {
        assert.equal(await run(`return document.activeElement === document.querySelector('[data-testid="menu-button"]')`), true, 'the focus back on the menu button')
      }
      assert.deepEqual(await run(`return [...document.querySelectorAll('[inert]')].filter((e) => !e.matches('.inspector-panel.is-collapsed, .sidebar-panel.is-collapsed')).map((e) => e.className)`), [], `${how}: nothing left inert`)
    }
    await view('grid')
  })

  it('every menu opened by a button takes Down, End and Home at once; Tab leaves it', async () => {
    const MENUS = [
      { name: 'application menu', view: 'grid', opener: '[data-testid="menu-button"]' },
      { name: 'file-type filter', view: 'grid', opener: '[data-testid="file-type-button"]' },
      { name: 'grid sort', view: 'grid', opener: '[data-testid="grid-sort"]' },
      { name: 'tag sort', view: 'grid', opener: '[data-testid="tag-sort-button"]' },
      { name: 'list columns', view: 'list', opener: '[data-testid="list-columns"]' },
      { name: 'row "…"', view: 'list', opener: '.lk-list-body .lk-list-row [data-testid="row-actions"]' },
    ]
    // Where the focus is among the shown menu's items (-1: none), and how many there are.
    const at = () =>
      run(`const p = [...document.querySelectorAll('.lk-popup')].find((e) => e.getClientRects().length > 0);
        if (!p) return 'closed';
        const items = [...p.querySelectorAll('[role^="menuitem"]')].filter((i) => !i.disabled && i.getAttribute('aria-disabled') !== 'true');
        return items.indexOf(document.activeElement) + '/' + items.length`)
    const seen = []
    const want = []
    for (const menu of MENUS) {
      await view(menu.view)
      await run(`document.querySelector(arguments[0]).scrollIntoView({ block: 'center' }); document.querySelector(arguments[0]).focus()`, menu.opener)
      await press(Key.ENTER)
      await app.waitFor(popupShown, 30000, `the ${menu.name}`)
      const row = { menu: menu.name, open: await at() }
      await press(Key.ARROW_DOWN)
      row.down = await at()
      await press(Key.END)
      row.end = await at()
      await press(Key.HOME)
      row.home = await at()
      await press(Key.TAB)
      await app.waitFor(async () => !(await popupShown()), 30000, `the ${menu.name} to close on Tab`)
      row.tab = await run(`return document.activeElement !== document.querySelector(arguments[0]) && document.activeElement !== document.body ? 'moved on' : 'stuck'`, menu.opener)
      seen.push(row)
      const n = Number(row.open.split('/')[1])
      want.push({ menu: menu.name, open: `0/${n}`, down: `1/${n}`, end: `${n - 1}/${n}`, home: `0/${n}`, tab: 'moved on' })
    }
    assert.deepEqual(seen, want)
    assert.ok(want.every((r) => Number(r.open.split('/')[1]) >= 2), 'every menu has items to walk')
    await view('grid')
  })

  it("the emoji picker opens with the focus in its search field", async () => {
    await run(`document.querySelector('.lk-sidebar-emoji').scrollIntoView({ block: 'center' })`)
    await click('.lk-sidebar-emoji')
    await app.waitFor(() => run(`return document.activeElement?.classList.contains('lk-emoji-search') ?? false`), 30000, 'the search field focused')
    await press('cat')
    assert.equal(await run(`return document.querySelector('.lk-emoji-search').value`), 'cat')
    await press(Key.ESCAPE)
    await app.waitFor(async () => !(await popupShown()), 30000, 'the picker to close')
  })

  it('with the keys alone: Shift+F10 changes a tag’s emoji and removes a tag and a folder, the arrows walk the grid, a cancelled Delete or feedback gives the focus back', async () => {
    // A folder and a tag of their own, to remove.
    const spare = join(profile.dir, 'Spare')
    mkdirSync(spare, { recursive: true })
    writeFileSync(join(spare, 'spare.gif'), gifBytes({ width: 40, height: 40, frames: 2, seed: 97 }))
    writeFileSync(answer, JSON.stringify(spare))
    await click('[data-testid="add-folder"]')
    await app.waitFor(() => run(`return ${STORE}.gifs.length === 9 && ${STORE}.gifs.every((g) => g.indexed) && !${STORE}.isIndexing`), 60000, 'the spare folder indexed')
    const spareId = await run(`return ${STORE}.gifs.find((g) => g.fileName === 'spare.gif').id`)
    await run(`return ${STORE}.updateGifTags(arguments[0], ['spare'])`, spareId)
    await clearNotices(app)
    await view('grid')
    await run(`document.activeElement?.blur()`)
    const tag = '[data-entry-id="tag:spare"]'
    const folder = `[data-entry-id=${JSON.stringify(`folder:${spare}`)}]`
    const contextMenuOn = async (what) => {
      await shiftF10()
      await app.waitFor(popupShown, 30000, `the context menu of ${what}`)
      assert.equal(await focusedIs('.lk-sidebar-context-menu [role="menuitem"]'), true, `${what}: the focus in its menu`)
    }
    const dialogShown = () => exists('.lk-dialog')

    // The tag's emoji: its menu's first item opens the picker, a search and Tab reach the emoji.
    await tabTo(tag)
    await contextMenuOn('the tag')
    assert.equal(await focusedIs('[data-testid="context-decoration"]'), true, 'the emoji item first')
    await press(Key.ENTER)
    await app.waitFor(() => focusedIs('.lk-emoji-search'), 30000, 'the picker’s search field')
    await press('fire')
    await app.waitFor(() => exists('.lk-emoji-cell[title="Fire"]'), 30000, 'the search results')
    await press(Key.TAB)
    assert.equal(await focusedIs('.lk-emoji-cell[title="Fire"]'), true, 'Tab from the search reaches its best result')
    await press(Key.ENTER)
    await app.waitFor(() => run(`return ${STORE}.tagColors.spare === 'emoji:🔥'`), 30000, 'the emoji stored')
    await app.waitFor(async () => !(await popupShown()), 30000, 'the picker to close')
    assert.equal(await focusedIs(tag), true, 'the focus back on the tag after the choice')

    // The tag: Remove asks first; Escape keeps it and gives the focus back; confirmed, it goes.
    for (const confirm of [false, true]) {
      await contextMenuOn('the tag')
      await press(Key.END)
      assert.equal(await focusedIs('[data-testid="context-remove"]'), true, 'Remove is the last item')
      await press(Key.ENTER)
      await app.waitFor(dialogShown, 30000, 'the question')
      if (!confirm) {
        await press(Key.ESCAPE)
        await app.waitFor(async () => !(await dialogShown()), 30000, 'the question to close')
        assert.equal(await focusedIs(tag), true, 'the focus back on the tag after a cancel')
      } else {
        await press(Key.TAB, Key.ENTER)
        await app.waitFor(() => run(`return !${STORE}.gifs.some((g) => g.tags.includes('spare'))`), 30000, 'the tag removed')
        await app.waitFor(async () => !(await exists(tag)), 30000, 'the tag gone from the sidebar')
      }
    }

    // The folder, the same way.
    await run(`document.activeElement?.blur()`)
    await tabTo(folder)
    for (const confirm of [false, true]) {
      await contextMenuOn('the folder')
      await press(Key.END, Key.ENTER)
      await app.waitFor(dialogShown, 30000, 'the question')
      if (!confirm) {
        await press(Key.ESCAPE)
        await app.waitFor(async () => !(await dialogShown()), 30000, 'the question to close')
        assert.equal(await focusedIs(folder), true, 'the focus back on the folder after a cancel')
      } else {
        await press(Key.TAB, Key.ENTER)
        await app.waitFor(() => run(`return ${STORE}.indexedFolders.length === 1 && ${STORE}.gifs.length === 8`), 30000, 'the folder removed')
      }
    }
    await clearNotices(app)

    // The grid: one Tab stop, and the arrows move the focus and the selection together.
    await run(`${STORE}.selectGif(null); document.activeElement?.blur()`)
    await tabTo('.lk-card')
    const stops = await run(`return [...document.querySelectorAll('.lk-card')].filter((c) => c.tabIndex === 0).length`)
    assert.equal(stops, 1, 'one card is the grid’s Tab stop')
    const columns = Number(await run(`return document.querySelector('.lk-grid').dataset.columns`))
    assert.ok(columns >= 2, `the grid has columns (${columns})`)
    const at = () =>
      run(`const a = document.activeElement;
        const sel = document.querySelector('.lk-card.is-selected');
        return { focused: a.classList.contains('lk-card') ? Number(a.dataset.index) : -1, selected: sel ? Number(sel.dataset.index) : -1, ring: a.matches(':focus-visible') }`)
    await press(Key.ARROW_RIGHT)
    const start = await at()
    const walk = []
    for (const key of [Key.ARROW_RIGHT, Key.ARROW_DOWN, Key.ARROW_LEFT, Key.ARROW_UP]) {
      await press(key)
      await app.waitFor(async () => (await at()).focused === (await at()).selected, 30000, 'the focus with the selection')
      walk.push(await at())
    }
    const s0 = start.focused
    assert.deepEqual(walk, [
      { focused: s0 + 1, selected: s0 + 1, ring: true },
      { focused: s0 + 1 + columns, selected: s0 + 1 + columns, ring: true },
      { focused: s0 + columns, selected: s0 + columns, ring: true },
      { focused: s0, selected: s0, ring: true },
    ])
    // A card's menu by the keys gives the focus back to the card.
    await shiftF10()
    await app.waitFor(popupShown, 30000, 'the card’s menu')
    await press(Key.ESCAPE)
    await app.waitFor(async () => !(await popupShown()), 30000, 'the card’s menu to close')
    assert.deepEqual(await at(), { focused: s0, selected: s0, ring: true }, 'the focus back on the card')
    // Delete from the card's menu, then cancelled: the focus back on the card, not on the page.
    await shiftF10()
    await app.waitFor(popupShown, 30000, 'the card’s menu')
    await press(Key.ARROW_DOWN, Key.ARROW_DOWN, Key.ARROW_DOWN)
    assert.equal(await focusedIs('.lk-item-menu .lk-menu-item.is-danger'), true, 'Delete reached')
    await press(Key.ENTER)
    await app.waitFor(dialogShown, 30000, 'the delete question')
    await press(Key.ESCAPE)
    await app.waitFor(async () => !(await dialogShown()), 30000, 'the delete question to close')
    assert.deepEqual(await at(), { focused: s0, selected: s0, ring: true }, 'the focus back on the card after a cancelled Delete')
    assert.equal(await run(`return ${STORE}.gifs.length`), 8, 'nothing deleted')

    // "Found a bug?" from the application menu, cancelled: the focus back on the menu's button.
    await tabTo('[data-testid="menu-button"]')
    await press(Key.ENTER)
    await app.waitFor(popupShown, 30000, 'the application menu')
    await press(Key.END)
    assert.equal(await focusedIs('[data-menu="feedback"]'), true, 'the feedback item is the last')
    await press(Key.ENTER)
    await app.waitFor(() => exists('[data-testid="feedback-dialog"]'), 30000, 'the feedback dialog')
    await tabTo('[data-testid="feedback-dialog"] .lk-dialog-actions .btn:not(.btn-primary)', 20)
    await press(Key.ENTER)
    await app.waitFor(async () => !(await exists('[data-testid="feedback-dialog"]')), 30000, 'the feedback dialog to close')
    assert.equal(await focusedIs('[data-testid="menu-button"]:focus-visible'), true, 'the focus back on the menu’s button, with its ring')
  })

  it('the item the keys reach in a menu stands out from the others, light and dark', async () => {
    await view('grid')
    for (const mode of MODES) {
      await colourMode(mode)
      await focusedItemStandsOut(`${mode} grid sort`, async () => {
        await tabTo('[data-testid="grid-sort"]')
        await press(Key.ENTER)
      })
      await press(Key.ESCAPE)
      await app.waitFor(async () => !(await popupShown()), 30000, 'the sort menu to close')
      // Opened by the pointer and walked by the keys: the web view alone would hide the ring of a focus moved after a click.
      await focusedItemStandsOut(`${mode} grid sort opened by the pointer`, () => click('[data-testid="grid-sort"]'))
      await press(Key.ESCAPE)
      await app.waitFor(async () => !(await popupShown()), 30000, 'the sort menu to close')
      await focusedItemStandsOut(`${mode} card menu`, async () => {
        await tabTo('.lk-card')
        await shiftF10()
      })
      await press(Key.ESCAPE)
      await app.waitFor(async () => !(await popupShown()), 30000, 'the card menu to close')
      await focusedItemStandsOut(`${mode} application menu`, async () => {
        await tabTo('[data-testid="menu-button"]')
        await press(Key.ENTER)
      })
      await press(Key.ESCAPE)
      await app.waitFor(async () => !(await popupShown()), 30000, 'the application menu to close')
    }
    await colourMode('light')
  })

  it('screenshots: a menu item reached by the keys and the grid’s focused card, light and dark at both sizes, in English and German', async () => {
    await view('grid')
    const language = async (code) => {
      await openSettingsByKey()
      await run(`const s = document.querySelector('[data-testid="settings-language"]'); s.value = arguments[0]; s.dispatchEvent(new Event('change'))`, code)
      await app.waitFor(() => run(`return document.documentElement.lang === arguments[0]`, code || 'en'), 30000, `the ${code || 'system'} language`)
      await closeSettings()
    }
    for (const lang of ['en', 'de']) {
      if (lang === 'de') await language('de')
      await inEachLook(app, async ({ mode, width, height }) => {
        const look = `${lang}-${mode}-${width}x${height}`
        await focusedItemStandsOut(`${look} grid sort`, async () => {
          await tabTo('[data-testid="grid-sort"]')
          await press(Key.ENTER)
        })
        await saveScreenshot(app.driver, shotsDir, `keyboard-menu-focus-${look}.png`)
        await press(Key.ESCAPE)
        await app.waitFor(async () => !(await popupShown()), 30000, 'the sort menu to close')
        await focusedItemStandsOut(`${look} card menu`, async () => {
          await tabTo('.lk-card')
          await shiftF10()
        })
        await saveScreenshot(app.driver, shotsDir, `keyboard-card-menu-${look}.png`)
        await press(Key.ESCAPE)
        await app.waitFor(async () => !(await popupShown()), 30000, 'the card menu to close')
        await press(Key.ARROW_RIGHT)
        await settle(app.driver)
        const card = await run(`const a = document.activeElement; const cs = getComputedStyle(a);
          return { card: a.classList.contains('lk-card'), ring: a.matches(':focus-visible'), outline: cs.outlineStyle + ' ' + cs.outlineWidth }`)
        assert.deepEqual(card, { card: true, ring: true, outline: 'solid 2px' }, `${look}: the focused card wears its ring`)
        await saveScreenshot(app.driver, shotsDir, `keyboard-card-focus-${look}.png`)
      })
    }
    await language('')
    await resizeTo(app, 1200, 800)
  })

  it('every control that Tab reaches shows a ring as strong as a button’s, light and dark', async () => {
    // Strong: a line of at least 1 px on the control, as its border all round
    // in the accent colour, or an opaque box shadow or outline (on a danger
    // fill the line is white).
    const RING = `const a = document.activeElement;
      const probe = document.createElement('i'); probe.style.color = 'var(--color-focus)'; document.body.appendChild(probe);
      const accent = getComputedStyle(probe).color; probe.remove();
      const cs = getComputedStyle(a);
      const border = ['Top', 'Right', 'Bottom', 'Left'].every((s) => cs['border' + s + 'Color'] === accent && parseFloat(cs['border' + s + 'Width']) >= 1);
      const shadows = [...cs.boxShadow.matchAll(/(rgba?\\([^)]*\\))\\s+(-?[\\d.]+)px\\s+(-?[\\d.]+)px\\s+(-?[\\d.]+)px\\s+(-?[\\d.]+)px/g)];
      const opaque = (c) => c.startsWith('rgb(');
      const shadow = shadows.some((m) => opaque(m[1]) && parseFloat(m[5]) >= 1);
      const outline = cs.outlineStyle !== 'none' && opaque(cs.outlineColor) && parseFloat(cs.outlineWidth) >= 1;
      const name = (a.dataset.testid || a.getAttribute('aria-label') || a.className || a.tagName).toString().trim().slice(0, 48);
      // Each element by its identity: the list's rows have the same buttons.
      const stops = (window.__lkStops ??= new WeakMap());
      if (!stops.has(a)) stops.set(a, (window.__lkStopCount = (window.__lkStopCount ?? 0) + 1));
      return { key: stops.get(a), name, strong: border || shadow || outline }`
    /** Tabs round from where the focus is until it comes back (at most `limit` stops) and gives the weak stops. */
    async function weakStops(screen, limit) {
      const weak = []
      const seen = new Set()
      for (let i = 0; i < limit; i++) {
        await press(Key.TAB)
        // The ring's colours change over a short transition.
        await settle(app.driver)
        const stop = await run(RING)
        if (seen.has(stop.key)) break
        seen.add(stop.key)
        if (!stop.strong) weak.push(`${screen}: ${stop.name}`)
      }
      return { weak, count: seen.size }
    }
    for (const mode of MODES) {
      await view('grid')
      await colourMode(mode)
      const weak = []
      const counts = {}
      for (const screen of ['grid', 'list']) {
        await view(screen)
        await run(`document.activeElement?.blur()`)
        const r = await weakStops(screen, 80)
        weak.push(...r.weak)
        counts[screen] = r.count
      }
      await view('grid')
      await openSettingsByKey()
      const sections = await run(`return document.querySelectorAll('.lk-settings-nav button').length`)
      for (let s = 0; s < sections; s++) {
        await run(`document.querySelectorAll('.lk-settings-nav button')[arguments[0]].click(); document.querySelector('${PANEL}').focus()`, s)
        const r = await weakStops(`settings ${s + 1}`, 40)
        weak.push(...r.weak)
        counts[`settings ${s + 1}`] = r.count
      }
      await closeSettings()
      // The dialogs: the feedback form (fields, a list, a box) and a destructive confirmation.
      await click('[data-testid="menu-button"]')
      await app.waitFor(popupShown, 30000, 'the application menu')
      await click('[data-menu="feedback"]')
      await app.waitFor(() => exists('[role="dialog"][aria-label="Found a bug"]'), 30000, 'the feedback form')
      const feedback = await weakStops('feedback form', 30)
      weak.push(...feedback.weak)
      counts.feedback = feedback.count
      await click('[data-testid="dialog-close"]')
      await app.waitFor(async () => !(await exists('[role="dialog"][aria-label="Found a bug"]')), 30000, 'the feedback form to close')
      await click('.lk-card')
      await press(Key.DELETE)
      await app.waitFor(() => exists('.lk-dialog'), 30000, 'the delete confirmation')
      const confirm = await weakStops('delete confirmation', 10)
      weak.push(...confirm.weak)
      counts.confirm = confirm.count
      await press(Key.ESCAPE)
      await app.waitFor(async () => !(await exists('.lk-dialog')), 30000, 'the confirmation to close')
      assert.deepEqual(weak, [], `${mode}: stops with a faint ring`)
      assert.ok(counts.grid > 20 && counts.list > 10 && counts['settings 1'] > 10 && counts.feedback > 4 && counts.confirm === 2, `${mode}: the walks reached the controls (${JSON.stringify(counts)})`)
    }
    await colourMode('light')
  })

  it('screenshots: focused controls and the settings overlay, light and dark, at both sizes, each with its ring drawn all round', async () => {
    // What each picture is for: the control the keys reached, with its ring
    // in the picture all round it (not cut off by what holds it) and
    // standing out from the page beside it. The ring's accent measures
    // 2.4:1 to 2.8:1 beside the light page and over 3:1 beside the dark one;
    // a ring gone faint (its glow alone, a tint) measures under 1.5:1.
    const rings = []
    /** Saves the window and looks at the focused control's ring in the picture. */
    async function shot(name, look, expected) {
      const png = await saveScreenshot(app.driver, shotsDir, `keyboard-${name}-${look.mode}-${look.width}x${look.height}.png`)
      const ring = await focusRingInPicture(app, png)
      const focused = await run(`return document.activeElement?.matches(arguments[0]) ?? false`, expected)
      rings.push({ shot: `${name} ${look.mode} ${look.width}×${look.height}`, focused, ...ring })
    }
    await view('grid')
    await inEachLook(
      app,
      async (look) => {
        // The grid-size segment, reached by keys from the sort button before it.
        await run(`document.querySelector('[data-testid="grid-sort"]').focus()`)
        await shiftTab()
        await settle(app.driver)
        await shot('grid-size', look, '.lk-grid-size')
        // A menu opened from its button by keys, walked one item down.
        await run(`document.querySelector('[data-testid="grid-sort"]').focus()`)
        await press(Key.ENTER)
        await app.waitFor(popupShown, 30000, 'the sort menu')
        await press(Key.ARROW_DOWN)
        await settle(app.driver)
        await shot('sort-menu', look, '.lk-popup [role^="menuitem"]')
        await press(Key.ESCAPE)
        await app.waitFor(async () => !(await popupShown()), 30000, 'the sort menu to close')
        await openSettingsByKey()
        await press(Key.TAB, Key.TAB, Key.TAB)
        await settle(app.driver)
        await shot('settings', look, `${PANEL} *`)
        // A switch turned on, with the focus.
        await run(`document.querySelector('[data-testid="settings-lazy"]').focus()`)
        await press(Key.SPACE)
        await settle(app.driver)
        await shot('settings-switch', look, '[data-testid="settings-lazy"]')
        await press(Key.SPACE)
        await closeSettings()
      },
      { setMode: colourMode },
    )
    const faults = rings.filter((r) => !r.focused || r.drawn < 1 || r.contrast < 2)
    assert.deepEqual(faults, [], 'each picture shows the control the keys reached with its ring all round, at 2:1 or more to the page beside it')
  })

  it('the help window’s image preview is modal: Tab and Shift+Tab stay inside, Escape gives the focus back to the image', async () => {
    await click('[data-testid="menu-button"]')
    await app.waitFor(popupShown, 30000, 'the application menu')
    await click('[data-menu="help"]')
    await app.window('help')
    await app.waitFor(() => exists('.lk-help-article .lk-help-image-link'), 30000, 'an article with a screenshot')
    await run(`document.querySelector('.lk-help-image-link').scrollIntoView({ block: 'center' })`)
    await run(`document.querySelector('.lk-help-image-link').focus()`)
    await press(Key.ENTER)
    await app.waitFor(() => exists('[data-testid="help-preview"]'), 30000, 'the preview')
    await settle(app.driver)
    assert.equal(await run(`return document.activeElement === document.querySelector('[data-testid="help-preview-close"]')`), true, 'the focus on Close')
    assert.deepEqual(await stopsOutside('[data-testid="help-preview"]', 20), [], 'Tab')
    assert.deepEqual(await stopsOutside('[data-testid="help-preview"]', 20, true), [], 'Shift+Tab')
    mkdirSync(shotsDir, { recursive: true })
    await inEachLook(app, async ({ mode, width, height }) => {
      await saveScreenshot(app.driver, shotsDir, `keyboard-help-preview-${mode}-${width}x${height}.png`)
    })
    await press(Key.ESCAPE)
    await app.waitFor(async () => !(await exists('[data-testid="help-preview"]')), 30000, 'the preview to close')
    assert.equal(await run(`return document.activeElement === document.querySelector('.lk-help-image-link')`), true, 'the focus back on the image')
    assert.equal(await run(`return document.querySelectorAll('[inert]').length`), 0, 'nothing left inert')
  })
})
