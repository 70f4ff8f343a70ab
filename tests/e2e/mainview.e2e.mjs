// The main view end to end in the real program: the first-run tour, adding
// a folder through the folder picker (answered by the test hook) with the
// status bar counting up and the sidebar counting, Cancel stopping a long
// scan, removing a folder only after the question, a folder rename and a
// tag's emoji kept across a restart, Ctrl+F, and the application menu.
// Screenshots of the screens land in build/release/e2e/ (mainview-*.png).
//
//   xvfb-run -a node --test tests/e2e/mainview.e2e.mjs   (scripts/e2e does this)
import { describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { existsSync, linkSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs'
import { dirname, join, resolve } from 'node:path'
import { By, Key, Origin } from 'selenium-webdriver'
import { freshProfile, libraryFile, readLibrary, removeProfile, root, startApp, STORE } from './lib/app.mjs'
import { clearNotices, resizeTo, settle, waitNotice, watchNotices } from './lib/waits.mjs'
import { gifBytes } from '../support/gif.mjs'
import { animatedWebpBytes } from '../support/webp.mjs'
import { saveScreenshot, shotsInEachLook } from './lib/screenshot.mjs'

const shotsDir = resolve(root, process.env.LOOPKEEP_BUILD ?? 'build/release', 'e2e')
const ENV = { LANGUAGE: 'en_US', LANG: 'en_US.UTF-8', LC_ALL: '' }

/** Answers the next folder picker with `path`. */
function answerPicker(file, path) {
  writeFileSync(file, JSON.stringify(path))
}

async function waitReady(app) {
  await app.window('main')
  await app.waitFor(
    () => app.run(`try { return ${STORE}.libraryStatus === 'ready' } catch { return false }`),
    30000,
    'library ready',
  )
  await app.driver.executeAsyncScript('const done = arguments[0]; document.fonts.ready.then(() => requestAnimationFrame(() => done()))')
}

async function waitIdle(app, what = 'indexing to end') {
  await app.waitFor(() => app.run(`return ${STORE}.isIndexing === false`), 120000, what)
}

const text = (app, selector) => app.run(`const el = document.querySelector(${JSON.stringify(selector)}); return el ? el.textContent.trim() : null`)

/** Label and count of every sidebar entry, by entry id. */
function sidebarEntries(app) {
  return app.run(`const out = {};
    for (const el of document.querySelectorAll('[data-entry-id]')) {
      const label = el.querySelector('.lk-sidebar-label, input');
      const count = el.querySelector('.count');
      out[el.dataset.entryId] = { label: label ? (label.value ?? label.textContent).trim() : '', count: count ? count.textContent.trim() : null };
    }
    return out`)
}

/** Screenshots in each look; `prepare(look)` runs after each resize. */
const shots = (app, name, prepare) => shotsInEachLook(app, shotsDir, `mainview-${name}`, prepare)

const click = async (app, selector) => (await app.driver.findElement(By.css(selector))).click()

/** The element, scrolled into view first (pointer actions do not scroll). */
async function inView(app, selector) {
  await app.run(`document.querySelector(${JSON.stringify(selector)}).scrollIntoView({ block: 'center' })`)
  await settle(app.driver)
  return app.driver.findElement(By.css(selector))
}

/** Double-clicks a folder's label until its rename field shows (a busy page can take the two clicks apart). */
async function startRename(app, path) {
  for (let attempt = 0; attempt < 3; attempt++) {
    await app.driver.actions().doubleClick(await inView(app, `[data-entry-id="folder:${path}"] .lk-sidebar-label`)).perform()
    const shown = await app
      .waitFor(() => app.run(`return !!document.querySelector('[data-testid="folder-rename"]')`), 2000, 'the rename field')
      .catch(() => false)
    if (shown) return
  }
  throw new Error('the rename field did not show')
}

/** Closes the notifications over the toolbar rather than waiting out their time. */
const noNotifications = clearNotices

describe('main library view', { concurrency: false }, () => {
  it('first run: the tour at add-folder; adding a folder moves it on, the status bar counts up, the sidebar counts; menu and Ctrl+F', async () => {
    const profile = freshProfile()
    const gifs = join(profile.dir, 'My GIFs')
    mkdirSync(gifs, { recursive: true })
    const COUNT = 120
    for (let i = 0; i < COUNT; i++) {
      writeFileSync(join(gifs, `clip-${String(i).padStart(3, '0')}.gif`), gifBytes({ width: 48, height: 36, frames: 3, seed: i, transparent: i % 10 === 0 }))
    }
    writeFileSync(join(gifs, 'spinner.webp'), animatedWebpBytes({ width: 16, height: 16, frames: 3 }))
    const answer = join(profile.dir, 'dialog-answer.json')
    const openLog = join(profile.dir, 'opened.log')
    const app = await startApp({ profile, env: { ...ENV, LOOPKEEP_TEST_DIALOG_ANSWER_FILE: answer, LOOPKEEP_TEST_OPEN_LOG: openLog } })
    try {
      await app.driver.manage().window().setRect({ width: 1200, height: 800 })
      await waitReady(app)
      // A fresh library: the tour opens at its first step, framing the add button.
      await app.waitFor(() => text(app, '.lk-tour-title'), 10000, 'the tour card')
      assert.equal(await text(app, '.lk-tour-title'), 'Add your first GIF folder')
      assert.equal(await text(app, '.lk-tour-step'), '1 / 6')
      const frame = await app.run(`const b = document.querySelector('[data-tour-target="add-folder"]').getBoundingClientRect();
        const h = document.querySelector('.lk-tour-highlight').getBoundingClientRect();
        return { inside: h.left <= b.left && h.top <= b.top && h.right >= b.right && h.bottom >= b.bottom, grown: Math.round(b.left - h.left) }`)
      assert.deepEqual(frame, { inside: true, grown: 10 })
      await shots(app, 'empty-tour')

      // Record every count the status bar shows while the folder is indexed.
      await app.run(`window.__counts = [];
        new MutationObserver(() => {
          const el = document.querySelector('[data-testid="progress-count"]');
          if (el && window.__counts[window.__counts.length - 1] !== el.textContent) window.__counts.push(el.textContent);
        }).observe(document.body, { subtree: true, childList: true, characterData: true })`)
      answerPicker(answer, gifs)
      await click(app, '[data-testid="add-folder"]')
      await app.waitFor(async () => (await text(app, '.lk-tour-title')) === 'Choose which files to show', 10000, 'the tour to move on')
      await app.waitFor(() => app.run(`return ${STORE}.gifs.length === ${COUNT + 1} && ${STORE}.gifs.every((g) => g.indexed)`), 60000, 'the folder indexed')
      await waitIdle(app)
      const counts = await app.run('return window.__counts')
      const done = counts.filter((c) => / \/ /.test(c)).map((c) => Number(c.split(' / ')[0]))
      assert.ok(done.length >= 2, `the status bar showed counts: ${JSON.stringify(counts)}`)
      assert.ok(done.every((n, i) => i === 0 || n >= done[i - 1]), `counting up: ${JSON.stringify(counts)}`)
      assert.ok(counts.some((c) => c.endsWith(`/ ${COUNT + 1}`)), `against the total: ${JSON.stringify(counts)}`)

      const entries = await sidebarEntries(app)
      assert.deepEqual(entries.all, { label: 'All GIFs', count: String(COUNT + 1) })
      assert.deepEqual(entries.untagged, { label: 'Untagged', count: String(COUNT + 1) })
      assert.deepEqual(entries.hidden, { label: 'Hidden', count: '0' })
      assert.deepEqual(entries[`folder:${gifs}`], { label: 'My GIFs', count: String(COUNT + 1) })
      assert.equal((await app.run(`return ${STORE}.gifs.filter((g) => g.fileType === 'webp').length`)), 1)

      // The tour goes on and, closed, stays closed.
      // The folder's notification sits over the tour card's close button for its few seconds.
      await noNotifications(app)
      await click(app, '[data-testid="tour-close"]')
      assert.equal(await app.run("return localStorage.getItem('loop-keep-guided-tour-dismissed')"), 'true')
      assert.equal(await app.run(`return !!document.querySelector('[data-testid="guided-tour"]')`), false)

      // Ctrl+F focuses the search field (from anywhere outside a text field).
      await app.run('document.activeElement && document.activeElement.blur()')
      await app.driver.actions().keyDown(Key.CONTROL).sendKeys('f').keyUp(Key.CONTROL).perform()
      assert.equal(await app.run(`return document.activeElement === document.querySelector('[data-testid="search-input"]')`), true)

      // The application menu: five entries (no update is available) and the version line.
      await noNotifications(app)
      await click(app, '[data-testid="menu-button"]')
      const menu = await app.run(`return [...document.querySelectorAll('.lk-app-menu [data-menu]')].map((e) =>
        e.dataset.menu + ':' + (e.querySelector('.menu-item-label') ?? e).textContent.trim())`)
      const version = readFileSync(resolve(root, 'VERSION'), 'utf8').trim()
      assert.deepEqual(menu.slice(0, 4), ['settings:Settings', 'help:Help', 'website:Official website', 'feedback:Found a bug?'])
      // The architecture from the back end, or the web view's platform text without it.
      assert.match(menu[4], new RegExp(`^version:Loop Keep ${version.replace(/\./g, '\\.')} \\((Linux )?x86_64\\)$`))
      assert.equal(menu.length, 5)
      await shots(app, 'app-menu', async () => {
        // Reopen at each size so the menu sits under its button.
        await app.run(`document.querySelector('.lk-app-menu') && document.querySelector('.lk-menu-backdrop').click()`)
        await click(app, '[data-testid="menu-button"]')
      })
      await app.run(`document.querySelector('.lk-menu-backdrop').click()`)
      await click(app, '[data-testid="menu-button"]')
      await click(app, '.lk-app-menu [data-menu="website"]')
      await app.waitFor(() => existsSync(openLog), 30000, 'the address to be opened')
      assert.match(readFileSync(openLog, 'utf8'), /^https:\/\/[^\s]+\?utm_source=app&utm_medium=menu&utm_campaign=toolbar$/m)
      assert.equal(await app.run(`return !!document.querySelector('.lk-app-menu')`), false)
    } finally {
      await app.stop()
      removeProfile(profile)
    }
  })

  it('with the tour showing, one click on the empty state\'s Add Folder opens the picker; at 800 px the counter counts the steps shown; a search after a scroll shows the first result', async () => {
    const profile = freshProfile()
    const gifs = join(profile.dir, 'Scroll GIFs')
    mkdirSync(gifs, { recursive: true })
    const COUNT = 90
    for (let i = 0; i < COUNT; i++) writeFileSync(join(gifs, `pic-${String(i).padStart(3, '0')}.gif`), gifBytes({ width: 40, height: 30, frames: 2, seed: i }))
    const answer = join(profile.dir, 'dialog-answer.json')
    const app = await startApp({ profile, env: { ...ENV, LOOPKEEP_TEST_DIALOG_ANSWER_FILE: answer } })
    try {
      await app.driver.manage().window().setRect({ width: 800, height: 600 })
      await waitReady(app)
      await app.waitFor(() => text(app, '.lk-tour-title'), 10000, 'the tour card')
      // Below 900 px the file-type menu is hidden, so its step is not counted.
      assert.equal(await text(app, '.lk-tour-step'), '1 / 5')
      await settle(app.driver)
      await saveScreenshot(app.driver, shotsDir, 'mainview-empty-tour-narrow-light-800x600.png')

      // The empty state's button lies under the tour's dimming: one real click at its place opens the picker,
      // and the tour moves on (to the search, the file-type step being skipped) rather than closing.
      answerPicker(answer, gifs)
      // At this size the tour's card covers the button's middle: click a part of it that shows through the dimming.
      const spot = await app.run(`const r = document.querySelector('[data-testid="empty-add-folder"]').getBoundingClientRect();
        for (let x = r.left + 4; x < r.right - 4; x += 4) {
          for (const y of [r.top + r.height / 2, r.top + 4, r.bottom - 4]) {
            if (document.elementFromPoint(x, y)?.classList.contains('lk-tour-dim')) return { x: Math.round(x), y: Math.round(y) };
          }
        }
        return null`)
      assert.ok(spot, 'a part of the button shows through the dimming')
      await app.driver.actions().move({ origin: Origin.VIEWPORT, x: spot.x, y: spot.y }).click().perform()
      await app.waitFor(() => app.run(`return ${STORE}.indexedFolders.length === 1`), 10000, 'the picked folder added')
      await app.waitFor(async () => (await text(app, '.lk-tour-title')) === 'Search your library fast', 10000, 'the tour at the search step')
      assert.equal(await text(app, '.lk-tour-step'), '2 / 5')
      assert.notEqual(await app.run("return localStorage.getItem('loop-keep-guided-tour-dismissed')"), 'true')
      await app.waitFor(() => app.run(`return ${STORE}.gifs.length === ${COUNT}`), 60000, 'the folder listed')
      await waitIdle(app)
      await app.run(`document.querySelector('[data-testid="tour-close"]')?.click()`)
      await noNotifications(app)

      // Scroll the grid far down, then search: the first result shows at the top.
      await resizeTo(app, 1200, 800)
      await app.waitFor(() => app.run(`const el = document.querySelector('[data-testid="grid-scroll"]'); return !!el && el.scrollHeight > el.clientHeight + 400`), 10000, 'a grid taller than its view')
      await app.run(`const el = document.querySelector('[data-testid="grid-scroll"]'); el.scrollTop = el.scrollHeight`)
      await app.waitFor(() => app.run(`return document.querySelector('[data-testid="grid-scroll"]').scrollTop > 400`), 30000, 'the grid scrolled')
      const search = await app.driver.findElement(By.css('[data-testid="search-input"]'))
      await search.sendKeys('pic-0')
      await app.waitFor(() => app.run(`return ${STORE}.searchQuery === 'pic-0' && ${STORE}.filteredGifs.length === ${COUNT}`), 10000, 'the search applied')
      const first = await app.run(`return ${STORE}.filteredGifs[0].id`)
      await app.waitFor(
        () =>
          app.run(`const scroller = document.querySelector('[data-testid="grid-scroll"]').getBoundingClientRect();
            const card = document.querySelector('.lk-card[data-id="' + arguments[0] + '"]');
            if (!card) return false;
            const r = card.getBoundingClientRect();
            return r.top >= scroller.top - 1 && r.bottom <= scroller.bottom + 1`, first),
        10000,
        'the first result in view',
      )
      assert.equal(await app.run(`return document.querySelector('[data-testid="grid-scroll"]').scrollTop`), 0)
    } finally {
      await app.stop()
      removeProfile(profile)
    }
  })

  it('Cancel during a long scan stops it; the status bar mid-scan', async () => {
    const profile = freshProfile()
    const big = join(profile.dir, 'Huge folder')
    mkdirSync(big, { recursive: true })
    const source = join(profile.dir, 'source.gif')
    // Large enough that the pass outlasts the screenshots (which wait for the
    // page to settle) on a fast, quiet machine,
    // where several files are indexed at once; Cancel ends it early anyway.
    writeFileSync(source, gifBytes({ width: 320, height: 240, frames: 240, seed: 7 }))
    const LINKS = 4000
    for (let i = 0; i < LINKS; i++) linkSync(source, join(big, `loop-${String(i).padStart(4, '0')}.gif`))
    const answer = join(profile.dir, 'dialog-answer.json')
    const app = await startApp({ profile, env: { ...ENV, LOOPKEEP_TEST_DIALOG_ANSWER_FILE: answer } })
    try {
      await waitReady(app)
      await app.run("localStorage.setItem('loop-keep-guided-tour-dismissed', 'true')")
      await app.driver.navigate().refresh()
      await waitReady(app)
      await watchNotices(app)
      answerPicker(answer, big)
      await click(app, '[data-testid="add-folder"]')
      await app.waitFor(
        () => app.run(`return ${STORE}.indexingProgress.currentCount > 0 && ${STORE}.indexingProgress.totalCount === ${LINKS}`),
        60000,
        'the indexing pass to start',
      )
      assert.equal(await app.run(`return document.querySelector('[data-testid="indexing-status-bar"]').getAttribute('role')`), 'status')
      assert.match(await text(app, '.lk-status-title'), /^Indexing GIFs$/)
      await shots(app, 'status-bar')
      const before = await app.run(`return ${STORE}.indexingProgress.currentCount`)
      assert.ok(before < LINKS * 0.9, `still well short of the end when Cancel is pressed (${before} of ${LINKS})`)
      await click(app, '[data-testid="status-cancel"]')
      await waitIdle(app, 'the cancelled pass to end')
      const after = await app.run(`const g = ${STORE}.gifs; return { total: g.length, unindexed: g.filter((x) => !x.indexed).length }`)
      assert.equal(after.total, LINKS)
      assert.ok(after.unindexed > 0, `items left unindexed after Cancel: ${JSON.stringify(after)}`)
      // It fades out.
      await app.waitFor(() => app.run(`return !document.querySelector('[data-testid="indexing-status-bar"]')`), 30000, 'the status bar to go')
      // Told the pass stopped (the notice is recorded as it shows: it may be gone by now).
      await waitNotice(app, /^Indexing stopped \|/, 'Indexing stopped')
    } finally {
      await app.stop()
      removeProfile(profile)
    }
  })

  it('a full sidebar: tags cut at ten, cloud labels, a rename in progress; removing asks first; renames and emoji survive a restart', async () => {
    const profile = freshProfile()
    const home = join(profile.dir, 'home', 'me')
    const places = [
      ['Dropbox/GIFs', 'Dropbox'],
      ['onedrive/Reactions', 'OneDrive'],
      ['MEGAsync', 'MEGA'],
      ['pCloudDrive/Loops', 'pCloud'],
      ['Nextcloud/Memes', 'Nextcloud'],
      ['Pictures/Loops', 'Loops'],
    ]
    const TAGS = ['cat', 'dog', 'party', 'wave', 'fire', 'happy', 'cool', 'love', 'wow', 'yes', 'no', 'pizza', 'sleepy', 'work']
    const folders = []
    const items = []
    let n = 0
    for (const [rel] of places) {
      const dir = join(home, rel)
      mkdirSync(dir, { recursive: true })
      folders.push({ id: `11111111-2222-4333-8444-${String(folders.length + 1).padStart(12, '0')}`, path: dir, date_added: '2024-05-01T10:00:00Z', last_scan: null, error: null })
      for (let k = 0; k < 3; k++, n++) {
        const name = `loop-${n}.gif`
        writeFileSync(join(dir, name), gifBytes({ width: 64, height: 48, frames: 3, seed: n, transparent: n % 4 === 0 }))
        items.push({
          id: `00000000-0000-4000-8000-${String(n + 1).padStart(12, '0')}`,
          file_path: join(dir, name),
          file_name: name,
          file_size: 100,
          date_added: `2024-05-${String(1 + (n % 28)).padStart(2, '0')}T10:00:00Z`,
          title: name.replace(/\.gif$/, ''),
          tags: [TAGS[n % TAGS.length], TAGS[(n * 3 + 1) % TAGS.length], ...(n === 5 ? ['hidden'] : [])],
          usage_count: n,
          file_type: 'gif',
          is_sticker: n % 8 === 0,
          indexed: false,
        })
      }
    }
    mkdirSync(dirname(libraryFile(profile)), { recursive: true })
    writeFileSync(
      libraryFile(profile),
      JSON.stringify({ version: 'V2', indexed_folders: folders, gifs: items, sort_preference: 'DateAddedDescending', autoplay_enabled: true, view_mode: 'grid', view_preferences: {}, query: '', filter_mode: 'All', tag_colors: {}, settings: {}, tag_sort_preference: 'name' }),
    )
    const plain = folders[5].path
    let app = await startApp({ profile, env: ENV, keepProfile: true })
    try {
      await waitReady(app)
      await waitIdle(app, 'start-up indexing')
      // Folders exist: no tour.
      assert.equal(await app.run(`return !!document.querySelector('[data-testid="guided-tour"]')`), false)
      let entries = await sidebarEntries(app)
      const tagIds = Object.keys(entries).filter((id) => id.startsWith('tag:'))
      assert.equal(tagIds.length, 10)
      assert.equal(entries['show-more-tags'].label, 'Show 4 more tags')
      assert.deepEqual(
        places.map((_, i) => entries[`folder:${folders[i].path}`].label),
        places.map(([, label]) => label),
      )
      assert.equal(entries.hidden.count, '1')
      assert.equal(entries.all.count, String(items.length - 1))
      assert.equal(await app.run(`return document.querySelector('[data-entry-id="folder:${folders[0].path}"] svg use').getAttribute('href')`), '#icon-dropbox')

      // A rename in progress: the label turns into a field holding it.
      await startRename(app, plain)
      const field = await app.driver.findElement(By.css('[data-testid="folder-rename"]'))
      assert.equal(await field.getAttribute('value'), 'Loops')
      await field.sendKeys(Key.END, Key.BACK_SPACE.repeat(5), 'Favourite loops')
      await shots(app, 'sidebar-full', async () => {
        await app.run(`document.querySelector('[data-testid="folder-rename"]').scrollIntoView({ block: 'nearest' })`)
      })
      // The resizes moved the focus; the field, focused again, commits on Enter.
      await app.run(`document.querySelector('[data-testid="folder-rename"]').focus()`)
      await (await app.driver.findElement(By.css('[data-testid="folder-rename"]'))).sendKeys(Key.ENTER)
      await app.waitFor(async () => (await sidebarEntries(app))[`folder:${plain}`]?.label === 'Favourite loops', 10000, 'the new name')
      // Escape leaves a second edit unchanged.
      await startRename(app, plain)
      await (await app.driver.findElement(By.css('[data-testid="folder-rename"]'))).sendKeys(Key.END, Key.BACK_SPACE.repeat(20), 'Nope', Key.ESCAPE)
      assert.equal((await sidebarEntries(app))[`folder:${plain}`].label, 'Favourite loops')

      // All tags, then a tag's emoji chosen in the picker.
      await (await inView(app, '[data-entry-id="show-more-tags"]')).click()
      entries = await sidebarEntries(app)
      assert.equal(Object.keys(entries).filter((id) => id.startsWith('tag:')).length, 14)
      assert.equal(entries['show-more-tags'], undefined)
      await (await inView(app, '[data-entry-id="tag:cat"] .lk-sidebar-emoji')).click()
      await (await app.driver.findElement(By.css('.lk-emoji-search'))).sendKeys('pizza')
      await app.waitFor(() => app.run(`return document.querySelector('.lk-emoji-cell')?.title === 'Pizza'`), 10000, 'the emoji search')
      await click(app, '.lk-emoji-cell')
      await app.waitFor(() => app.run(`return ${STORE}.tagColors.cat === 'emoji:🍕'`), 10000, 'the decoration')
      // Listing tags stored nothing for the others.
      assert.deepEqual(Object.keys(await app.run(`return ${STORE}.tagColors`)), ['cat'])

      // Removing a folder asks first, naming it and its GIFs; cancelling keeps it.
      const nextcloud = `folder:${folders[4].path}`
      const openMenu = async () => {
        const el = await inView(app, `[data-entry-id="${nextcloud}"]`)
        await app.driver.actions().contextClick(el).perform()
        await click(app, '[data-testid="context-remove"]')
      }
      await openMenu()
      const question = await text(app, '[data-testid="confirm-dialog"]')
      assert.match(question, /Remove folder\?/)
      assert.match(question, /“Nextcloud” and its 3 GIFs/)
      await click(app, '[data-testid="confirm-cancel"]')
      assert.ok((await sidebarEntries(app))[nextcloud], 'kept after Cancel')
      assert.equal(readLibrary(profile).indexed_folders.length, 6)
      await openMenu()
      await click(app, '[data-testid="confirm-accept"]')
      await app.waitFor(async () => !(await sidebarEntries(app))[nextcloud], 10000, 'the folder to go')
      await app.waitFor(() => readLibrary(profile).indexed_folders.length === 5, 10000, 'the removal saved')
    } finally {
      await app.stop()
    }

    // After a restart the name and the emoji are still there.
    app = await startApp({ profile, env: ENV })
    try {
      await waitReady(app)
      const entries = await sidebarEntries(app)
      assert.equal(entries[`folder:${plain}`].label, 'Favourite loops')
      assert.equal(await app.run(`return document.querySelector('[data-entry-id="tag:cat"] .lk-emoji-icon').getAttribute('aria-label')`), '🍕')
      const snap = readLibrary(profile)
      assert.equal(snap.indexed_folders.find((f) => f.path === plain).display_name, 'Favourite loops')
      assert.deepEqual(snap.tag_colors, { cat: 'emoji:🍕' })
    } finally {
      await app.stop()
      removeProfile(profile)
    }
  })
})
