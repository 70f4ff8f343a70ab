// Emoji decorations and the emoji picker in the real WebKitGTK web view:
// tags drawn from the sprite parts, choosing an emoji by search, the
// picker kept inside the window at every corner, closing by an outside
// click; plus screenshots (light and dark) under
// build/visual/.
//
//   node --test tests/e2e/emoji.e2e.mjs
//
// Builds the gallery fixture (tests/e2e/fixtures/gallery, page emoji.html)
// and drives it with WebKitWebDriver and the MiniBrowser of the same
// WebKitGTK the app embeds.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { mkdirSync, writeFileSync } from 'node:fs'
import { dirname, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { Key } from 'selenium-webdriver'
import { serveStatic, startSession } from './fixtures/visual/webkit.mjs'
import { MODES, screenshot, SIZES } from './lib/screenshot.mjs'

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..')
const galleryDir = resolve(root, 'build/gallery')
const shotsDir = resolve(root, 'build/visual')

let server
let session

async function load(mode = 'light') {
  const { driver } = session
  await driver.get(`${server.base}/emoji.html`)
  await driver.executeScript((m) => localStorage.setItem('theme-preference', m), mode)
  await driver.get(`${server.base}/emoji.html`)
  await waitFor(() => driver.executeScript("return document.querySelectorAll('.tags .lk-emoji-icon svg use').length === 6"), 'tags drawn')
}

async function waitFor(fn, what, ms = 15000) {
  const until = Date.now() + ms
  for (;;) {
    const v = await fn()
    if (v) return v
    if (Date.now() > until) throw new Error(`timed out waiting for ${what}`)
    await new Promise((r) => setTimeout(r, 50))
  }
}

const tagSymbols = () =>
  session.driver.executeScript(`return Object.fromEntries([...document.querySelectorAll('.tags li')].map((li) =>
    [li.dataset.tag, li.querySelector('use')?.getAttribute('href') ?? li.querySelector('[role=img]').getAttribute('aria-label')]))`)

const pickerRect = () =>
  session.driver.executeScript(`const m = document.querySelector('.lk-emoji-picker');
    if (!m || m.getClientRects().length === 0) return null;
    const r = m.getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: innerWidth, height: innerHeight };`)

async function clickOpener(name) {
  const { driver } = session
  await driver.findElement({ css: `[data-open="${name}"]` }).click()
  await waitFor(async () => {
    const r = await pickerRect()
    return r && (await driver.executeScript("return getComputedStyle(document.querySelector('.lk-emoji-picker')).visibility")) === 'visible'
  }, 'picker placed')
}

async function closePicker() {
  // A real click on the page, beside the picker.
  const r = await pickerRect()
  const x = Math.round(r.left > r.width / 2 ? r.left / 2 : (r.right + r.width) / 2)
  await session.driver.actions().move({ x, y: Math.round(r.height / 2), origin: 'viewport' }).click().perform()
  await waitFor(async () => (await pickerRect()) === null, 'picker closed')
}

before(async () => {
  execFileSync('npx', ['vite', 'build', '--logLevel', 'error', '--config', 'tests/e2e/fixtures/gallery/vite.config.mjs'], {
    cwd: root,
    stdio: 'inherit',
  })
  server = await serveStatic({ '/': galleryDir })
  session = await startSession({ width: 1200, height: 800 })
})

after(async () => {
  await session?.quit()
  await server?.close()
})

describe('emoji decorations', () => {
  it('tags draw their emoji from the sprite; the page holds only the parts it loaded', async () => {
    await load()
    assert.deepEqual(await tagSymbols(), {
      party: '#emoji-symbol-emoji_u1f973',
      fire: '#emoji-symbol-emoji_u1f525',
      memes: '#emoji-symbol-emoji_u1f195',
      cat: '#emoji-symbol-emoji_u1f431',
      coffee: '#emoji-symbol-emoji_u2615',
      thumbs: '#emoji-symbol-emoji_u1f44d',
    })
    const page = await session.driver.executeScript(`const root = document.getElementById('emoji-symbol-sprite');
      return { parts: [...root.children].map((g) => g.dataset.emojiPart), loaded: window.__lkEmojiGallery.loadedPartNames(),
        symbols: root.querySelectorAll('symbol').length,
        drawn: [...document.querySelectorAll('.tags use')].every((u) => document.getElementById(u.getAttribute('href').slice(1))) }`)
    assert.deepEqual(page.parts.slice().sort(), page.loaded.slice().sort())
    assert.ok(page.parts.length <= 6, `parts ${page.parts}`)
    assert.ok(page.symbols < 200, `symbols ${page.symbols}`)
    assert.equal(page.drawn, true)
  })

  it('choosing "fire" for a tag stores "emoji:🔥" and the tag draws it from the sprite', async () => {
    const { driver } = session
    await load()
    // A real click opens it; the same click must not close it again.
    await clickOpener('memes')
    const input = await driver.findElement({ css: '.lk-emoji-search' })
    await input.sendKeys('fire')
    await waitFor(() => driver.executeScript("return document.querySelector('.lk-emoji-cell')?.title === 'Fire'"), 'results')
    await driver.findElement({ css: '.lk-emoji-cell' }).click()
    await waitFor(async () => (await pickerRect()) === null, 'picker closed after the pick')
    const state = await driver.executeScript('return { ...window.__lkEmojiGallery.tagColors }')
    assert.equal(state.memes, 'emoji:🔥')
    await waitFor(async () => (await tagSymbols()).memes === '#emoji-symbol-emoji_u1f525', 'memes drawn with fire')
  })

  it('the picker stays inside the window with 12 px to spare near every corner, and closes on a click outside', async () => {
    const { driver } = session
    await load()
    for (const corner of ['memes', 'top-right', 'bottom-left', 'bottom-right']) {
      await clickOpener(corner)
      const r = await pickerRect()
      assert.ok(r.left >= 12 && r.top >= 12, `${corner}: ${JSON.stringify(r)}`)
      assert.ok(r.right <= r.width - 12 + 0.5 && r.bottom <= r.height - 12 + 0.5, `${corner}: ${JSON.stringify(r)}`)
      if (corner === 'bottom-right') {
        assert.equal(Math.round(r.width - r.right), 12)
        assert.equal(Math.round(r.height - r.bottom), 12)
      }
      // A click inside keeps it open.
      await driver.findElement({ css: '.lk-emoji-search' }).click()
      assert.notEqual(await pickerRect(), null)
      await closePicker()
    }
  })

  it('a tab scrolls to its category, and its emoji are drawn from the sprite', async () => {
    const { driver } = session
    await load()
    await clickOpener('memes')
    await driver.findElement({ css: '.lk-emoji-tab[title="Objects"]' }).click()
    await waitFor(
      () =>
        driver.executeScript(`const area = document.querySelector('.lk-emoji-area');
          const s = area.querySelector('[data-category="Objects"]');
          if (!s || Math.abs(s.offsetTop - area.scrollTop) > 2) return false;
          const box = area.getBoundingClientRect();
          const cells = [...s.querySelectorAll('.lk-emoji-cell')].filter((c) => c.getBoundingClientRect().top < box.bottom);
          return cells.length > 0 && cells.every((c) => c.querySelector('use'));`),
      'Objects drawn',
    )
    assert.equal(await driver.executeScript("return document.querySelector('.lk-emoji-tab.active').title"), 'Objects')
    await closePicker()
  })
})

describe('emoji picker screenshots', () => {
  const [width, height] = SIZES[0]
  for (const mode of MODES) {
    it(`${width}×${height} ${mode}: a category and a search`, async () => {
      const { driver } = session
      await load(mode)
      mkdirSync(shotsDir, { recursive: true })
      await clickOpener('fire')
      await driver.findElement({ css: '.lk-emoji-tone[title="Medium"]' }).click()
      await driver.findElement({ css: '.lk-emoji-tab[title="People & Body"]' }).click()
      await waitFor(
        () =>
          driver.executeScript(`const area = document.querySelector('.lk-emoji-area');
            const s = area.querySelector('[data-category="People & Body"]');
            const box = area.getBoundingClientRect();
            return s && Math.abs(s.offsetTop - area.scrollTop) <= 2 &&
              [...area.querySelectorAll('.lk-emoji-cell')].filter((c) => { const r = c.getBoundingClientRect(); return r.bottom > box.top && r.top < box.bottom })
                .every((c) => c.querySelector('use'))`),
        'category drawn',
      )
      writeFileSync(resolve(shotsDir, `emoji-picker-category-${width}x${height}-${mode}.png`), await screenshot(driver))
      await driver.findElement({ css: '.lk-emoji-search' }).sendKeys('heart')
      await waitFor(
        () => driver.executeScript("return [...document.querySelectorAll('.lk-emoji-cell')].slice(0, 16).every((c) => c.querySelector('use'))"),
        'results drawn',
      )
      writeFileSync(resolve(shotsDir, `emoji-picker-search-${width}x${height}-${mode}.png`), await screenshot(driver))
      await driver.findElement({ css: '.lk-emoji-search' }).sendKeys(Key.ESCAPE)
      await waitFor(async () => (await pickerRect()) === null, 'picker closed by Escape')
    })
  }
})
