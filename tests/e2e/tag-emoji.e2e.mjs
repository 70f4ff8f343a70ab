// Tag emoji in the real main window, over the real back end and real GIF
// files: a tag's emoji chosen in the inspector's picker is stored as
// "emoji:🔥" in the snapshot file and the sidebar draws it from the sprite;
// the page holds only the sprite parts it loaded. Screenshots of the inspector
// with its tag editor and of the picker on a category and on a search, light
// and dark, at 1200×800 and 800×600, land in build/release/e2e/tag-emoji/.
//
//   xvfb-run -a node --test tests/e2e/tag-emoji.e2e.mjs   (scripts/e2e does this)
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { mkdirSync, writeFileSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { By } from 'selenium-webdriver'
import { freshProfile, libraryFile, readLibrary, removeProfile, root, startApp, waitLibrary } from './lib/app.mjs'
import { openInspector, settle } from './lib/waits.mjs'
import { gifBytes } from '../support/gif.mjs'
import { inEachLook, saveScreenshot } from './lib/screenshot.mjs'

const shotsDir = resolve(root, process.env.LOOPKEEP_BUILD ?? 'build/release', 'e2e', 'tag-emoji')
const ENV = { LANGUAGE: 'en_US', LANG: 'en_US.UTF-8', LC_ALL: '' }
const TAGS = ['cat', 'coffee', 'funny', 'party']
const ID = '00000000-0000-4000-8000-000000000001'

let profile
let app

/** Whether the sidebar draws `tag` with the symbol `stem` from the sprite (the symbol in the page). */
const sidebarDraws = (tag, stem) =>
  app.run(
    `const use = document.querySelector('[data-entry-id="tag:' + arguments[0] + '"] .lk-sidebar-emoji svg use');
     return !!use && use.getAttribute('href') === '#emoji-symbol-' + arguments[1] && !!document.getElementById('emoji-symbol-' + arguments[1])`,
    tag,
    stem,
  )

const pickerShown = () =>
  app.run(`const m = document.querySelector('.lk-emoji-picker');
    if (!m || m.getClientRects().length === 0 || getComputedStyle(m).visibility !== 'visible') return null;
    const r = m.getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: innerWidth, height: innerHeight }`)

/**
 * Right-clicks the emoji of `tag` in the inspector's tag editor and waits
 * for the picker. The right button goes in as the page gets it from the
 * window system (WebKitWebDriver would release it as the left button).
 */
async function openPicker(tag) {
  await app.run(
    `const el = document.querySelector('.lk-inspector .lk-tag-chip[data-tag="' + arguments[0] + '"] .lk-tag-emoji');
     el.scrollIntoView({ block: 'nearest' });
     const box = el.getBoundingClientRect();
     const init = { bubbles: true, cancelable: true, composed: true, button: 2, buttons: 2, clientX: box.left + box.width / 2, clientY: box.top + box.height / 2, view: window };
     el.dispatchEvent(new MouseEvent('mousedown', init));
     el.dispatchEvent(new MouseEvent('contextmenu', init));
     el.dispatchEvent(new MouseEvent('mouseup', { ...init, buttons: 0 }));`,
    tag,
  )
  return app.waitFor(pickerShown, 10000, 'the picker')
}

async function closePicker() {
  await app.run(`document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))`)
  await app.waitFor(() => pickerShown().then((r) => r === null), 10000, 'the picker closed')
}

/** Every emoji cell in view in the picker drawn from the sprite, the scroll settled, a frame painted. */
async function pickerDrawn() {
  let last = null
  await app.waitFor(
    async () => {
      const now = await app.run(`const area = document.querySelector('.lk-emoji-area');
        const box = area.getBoundingClientRect();
        const cells = [...area.querySelectorAll('.lk-emoji-cell')].filter((c) => { const r = c.getBoundingClientRect(); return r.bottom > box.top && r.top < box.bottom });
        return cells.length > 0 && cells.every((c) => c.querySelector('svg use')) ? area.scrollTop : null`)
      const settled = now !== null && now === last
      last = now
      return settled
    },
    15000,
    'the picker drawn',
  )
  await app.driver.executeAsyncScript('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()))')
}

async function search(text) {
  const field = await app.driver.findElement(By.css('.lk-emoji-search'))
  await field.clear()
  await field.sendKeys(text)
}

before(async () => {
  profile = freshProfile()
  const dir = join(profile.dir, 'My GIFs')
  mkdirSync(dir, { recursive: true })
  mkdirSync(join(profile.data, 'Loop Keep'), { recursive: true })
  const bytes = gifBytes({ width: 96, height: 72, frames: 12, delayCs: 10, seed: 3 })
  writeFileSync(join(dir, 'dancing-cat.gif'), bytes)
  const folder = { id: '11111111-2222-4333-8444-555555555555', path: dir, date_added: '2024-01-01T00:00:00Z', last_scan: null, error: null }
  const item = {
    id: ID, file_path: join(dir, 'dancing-cat.gif'), file_name: 'dancing-cat.gif', file_size: bytes.length, date_added: '2024-05-01T10:00:00Z',
    title: '', tags: [...TAGS, 'favorite'], usage_count: 3, file_type: 'gif', width: 96, height: 72, frame_count: 12, duration_ms: 1200,
    has_transparency: false, is_sticker: false, indexed: true,
  }
  writeFileSync(
    libraryFile(profile),
    JSON.stringify({
      version: 'V2', indexed_folders: [folder], gifs: [item], sort_preference: 'DateAddedDescending', autoplay_enabled: true, view_mode: 'grid',
      view_preferences: {}, query: '', filter_mode: 'All', tag_colors: { party: 'emoji:🐸' }, settings: {}, tag_sort_preference: 'name',
    }),
  )
  app = await startApp({ profile, env: ENV })
  await app.window('main')
  await waitLibrary(app)
  // The window is shown by the hand-over from the splash window.
  await app.waitFor(async () => {
    const r = await app.invoke('plugin:lk-test|windows')
    return r.ok && r.value.some((w) => w.label === 'main' && w.visible) && !r.value.some((w) => w.label === 'splashscreen')
  }, 30000, 'the main window shown')
})

after(async () => {
  await app?.stop()
  if (profile) removeProfile(profile)
})

describe('tag emoji in the main window', { concurrency: false }, () => {
  it('the sidebar draws its tags from the sprite, a decorated one too; the page holds only the parts it loaded', async () => {
    await app.waitFor(() => sidebarDraws('coffee', 'emoji_u2615'), 15000, 'coffee drawn')
    assert.ok(await sidebarDraws('party', 'emoji_u1f438'))
    const page = await app.run(`const root = document.getElementById('emoji-symbol-sprite');
      const groups = [...root.children];
      return { groups: groups.length, strays: groups.filter((g) => !g.hasAttribute('data-emoji-part')).length,
        names: new Set(groups.map((g) => g.getAttribute('data-emoji-part'))).size,
        inGroups: groups.reduce((n, g) => n + g.querySelectorAll('symbol').length, 0),
        symbols: document.querySelectorAll('symbol[id^="emoji-symbol-"]').length }`)
    // Each part once, every symbol inside one, and far fewer than the sprite's 3,731.
    assert.equal(page.strays, 0)
    assert.equal(page.names, page.groups)
    assert.equal(page.inGroups, page.symbols)
    assert.ok(page.symbols > 0 && page.symbols < 600, JSON.stringify(page))
  })

  it('"fire" chosen in the inspector stores "emoji:🔥" in the snapshot file and the sidebar draws it from the sprite', async () => {
    await app.run(`localStorage.setItem('loop-keep-guided-tour-dismissed', 'true'); document.querySelector('[data-testid="tour-close"]')?.click()`)
    await app.waitFor(() => app.run(`return !document.querySelector('[data-testid="guided-tour"]')`), 10000, 'the tour closed')
    await app.run(`document.querySelector('.lk-card[data-id="${ID}"]').click()`)
    await openInspector(app)
    await app.waitFor(() => app.run(`return document.querySelector('.lk-inspector')?.dataset.itemId === ${JSON.stringify(ID)}`), 10000, 'the inspector')
    await openPicker('funny')
    await search('fire')
    await app.waitFor(() => app.run(`return document.querySelector('.lk-emoji-cell')?.title === 'Fire'`), 10000, 'the results')
    await (await app.driver.findElement(By.css('.lk-emoji-cell'))).click()
    await app.waitFor(() => pickerShown().then((r) => r === null), 10000, 'the picker closed')
    await app.waitFor(
      () => {
        try {
          return readLibrary(profile).tag_colors.funny === 'emoji:🔥'
        } catch {
          return false
        }
      },
      15000,
      'the decoration on disk',
    )
    assert.deepEqual(readLibrary(profile).tag_colors, { party: 'emoji:🐸', funny: 'emoji:🔥' })
    await app.run(`document.querySelector('[data-entry-id="tag:funny"]').scrollIntoView({ block: 'nearest' })`)
    await app.waitFor(() => sidebarDraws('funny', 'emoji_u1f525'), 15000, 'the sidebar drawing the fire symbol')
    // The item's tags are untouched by a decoration.
    assert.deepEqual(readLibrary(profile).gifs[0].tags, [...TAGS, 'favorite'])
  })

  it('screenshots: the inspector with its tag editor, the picker on a category and on a search, light and dark', async () => {
    await inEachLook(app, async ({ mode, width, height }) => {
      await app.run(`document.querySelector('.lk-panel-inner.is-inspector').scrollTop = 0`)
      await settle(app.driver)
      await saveScreenshot(app.driver, shotsDir, `inspector-${mode}-${width}x${height}.png`)
      // Below the fold: the tag editor and the actions.
      await app.run(`document.querySelector('.lk-panel-inner.is-inspector').scrollTop = 1e6`)
      await settle(app.driver)
      await saveScreenshot(app.driver, shotsDir, `inspector-${mode}-${width}x${height}-end.png`)
      const r = await openPicker('cat')
      assert.ok(r.left >= 12 && r.top >= 12 && r.right <= r.width - 12 + 0.5 && r.bottom <= r.height - 12 + 0.5, JSON.stringify(r))
      await app.run(`document.querySelectorAll('.lk-emoji-tab')[3].click()`)
      await pickerDrawn()
      await saveScreenshot(app.driver, shotsDir, `picker-category-${mode}-${width}x${height}.png`)
      await search('heart')
      await pickerDrawn()
      await saveScreenshot(app.driver, shotsDir, `picker-search-${mode}-${width}x${height}.png`)
      await closePicker()
    })
  })
})
