// The inspector and its tag editor in the real program, over the real back
// end and real GIF files: hiding and showing an item keeps its user tags
// (in the snapshot file too), a tag's emoji chosen in the picker is stored
// as "emoji:🔥" and drawn from the sprite, a sticker mark reaches the file;
// plus screenshots of the inspector with every row and the tag editor, light
// and dark, at 1200×800 and 800×600, in build/release/e2e/ (inspector-*.png).
//
// The main window shows the automation-only inspector page
// (LOOPKEEP_TEST_PAGE=inspector) in place of the library view.
//
//   xvfb-run -a node --test tests/e2e/inspector.e2e.mjs   (scripts/e2e does this)
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { mkdirSync, writeFileSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { By, Key } from 'selenium-webdriver'
import { freshProfile, readLibrary, removeProfile, root, startApp, STORE, waitLibrary } from './lib/app.mjs'
import { settle } from './lib/waits.mjs'
import { gifBytes } from '../support/gif.mjs'
import { inEachLook, saveScreenshot, SIZES } from './lib/screenshot.mjs'

const shotsDir = resolve(root, process.env.LOOPKEEP_BUILD ?? 'build/release', 'e2e')
const ENV = { LANGUAGE: 'en_US', LANG: 'en_US.UTF-8', LC_ALL: '', LOOPKEEP_TEST_PAGE: 'inspector' }
const USER_TAGS = ['cats', 'party', 'coffee', 'funny', 'wave', 'rainbow']

let profile
let app
let gifsDir
const ids = {}

const storedItem = (id) => readLibrary(profile).gifs.find((g) => g.id === id)

/** Waits until the snapshot on disk satisfies `check`. */
function onDisk(check, what) {
  return app.waitFor(
    () => {
      try {
        return check(readLibrary(profile))
      } catch {
        return false
      }
    },
    15000,
    what,
  )
}

const click = async (selector) => (await app.driver.findElement(By.css(selector))).click()
const attr = (selector, name) =>
  app.run(`const el = document.querySelector(${JSON.stringify(selector)}); return el ? el.getAttribute(${JSON.stringify(name)}) : null`)

/** The picker's box and the window's size, or null while it is not shown. */
const pickerRect = () =>
  app.run(`const m = document.querySelector('.lk-emoji-picker');
    if (!m || m.getClientRects().length === 0 || getComputedStyle(m).visibility !== 'visible') return null;
    const r = m.getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: innerWidth, height: innerHeight }`)

/**
 * Right-clicks the emoji of a listed tag (at `at`, window coordinates, or
 * its centre) and waits for the picker. The right button is given as the
 * page gets it from the window system: WebKitWebDriver releases it as the
 * left button, whose click would close the menu it has just opened.
 */
async function openPicker(tag, at = null) {
  await app.run(
    `const [tag, at] = arguments;
     const el = document.querySelector('.lk-tag-chip[data-tag="' + tag + '"] .lk-tag-emoji');
     el.scrollIntoView({ block: 'nearest' });
     const box = el.getBoundingClientRect();
     const x = at ? at.x : box.left + box.width / 2;
     const y = at ? at.y : box.top + box.height / 2;
     const init = { bubbles: true, cancelable: true, composed: true, button: 2, buttons: 2, clientX: x, clientY: y, view: window };
     el.dispatchEvent(new MouseEvent('mousedown', init));
     el.dispatchEvent(new MouseEvent('contextmenu', init));
     el.dispatchEvent(new MouseEvent('mouseup', { ...init, buttons: 0 }));`,
    tag,
    at,
  )
  return app.waitFor(pickerRect, 10000, 'the picker')
}

/** Every emoji cell in view in the picker's area drawn from the sprite, the scroll settled and a frame painted. */
async function pickerAreaDrawn() {
  let last = null
  await app.waitFor(async () => {
    const now = await app.run(`const area = document.querySelector('.lk-emoji-area');
      const box = area.getBoundingClientRect();
      const cells = [...area.querySelectorAll('.lk-emoji-cell')].filter((c) => { const r = c.getBoundingClientRect(); return r.bottom > box.top && r.top < box.bottom });
      return cells.every((c) => c.querySelector('svg use')) ? area.scrollTop : null`)
    const settled = now !== null && now === last
    last = now
    return settled
  }, 15000, 'the picker drawn')
  await app.driver.executeAsyncScript('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()))')
}

/** Runs an async body in the page with the store as `store`; resolves with its value. */
function inPage(body, ...args) {
  return app.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1]; const store = ${STORE};
     (async (...args) => { ${body} })(...[...arguments].slice(0, -1)).then(done, (e) => done({ error: String(e) }))`,
    ...args,
  )
}

async function inspect(id) {
  await click(`.lk-harness-items [data-id="${id}"]`)
  await app.waitFor(() => attr('.lk-inspector', 'data-item-id').then((v) => v === id), 10000, 'the inspector to show the item')
}

/** The inspector panel's scrolling element (the scroll bar directive's viewport when it has one). */
const PANEL = `(document.querySelector('.lk-harness-panel [data-overlayscrollbars-viewport]') ?? document.querySelector('.lk-harness-panel'))`

/** Every emoji on screen drawn from the sprite, the preview in, no notification over it, and the fonts in. */
async function drawn() {
  await app.waitFor(() => attr('.lk-inspector .lk-thumbnail', 'data-state').then((s) => s === 'loaded'), 15000, 'the preview')
  await app.waitFor(() => app.run(`return document.querySelectorAll('.lk-notification').length === 0`), 15000, 'the notifications gone')
  await app.waitFor(
    () =>
      app.run(`const icons = [...document.querySelectorAll('.lk-inspector .lk-emoji-icon')];
        return icons.length > 0 && icons.every((i) => i.querySelector('use') && document.getElementById(i.querySelector('use').getAttribute('href').slice(1)))`),
    15000,
    'the emoji drawn from the sprite',
  )
  await app.driver.executeAsyncScript('const done = arguments[0]; document.fonts.ready.then(() => requestAnimationFrame(() => done()))')
}

before(async () => {
  profile = freshProfile()
  gifsDir = join(profile.dir, 'My GIFs')
  mkdirSync(gifsDir, { recursive: true })
  // 12 frames of 1/10 s: 1.2 s at 10 FPS; the other one has a see-through pixel (a sticker candidate).
  writeFileSync(join(gifsDir, 'dancing-cat.gif'), gifBytes({ width: 96, height: 72, frames: 12, delayCs: 10, seed: 3 }))
  writeFileSync(join(gifsDir, 'sparkle.gif'), gifBytes({ width: 64, height: 64, frames: 40, delayCs: 5, seed: 7, transparent: true }))
  app = await startApp({ profile, env: ENV })
  await app.driver.manage().window().setRect({ width: 1200, height: 800 })
  await app.window('main')
  await waitLibrary(app)
  // The folder is added as the main view adds it, then scanned and indexed by the back end.
  const added = await inPage(
    `const [path] = args;
     const folder = { id: crypto.randomUUID(), path, dateAdded: new Date().toISOString(), lastScan: null, error: null };
     store.indexedFolders = [...store.indexedFolders, folder];
     await store.saveSnapshot();
     await store.scanNewFolders([folder]);
     return store.gifs.map((g) => ({ id: g.id, name: g.fileName, indexed: g.indexed, preview: !!g.previewPath }))`,
    gifsDir,
  )
  assert.equal(added.length, 2, JSON.stringify(added))
  assert.ok(added.every((g) => g.indexed && g.preview), JSON.stringify(added))
  for (const g of added) ids[g.name] = g.id
  await inPage(
    `const [cat, sparkle, tags] = args;
     await store.updateGifTags(cat, [...tags, 'favorite']);
     await store.updateGifTags(sparkle, ['dogs', 'memes', 'fire', 'sun', 'music', 'pizza', 'rain'])`,
    ids['dancing-cat.gif'],
    ids['sparkle.gif'],
    USER_TAGS,
  )
})

after(async () => {
  await app?.stop()
  if (profile) removeProfile(profile)
})

describe('inspector in the real program', { concurrency: false }, () => {
  it('shows every metadata row of a real GIF', async () => {
    await inspect(ids['dancing-cat.gif'])
    const rows = await app.run(`return [...document.querySelectorAll('.lk-inspector dt')].map((dt) => [dt.textContent.trim(), dt.nextElementSibling.textContent.trim()])`)
    const byLabel = Object.fromEntries(rows)
    assert.deepEqual(rows.map(([label]) => label), ['Dimensions', 'Size', 'Frames', 'Length', 'FPS', 'Usage', 'Added', 'Path'])
    assert.equal(byLabel.Dimensions, '96 × 72')
    assert.match(byLabel.Size, /^\d+(\.\d)? kB$/)
    assert.equal(byLabel.Frames, '12')
    // Twelve frames of 100 ms: under a minute, in seconds.
    assert.equal(byLabel.Length, '1.2 s')
    assert.equal(byLabel.FPS, '10')
    assert.equal(byLabel.Usage, '0')
    assert.match(byLabel.Added, /^[A-Z][a-z]{2} \d{1,2}, \d{4}$/)
    assert.equal(byLabel.Path, join(gifsDir, 'dancing-cat.gif'))
    // The tag editor lists the user tags, not "favorite"; quick add offers five others.
    assert.deepEqual(await app.run(`return [...document.querySelectorAll('.lk-tag-text')].map((t) => t.textContent)`), USER_TAGS)
    assert.equal(await app.run(`return document.querySelectorAll('.lk-quick-tag').length`), 5)
    // The preview is the back end's first-frame image.
    assert.match(await attr('.lk-thumbnail-still', 'src'), /^asset:\/\/localhost\/.*previews/)
  })

  it('hiding then showing the item keeps every user tag, in the store and in the snapshot file', async () => {
    const id = ids['dancing-cat.gif']
    await inspect(id)
    assert.equal(await attr('[data-action="hide"]', 'title'), 'Hide GIF')
    await click('[data-action="hide"]')
    const hidden = await onDisk((s) => s.gifs.find((g) => g.id === id).tags.includes('hidden'), 'the hidden tag on disk')
    assert.ok(hidden)
    assert.deepEqual(storedItem(id).tags, [...USER_TAGS, 'favorite', 'hidden'])
    await app.waitFor(() => attr('[data-action="hide"]', 'title').then((t) => t === 'Show GIF'), 10000, 'the Show button')
    // Still listed in the editor while hidden.
    assert.deepEqual(await app.run(`return [...document.querySelectorAll('.lk-tag-text')].map((t) => t.textContent)`), USER_TAGS)
    await click('[data-action="hide"]')
    await onDisk((s) => !s.gifs.find((g) => g.id === id).tags.includes('hidden'), 'the hidden tag gone from disk')
    assert.deepEqual(storedItem(id).tags, [...USER_TAGS, 'favorite'])
    assert.deepEqual(await app.run(`return ${STORE}.gifs.find((g) => g.id === ${JSON.stringify(id)}).tags`), [...USER_TAGS, 'favorite'])
  })

  it('choosing "fire" in the picker for a tag stores "emoji:🔥" and draws it from the sprite', async () => {
    await inspect(ids['dancing-cat.gif'])
    await openPicker('funny')
    const search = await app.driver.findElement(By.css('.lk-emoji-search'))
    await search.sendKeys('fire')
    await app.waitFor(() => app.run(`return document.querySelector('.lk-emoji-cell')?.title === 'Fire'`), 10000, 'the results')
    await click('.lk-emoji-cell')
    await app.waitFor(() => pickerRect().then((r) => r === null), 10000, 'the picker closed')
    await onDisk((s) => s.tag_colors.funny === 'emoji:🔥', 'the decoration on disk')
    await app.waitFor(
      () =>
        app.run(`const use = document.querySelector('.lk-tag-chip[data-tag="funny"] .lk-tag-emoji use');
          return !!use && use.getAttribute('href') === '#emoji-symbol-emoji_u1f525' && !!document.getElementById('emoji-symbol-emoji_u1f525')`),
      15000,
      'the tag drawn with the fire symbol',
    )
    // Opened again, the stored choice is marked.
    await openPicker('funny')
    await search.sendKeys('fire')
    await app.waitFor(() => app.run(`return document.querySelector('.lk-emoji-cell')?.classList.contains('active') === true`), 10000, 'the stored choice marked')
    await search.sendKeys(Key.ESCAPE)
    await app.waitFor(() => pickerRect().then((r) => r === null), 10000, 'the picker closed by Escape')
  })

  it('the picker opened near each corner of the window stays inside it, 12 px from the edges', async () => {
    await inspect(ids['dancing-cat.gif'])
    for (const [width, height] of SIZES) {
      await app.driver.manage().window().setRect({ width, height })
      await app.waitFor(() => app.run('return innerWidth').then((w) => w <= width), 10000, 'the window resized')
      const size = await app.run('return [innerWidth, innerHeight]')
      for (const [x, y] of [
        [size[0] - 3, size[1] - 3],
        [2, 2],
        [size[0] - 3, 2],
        [2, size[1] - 3],
      ]) {
        const r = await openPicker('cats', { x, y })
        const where = `opened at ${x},${y} in ${size}: ${JSON.stringify(r)}`
        assert.ok(r.left >= 12 && r.top >= 12, where)
        assert.ok(r.right <= r.width - 12 + 0.5 && r.bottom <= r.height - 12 + 0.5, where)
        await app.driver.findElement(By.css('.lk-emoji-search')).sendKeys(Key.ESCAPE)
        await app.waitFor(() => pickerRect().then((p) => p === null), 10000, 'the picker closed')
      }
    }
    await app.driver.manage().window().setRect({ width: 1200, height: 800 })
  })

  it('marking a sticker candidate reaches the snapshot file and the button then offers "Remove Sticker"', async () => {
    const id = ids['sparkle.gif']
    await inspect(id)
    assert.equal(await attr('[data-action="sticker"]', 'title'), 'Add as Sticker')
    await click('[data-action="sticker"]')
    await onDisk((s) => s.gifs.find((g) => g.id === id).is_sticker === true, 'the sticker flag on disk')
    await app.waitFor(() => attr('[data-action="sticker"]', 'title').then((t) => t === 'Remove Sticker'), 10000, 'Remove Sticker')
    // The library's own copy says so too, so the next save keeps it.
    assert.equal(await app.run(`return ${STORE}.gifs.find((g) => g.id === ${JSON.stringify(id)}).isSticker`), true)
  })

  it('screenshots: the inspector with every row and the tag editor, light and dark, 1200×800 and 800×600', async () => {
    // Coming from the other item: its chips are gone at once, none linger beside these.
    await inspect(ids['dancing-cat.gif'])
    assert.deepEqual(await app.run(`return [...document.querySelectorAll('.lk-tag-text')].map((t) => t.textContent)`), USER_TAGS)
    await drawn()
    await inEachLook(app, async ({ mode, width, height }) => {
      await app.run(`${PANEL}.scrollTop = 0`)
      await settle(app.driver)
      await saveScreenshot(app.driver, shotsDir, `inspector-${mode}-${width}x${height}.png`)
      const overflow = await app.run(`const p = ${PANEL}; return p.scrollHeight - p.clientHeight`)
      if (overflow > 0) {
        // The part below the fold: tags and actions.
        await app.run(`${PANEL}.scrollTop = 1e6`)
        await settle(app.driver)
        await saveScreenshot(app.driver, shotsDir, `inspector-${mode}-${width}x${height}-end.png`)
      }
    })
    // The picker over the inspector, and the expanded editor with more than ten tags.
    await inspect(ids['sparkle.gif'])
    await inPage(`const [id] = args; await store.updateGifTags(id, ['dogs', 'memes', 'fire', 'sun', 'music', 'pizza', 'rain', 'cats', 'party', 'coffee', 'funny', 'wave'])`, ids['sparkle.gif'])
    await app.waitFor(() => app.run(`return document.querySelector('.lk-tag-toggle')?.textContent.trim()`), 10000, 'the toggle')
    assert.equal(await app.run(`return document.querySelector('.lk-tag-toggle').textContent.trim()`), 'All tags... (2 more)')
    await drawn()
    await saveScreenshot(app.driver, shotsDir, 'inspector-many-tags-light-1200x800.png')
    // The picker on a category and on a search, in both modes and sizes.
    await inEachLook(app, async ({ mode, width, height }) => {
      await openPicker('sun')
      await click('.lk-emoji-tab:nth-child(4)')
      await pickerAreaDrawn()
      await saveScreenshot(app.driver, shotsDir, `inspector-picker-category-${mode}-${width}x${height}.png`)
      const search = await app.driver.findElement(By.css('.lk-emoji-search'))
      await search.sendKeys('heart')
      await pickerAreaDrawn()
      await saveScreenshot(app.driver, shotsDir, `inspector-picker-search-${mode}-${width}x${height}.png`)
      await search.sendKeys(Key.ESCAPE)
      await app.waitFor(() => pickerRect().then((r) => r === null), 10000, 'the picker closed')
    })
    await app.driver.manage().window().setRect({ width: 1200, height: 800 })
  })
})
