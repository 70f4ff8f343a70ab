// Drives the real program through the screens the help articles show and
// writes their screenshots. Run through scripts/help-screenshots (which
// starts the X server). A screen that cannot be reached is logged and
// skipped; the exit status is 1 when any was skipped.
import { mkdirSync, writeFileSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { By } from 'selenium-webdriver'
import { freshProfile, removeProfile, root, sleep, startApp } from '../../tests/e2e/lib/app.mjs'
import { gifBytes } from '../../tests/support/gif.mjs'
import { cropPng } from './png.mjs'
import { startFakeGiphy } from '../../tests/e2e/lib/fake-giphy.mjs'

const OUT = resolve(root, process.env.LOOPKEEP_HELP_IMAGES ?? 'src/renderer/src/help/images')
const STORE = `document.getElementById('app').__vue_app__.config.globalProperties.$pinia._s.get('gif')`
const ENV = { LANGUAGE: 'en_US', LANG: 'en_US.UTF-8', LC_ALL: '' }
// What the GIPHY area's trending shows, served by the loopback fake.
const TRENDING = ['Golden hour', 'Good night', 'Ocean waves', 'Party time', 'Grumpy cat', 'Sending love', 'Mountain top', 'Big smile', 'Rainbow', 'Coffee first', 'Color mix', 'Bounce']
const SNAPSHOT = 'gif-library-snapshot.json'

const FOLDERS = [
  ['Reactions', ['yes', 'no', 'applause', 'facepalm', 'thumbs up', 'shrug', 'wow', 'laugh']],
  ['Cats', ['cat', 'cat nap', 'cat jump', 'kitten', 'cat stare', 'cat (copy)']],
  ['Stickers', ['sparkle', 'heart', 'star', 'wave']],
]
const TAGS = ['funny', 'happy', 'cat', 'reaction', 'yes', 'party', 'work', 'cute']

// Files whose shape and colours copy another's. Every other file has
// dimensions of its own, so the default duplicate rules (same frames,
// dimensions, length, size and type) find just these two groups: a
// byte-identical copy and a re-coloured file of the same shape.
const LIKE = { 'cat (copy)': 'cat', kitten: 'cat nap' }
const BASES = FOLDERS.flatMap(([, files]) => files)

/** The GIF options of the fixture's file `base`, the `n`th in the library. */
function shapeOf(base, n) {
  if (base in LIKE) {
    const twin = shapeOf(LIKE[base], BASES.indexOf(LIKE[base]))
    return base === 'kitten' ? { ...twin, seed: twin.seed + 1 } : twin
  }
  // 7 and 33 share no factor, so no two of the first 33 widths agree; none
  // is a multiple of 3, which keeps the stripes diagonal.
  return { width: 142 + 3 * ((n * 7) % 33), height: 100 + ((n * 17) % 70), frames: 8 + ((n * 5) % 13), seed: 100 + n }
}

/** A small library of real GIFs and its snapshot, written into a fresh profile. */
function fixtureLibrary(profile) {
  const home = join(profile.dir, 'Pictures', 'GIFs')
  const folders = []
  const items = []
  let n = 0
  FOLDERS.forEach(([name, files], f) => {
    const dir = join(home, name)
    mkdirSync(dir, { recursive: true })
    folders.push({ id: `11111111-2222-4333-8444-${String(f + 1).padStart(12, '0')}`, path: dir, date_added: '2026-11-01T10:00:00Z', last_scan: null, error: null, ...(f === 0 ? { display_name: 'Reactions' } : {}) })
    for (const base of files) {
      const sticker = name === 'Stickers'
      const fileName = `${base}.gif`
      const bytes = gifBytes({ ...shapeOf(base, n), delayCs: 10, transparent: sticker })
      writeFileSync(join(dir, fileName), bytes)
      const tags = n % 5 === 4 ? [] : [TAGS[n % TAGS.length], TAGS[(n * 3 + 1) % TAGS.length]]
      if (n % 6 === 1) tags.push('favorite')
      if (base === 'shrug') tags.push('hidden')
      items.push({
        id: `00000000-0000-4000-8000-${String(n + 1).padStart(12, '0')}`,
        file_path: join(dir, fileName),
        file_name: fileName,
        file_size: bytes.length,
        date_added: `2026-11-${String(1 + (n % 28)).padStart(2, '0')}T10:00:00Z`,
        title: base,
        tags,
        usage_count: (n * 7) % 11,
        file_type: 'gif',
        is_sticker: sticker,
        indexed: false,
      })
      n++
    }
  })
  const data = join(profile.data, 'Loop Keep')
  mkdirSync(data, { recursive: true })
  const tagColors = { funny: 'emoji:😂', happy: 'emoji:😊', cat: 'emoji:🐱', reaction: 'emoji:👍', party: 'emoji:🎉' }
  writeFileSync(
    join(data, SNAPSHOT),
    JSON.stringify({ version: 'V2', indexed_folders: folders, gifs: items, sort_preference: 'DateAddedDescending', autoplay_enabled: true, view_mode: 'grid', view_preferences: {}, query: '', filter_mode: 'All', tag_colors: tagColors, settings: {}, tag_sort_preference: 'name' }),
  )
}

let app
const skipped = []

const run = (script, ...args) => app.run(script, ...args)
const exists = (selector) => run(`return !!document.querySelector(${JSON.stringify(selector)})`)
async function click(selector) {
  await run(`document.querySelector(${JSON.stringify(selector)}).scrollIntoView({ block: 'nearest' })`)
  await (await app.driver.findElement(By.css(selector))).click()
}
async function waitFor(selector, what = selector, ms = 5000) {
  await app.waitFor(() => exists(selector), ms, what)
}
async function settle(ms = 400) {
  await sleep(ms)
  // Cards glide to their places after a resize; wait for the finite animations to end.
  await app
    .waitFor(() => run(`return document.getAnimations().every((a) => a.playState !== 'running' || a.effect?.getComputedTiming().iterations === Infinity)`), 5000, 'the animations to end')
    .catch(() => {})
  await app.driver.executeAsyncScript('const done = arguments[0]; document.fonts.ready.then(() => requestAnimationFrame(() => requestAnimationFrame(() => done())))')
}
async function escape() {
  await app.driver.actions().sendKeys('\uE00C').perform()
  await sleep(200)
}

/** The union of the elements' boxes (those that exist), grown by `pad`, in page pixels. */
function unionRect(selectors, pad) {
  return run(
    `const [sels, pad] = arguments; let r = null;
     for (const s of sels) for (const el of document.querySelectorAll(s)) {
       const b = el.getBoundingClientRect(); if (!b.width || !b.height) continue;
       r = r ? { l: Math.min(r.l, b.left), t: Math.min(r.t, b.top), r: Math.max(r.r, b.right), b: Math.max(r.b, b.bottom) } : { l: b.left, t: b.top, r: b.right, b: b.bottom };
     }
     if (!r) return null;
     const ratio = window.devicePixelRatio || 1;
     return { x: (r.l - pad) * ratio, y: (r.t - pad) * ratio, width: (r.r - r.l + 2 * pad) * ratio, height: (r.b - r.t + 2 * pad) * ratio }`,
    selectors,
    pad,
  )
}

/** Saves the window, or the part around `selectors`. */
async function save(file, selectors = null, pad = 8) {
  await settle()
  const png = Buffer.from(await app.driver.takeScreenshot(), 'base64')
  let out = png
  if (selectors) {
    const rect = await unionRect(selectors, pad)
    if (!rect) throw new Error(`nothing of ${selectors.join(', ')} is on screen`)
    out = cropPng(png, rect)
  }
  writeFileSync(join(OUT, file), out)
  console.log(`wrote ${file}`)
}

async function resize(width, height) {
  await app.driver.manage().window().setRect({ width, height })
  await sleep(400)
}

/** Back to All GIFs with nothing open: menus closed through their backdrops, the settings closed. */
async function home() {
  for (let i = 0; i < 4; i++) {
    const open = await run(`const els = [...document.querySelectorAll('.lk-menu-backdrop, .settings-overlay-backdrop')];
      for (const el of els) el.dispatchEvent(new MouseEvent('click', { bubbles: true }));
      if (document.activeElement instanceof HTMLElement) document.activeElement.blur();
      return els.length`)
    if (!open) break
    await sleep(250)
  }
  await click('[data-entry-id="all"]')
  await run(`${STORE}.searchQuery = ''`).catch(() => {})
  await settle()
}

async function selectFirstCard() {
  await waitFor('.lk-card', 'a card')
  await click('.lk-card')
  await waitFor('.lk-inspector', 'the inspector')
}

async function openSettings(section) {
  await click('[data-testid="menu-button"]')
  await waitFor('[data-menu="settings"]', 'the menu')
  await click('[data-menu="settings"]')
  await waitFor('[data-testid="settings-overlay"]', 'the settings')
  if (section) await click(`[data-testid="settings-overlay"] [data-section="${section}"]`)
}

const SCREENS = [
  ['overview.png', async () => {
    await resize(1300, 1000)
    await selectFirstCard()
    await save('overview.png')
  }],
  ['settings.png', async () => {
    await resize(1200, 930)
    await openSettings('general')
    await save('settings.png')
  }],
  ['keyboard-shortcuts.png', async () => {
    await resize(1200, 930)
    await openSettings('shortcuts')
    await save('keyboard-shortcuts.png')
  }],
  ['sorting-options.png', async () => {
    await click('[data-testid="grid-sort"]')
    await waitFor('[data-testid="grid-sort-menu"]', 'the sort menu')
    await save('sorting-options.png', ['[data-testid="grid-sort"]', '[data-testid="grid-sort-menu"]', '[data-testid="grid-toggle-inspector"]'], 12)
    await escape()
  }],
  ['grid-view.png', async () => {
    await waitFor('.lk-card', 'a card')
    await app.driver.actions().move({ origin: await app.driver.findElement(By.css('.lk-card')) }).perform()
    await waitFor('.lk-card-actions', 'the hover actions')
    await save('grid-view.png', ['.lk-card:nth-of-type(-n+2)'], 10)
  }],
  ['refresh.png', async () => {
    await app.driver.actions().move({ origin: await app.driver.findElement(By.css('[data-testid="toolbar-refresh"]')) }).perform()
    await save('refresh.png', ['[data-testid="toolbar-refresh"]', '[data-testid="view-grid"]', '[data-testid="view-list"]'], 6)
  }],
  ['details-window.png', async () => {
    await resize(1200, 1000)
    await selectFirstCard()
    await save('details-window.png', ['.lk-inspector'], 8)
  }],
  ['search.png', async () => {
    await click('[data-testid="search-input"]')
    await (await app.driver.findElement(By.css('[data-testid="search-input"]'))).sendKeys('tag:funny')
    await sleep(500)
    await save('search.png', ['[data-tour-target="search-input"]', '[data-testid="search-shortcut"]', '[data-testid="file-type-button"]'], 10)
  }],
  ['giphy.png', async () => {
    await resize(1300, 950)
    await click((await exists('[data-entry-id="external:trending"]')) ? '[data-entry-id="external:trending"]' : '[data-entry-id="external:search"]')
    await app.waitFor(
      () => run(`const imgs = [...document.querySelectorAll('[data-testid="external-card"] img')];
        return imgs.length > 0 && imgs.every((i) => i.complete && i.naturalWidth > 0)`),
      15000,
      'the GIPHY cards',
    )
    await save('giphy.png')
  }],
  ['manage-duplicates.png', async () => {
    await resize(1200, 920)
    await click('[data-entry-id="duplicates"]')
    await sleep(800)
    // The view compares only when asked; the fixture holds one exact copy.
    const asked = await run(`const b = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Find duplicates');
      if (b && !b.disabled) { b.click(); return true } return false`)
    if (asked) await sleep(3000)
    await save('manage-duplicates.png')
  }],
  ['hidden-gifs.png', async () => {
    await click('[data-entry-id="hidden"]')
    await sleep(400)
    await save('hidden-gifs.png', ['[data-section="library"]'], 8)
  }],
  ['add-folder _ folders.png', async () => {
    await resize(1200, 1150)
    await run(`document.querySelector('[data-section="folders"]').scrollIntoView({ block: 'center' })`)
    await app.driver.actions().move({ origin: await app.driver.findElement(By.css('[data-testid="add-folder"]')) }).perform()
    await save('add-folder _ folders.png', ['[data-section="folders"]'], 8)
  }],
  ['remove-folder.png', async () => {
    await resize(1200, 1150)
    const entry = await app.driver.findElement(By.css('[data-section="folders"] [data-entry-id^="folder:"]'))
    await app.driver.actions().contextClick(entry).perform()
    await waitFor('.lk-sidebar-context-menu', 'the folder menu')
    await save('remove-folder.png', ['[data-section="folders"]', '.lk-sidebar-context-menu'], 8)
    await escape()
    if (await exists('[data-testid="sidebar-context-backdrop"]')) await click('[data-testid="sidebar-context-backdrop"]')
  }],
  ['rename-folder.png', async () => {
    await resize(1200, 1150)
    const label = '[data-section="folders"] [data-entry-id^="folder:"] .lk-sidebar-label'
    for (let i = 0; i < 3 && !(await exists('[data-testid="folder-rename"]')); i++) {
      await app.driver.actions().doubleClick(await app.driver.findElement(By.css(label))).perform()
      await sleep(500)
    }
    await waitFor('[data-testid="folder-rename"]', 'the rename field')
    await save('rename-folder.png', ['[data-section="folders"]'], 8)
    await escape()
  }],
  ['add-gifs-to-tag _ tag-management.png', async () => {
    await selectFirstCard()
    await save('add-gifs-to-tag _ tag-management.png', ['.lk-inspector-tags'], 10)
  }],
  ['create-tag.png', async () => {
    await selectFirstCard()
    const input = await app.driver.findElement(By.css('.lk-inspector-tags input'))
    await input.click()
    await input.sendKeys('ca')
    await sleep(500)
    await save('create-tag.png', ['.lk-inspector'], 8)
    await escape()
  }],
  ['change-emoji.png', async () => {
    await click('[data-section="tags"] .lk-sidebar-emoji')
    await waitFor('.lk-emoji-picker', 'the emoji picker')
    await save('change-emoji.png', ['[data-section="tags"]', '.lk-emoji-picker'], 8)
    await escape()
  }],
  ['sort-tags.png', async () => {
    await click('[data-testid="tag-sort-button"]')
    await waitFor('.lk-sidebar-sort-menu', 'the tag sort menu')
    await save('sort-tags.png', ['[data-section="tags"]', '.lk-sidebar-sort-menu'], 8)
    await escape()
  }],
]

async function main() {
  mkdirSync(OUT, { recursive: true })
  const only = process.argv.slice(2)
  const profile = freshProfile()
  fixtureLibrary(profile)
  const giphy = await startFakeGiphy({ titles: TRENDING })
  const env = { ...ENV, GIPHY_API_KEY: '', GIPHY_TEST_KEY: '', LOOPKEEP_DEFAULT_GIPHY_API_KEY: 'HelpShotsKey0123456789', LOOPKEEP_GIPHY_API_BASE: giphy.base }
  app = await startApp({ profile, env, keepProfile: true })
  try {
    await resize(1200, 900)
    await app.window('main')
    await app.waitFor(() => run(`try { return ${STORE}.libraryStatus === 'ready' } catch { return false }`), 30000, 'the library')
    await app.waitFor(() => run(`return ${STORE}.isIndexing === false`), 120000, 'indexing to end')
    if (await exists('[data-testid="tour-close"]')) await click('[data-testid="tour-close"]')
    for (const [file, shoot] of SCREENS) {
      if (only.length && !only.includes(file)) continue
      try {
        await home()
        await shoot()
      } catch (error) {
        skipped.push(file)
        console.error(`skipped ${file}: ${error.name} ${String(error.message).split("\n")[0]}`)
      }
    }
  } finally {
    await app.stop()
    removeProfile(profile)
    await giphy.close()
  }
  if (skipped.length) {
    console.error(`${skipped.length} screenshot(s) not taken: ${skipped.join(', ')}`)
    process.exitCode = 1
  }
}

await main()
