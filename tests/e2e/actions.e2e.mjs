// The whole product in the real program, from an empty data folder: add a
// folder of real GIFs through the picker (answered by the test hook), tag,
// favourite and hide items from a card's menu, copy one (the clipboard's
// text/uri-list read back with xclip), find the duplicates by the default rules,
// delete one to the freedesktop Trash, and find it all as it was
// after a restart, on screen and in the snapshot file. Then GIPHY against a
// loopback fake: search shows cards, "Download to library" adds a tagged
// item whose file is in the imports folder, a 429 on the shared key shows
// the rate-limit prompt, and a failing answer says so in plain words. And
// GIPHY downloads: three at a time with each card's state, one per result
// however quickly Download is clicked, a stalled one failing in plain words,
// a cancelled one leaving nothing, and a search that hangs offering Retry.
// Screenshots land in LOOPKEEP_SHOTS_DIR (default build/release/e2e).
//
//   xvfb-run -a node --test tests/e2e/actions.e2e.mjs   (scripts/e2e does this)
import { describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { pathToFileURL } from 'node:url'
import { By, Key } from 'selenium-webdriver'
import { dataFolder, freshProfile, readLibrary, removeProfile, root, startApp, STORE, waitLibrary } from './lib/app.mjs'
import { clearNotices, notices, settle, waitNotice, watchNotices } from './lib/waits.mjs'
import { startFakeGiphy } from './lib/fake-giphy.mjs'
import { gifBytes } from '../support/gif.mjs'
import { saveScreenshot, shotsInEachLook } from './lib/screenshot.mjs'

const shotsDir = process.env.LOOPKEEP_SHOTS_DIR ?? resolve(root, process.env.LOOPKEEP_BUILD ?? 'build/release', 'e2e')
const ENV = { LANGUAGE: 'en_US', LANG: 'en_US.UTF-8', LC_ALL: '' }
/** Screenshots in each look, the theme switched as another window would; `prepare(look)` runs after each resize. */
const shots = (app, name, prepare) => shotsInEachLook(app, shotsDir, `actions-${name}`, prepare, { setMode: (mode) => setTheme(app, mode) })

/** Switches the page's theme as another window's choice would: through the stored preference's storage event. */
async function setTheme(app, mode) {
  await app.run(`localStorage.setItem('theme-preference', arguments[0]);
    window.dispatchEvent(new StorageEvent('storage', { key: 'theme-preference', newValue: arguments[0] }))`, mode)
  await app.waitFor(() => app.run(`return document.documentElement.classList.contains('dark') === arguments[0]`, mode === 'dark'), 30000, `the ${mode} theme`)
}

async function waitReady(app) {
  await app.window('main')
  await waitLibrary(app)
  await app.run("localStorage.setItem('loop-keep-guided-tour-dismissed', 'true'); document.querySelector('[data-testid=\"tour-close\"]')?.click()")
  await app.driver.executeAsyncScript('const done = arguments[0]; document.fonts.ready.then(() => requestAnimationFrame(() => done()))')
  await watchNotices(app)
}

const click = async (app, selector) => (await app.driver.findElement(By.css(selector))).click()
const jsClick = (app, selector) => app.run(`document.querySelector(${JSON.stringify(selector)}).click()`)
const cardSel = (id) => `.lk-card[data-id="${id}"]`
const idOf = (app, fileName) => app.run(`return ${STORE}.gifs.find((g) => g.fileName === arguments[0])?.id ?? null`, fileName)
/** Puts the pointer on a card, so its action buttons show. */
async function hoverCard(app, id) {
  await app.run(`document.querySelector('${cardSel(id)}').scrollIntoView({ block: 'center' })`)
  await settle(app.driver)
  await app.driver.actions().move({ origin: await app.driver.findElement(By.css(`${cardSel(id)} .lk-card-preview`)) }).perform()
  await app.waitFor(() => app.run(`return !!document.querySelector('${cardSel(id)} [data-action="more"]')`), 30000, 'the card actions')
}

/** Opens a card's "more" menu and picks the entry whose text is `label`. */
async function cardMenu(app, id, label) {
  await hoverCard(app, id)
  await click(app, `${cardSel(id)} [data-action="more"]`)
  await app.waitFor(() => app.run(`return !!document.querySelector('[data-testid="item-more-menu"]')`), 30000, 'the item menu')
  const found = await app.run(
    `const b = [...document.querySelectorAll('[data-testid="item-more-menu"] .lk-menu-item')].find((e) => e.textContent.trim().endsWith(arguments[0]));
     if (b) b.click(); return !!b`,
    label,
  )
  assert.ok(found, `menu entry ${label}`)
}

function sidebarCounts(app) {
  return app.run(`const out = {};
    for (const el of document.querySelectorAll('[data-entry-id]')) {
      const count = el.querySelector('.count');
      out[el.dataset.entryId] = count ? count.textContent.trim() : null;
    }
    return out`)
}

/** What the freedesktop Trash under this data home holds: file names and the paths their .trashinfo names. */
function trashed(profile) {
  const info = join(profile.data, 'Trash', 'info')
  if (!existsSync(info)) return []
  return readdirSync(info)
    .filter((n) => n.endsWith('.trashinfo'))
    .map((n) => {
      const text = readFileSync(join(info, n), 'utf8')
      const path = decodeURIComponent(/^Path=(.*)$/m.exec(text)?.[1] ?? '')
      return { name: n.replace(/\.trashinfo$/, ''), path, header: text.split('\n')[0], dated: /^DeletionDate=\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d$/m.test(text) }
    })
}

describe('every action end to end', { concurrency: false }, () => {
  it('add a folder, tag, favourite, hide, copy, (duplicates), delete to the Trash; all still so after a restart', async () => {
    const profile = freshProfile()
    const gifs = join(profile.dir, 'Fixture GIFs')
    mkdirSync(gifs, { recursive: true })
    const names = ['cat.gif', 'dog.gif', 'party.gif', 'wave.gif', 'spin.gif']
    names.forEach((n, i) => writeFileSync(join(gifs, n), gifBytes({ width: 64, height: 48, frames: 3, seed: i * 11 + 3, transparent: i === 4 })))
    // A byte-identical copy and a near-duplicate (same picture, one frame more).
    copyFileSync(join(gifs, 'cat.gif'), join(gifs, 'cat copy.gif'))
    writeFileSync(join(gifs, 'dog-longer.gif'), gifBytes({ width: 64, height: 48, frames: 4, seed: 1 * 11 + 3 }))
    const all = names.length + 2
    const answer = join(profile.dir, 'dialog-answer.json')
    const env = { ...ENV, LOOPKEEP_TEST_DIALOG_ANSWER_FILE: answer }
    let app = await startApp({ profile, env })
    let tagged, favourite, hidden, gone
    try {
      await app.driver.manage().window().setRect({ width: 1200, height: 800 })
      await waitReady(app)
      assert.equal(await app.run(`return ${STORE}.gifs.length`), 0, 'an empty library to start from')

      // Add the folder: the picker's title, the notifications, then the scan.
      writeFileSync(answer, JSON.stringify(gifs))
      await click(app, '[data-testid="add-folder"]')
      await waitNotice(app, 'Folder Added | Indexing will run in the background.')
      await app.waitFor(() => app.run(`return ${STORE}.gifs.length === ${all} && ${STORE}.gifs.every((g) => g.indexed && g.previewPath)`), 60000, 'the folder indexed')
      await app.waitFor(() => app.run(`return ${STORE}.isIndexing === false`), 60000, 'indexing to end')
      await app.waitFor(
        () => app.run(`const imgs = [...document.querySelectorAll('.lk-card .lk-thumbnail-still')];
          return imgs.length === ${all} && imgs.every((i) => i.complete && i.naturalWidth > 0)`),
        20000,
        'every thumbnail to load',
      )
      // The same folder again only says so.
      await clearNotices(app)
      writeFileSync(answer, JSON.stringify(gifs))
      await click(app, '[data-testid="add-folder"]')
      await waitNotice(app, `Folder already added | ${gifs}`)
      assert.equal(await app.run(`return ${STORE}.indexedFolders.length`), 1)
      await clearNotices(app)

      tagged = await idOf(app, 'party.gif')
      favourite = await idOf(app, 'wave.gif')
      hidden = await idOf(app, 'spin.gif')
      gone = await idOf(app, 'dog.gif')

      // Tag one through the card menu's tag editor.
      await cardMenu(app, tagged, 'Edit tags')
      await app.waitFor(() => app.run(`return !!document.querySelector('[data-testid="tag-quick-input"]')`), 30000, 'the tag editor')
      const input = await app.driver.findElement(By.css('[data-testid="tag-quick-input"]'))
      await input.sendKeys('celebration', Key.ENTER)
      await waitNotice(app, 'Tags updated | Your changes have been saved.')
      await app.run(`document.querySelector('[data-testid="tag-menu-backdrop"]')?.click()`)
      // Its backdrop would take the next menu's click while it closes.
      await app.waitFor(() => app.run(`return !document.querySelector('[data-testid="tag-menu-backdrop"]')`), 30000, 'the tag editor to close')
      assert.deepEqual(await app.run(`return ${STORE}.gifs.find((g) => g.id === arguments[0]).tags`, tagged), ['celebration'])

      // Favourite one, hide another.
      await cardMenu(app, favourite, 'Favorite')
      await waitNotice(app, 'Added to favorites | wave.gif')
      await cardMenu(app, hidden, 'Hide GIF')
      await waitNotice(app, 'GIF hidden | spin.gif')
      await app.waitFor(() => app.run(`return !document.querySelector('${cardSel(hidden)}')`), 30000, 'the hidden card to leave the view')

      // Copy one: the clipboard offers the file as a text/uri-list.
      await clearNotices(app)
      await hoverCard(app, tagged)
      await click(app, `${cardSel(tagged)} [data-action="copy"]`)
      await waitNotice(app, 'Copied to clipboard | party.gif')
      const uris = execFileSync('xclip', ['-o', '-selection', 'clipboard', '-t', 'text/uri-list'], { encoding: 'utf8', timeout: 10000 })
      assert.deepEqual(uris.split(/\r?\n/).filter((l) => l && !l.startsWith('#')), [pathToFileURL(join(gifs, 'party.gif')).href])
      await shots(app, 'copy-toast', async () => {
        await clearNotices(app)
        await hoverCard(app, tagged)
        await click(app, `${cardSel(tagged)} [data-action="copy"]`)
        await waitNotice(app, 'Copied to clipboard | party.gif')
      })
      await clearNotices(app)

      // Bulk tags over the two copies: the menu in the window's middle, one new tag for both.
      const twins = [await idOf(app, 'cat.gif'), await idOf(app, 'cat copy.gif')]
      await clearNotices(app)
      await click(app, '[data-testid="grid-bulk-toggle"]')
      for (const id of twins) await click(app, cardSel(id))
      await click(app, '[data-bulk="bulk-tags"]')
      await app.waitFor(() => app.run(`return !!document.querySelector('[data-testid="tag-quick-input"]')`), 30000, 'the bulk tag menu')
      await (await app.driver.findElement(By.css('[data-testid="tag-quick-input"]'))).sendKeys('twins', Key.ENTER)
      await waitNotice(app, 'Tags updated | Updated tags for 2 GIFs')
      assert.equal(await app.run(`return !!document.querySelector('[data-testid="tag-quick-menu"]')`), false, 'the menu closes')
      assert.deepEqual(await app.run(`return arguments[0].map((id) => ${STORE}.gifs.find((g) => g.id === id).tags)`, twins), [['twins'], ['twins']])
      await clearNotices(app)
      await click(app, '[data-testid="grid-bulk-toggle"]')

      // Duplicates: the default rules search as the view opens; the byte-identical
      // copy and the near-duplicate fall in groups.
      await jsClick(app, '[data-entry-id="duplicates"]')
      await app.waitFor(() => app.run(`return document.querySelector('[data-testid="duplicates-results"]')?.dataset.state === 'groups'`), 30000, 'duplicate groups')
      const groups = await app.run(`return document.querySelectorAll('[data-testid="duplicates-group-head"]').length`)
      assert.ok(groups >= 1, `duplicate groups: ${groups}`)
      await jsClick(app, '[data-entry-id="all"]')
      await app.waitFor(() => app.run(`return !!document.querySelector('${cardSel(gone)}')`), 10000, 'the library grid again')

      // Delete one: the question, then the Trash.
      await cardMenu(app, gone, 'Delete')
      await app.waitFor(() => app.run(`return !!document.querySelector('[data-testid="delete-dialog"]')`), 30000, 'the delete question')
      assert.equal((await app.run(`return document.querySelector('[data-testid="delete-name"]').textContent`)).includes('dog.gif'), true)
      await shots(app, 'delete-confirm')
      await click(app, '[data-testid="delete-accept"]')
      await waitNotice(app, 'Moved to Trash | dog.gif has been moved to the Trash')
      await app.waitFor(() => app.run(`return !${STORE}.gifs.some((g) => g.id === arguments[0])`, gone), 10000, 'the item to leave the library')
      assert.equal(existsSync(join(gifs, 'dog.gif')), false)
      const trash = trashed(profile)
      assert.equal(trash.length, 1)
      assert.deepEqual({ ...trash[0], name: undefined }, { name: undefined, path: join(gifs, 'dog.gif'), header: '[Trash Info]', dated: true })
      assert.ok(existsSync(join(profile.data, 'Trash', 'files', trash[0].name)))
    } finally {
      await app.stop()
    }

    // After a restart: all of it on screen and in the snapshot file.
    app = await startApp({ profile, env })
    try {
      await app.driver.manage().window().setRect({ width: 1200, height: 800 })
      await waitReady(app)
      const snap = readLibrary(profile)
      const byId = Object.fromEntries(snap.gifs.map((g) => [g.id, g]))
      assert.equal(snap.gifs.length, all - 1)
      assert.equal(byId[gone], undefined)
      assert.deepEqual(byId[tagged].tags, ['celebration'])
      assert.deepEqual(byId[favourite].tags, ['favorite'])
      assert.deepEqual(byId[hidden].tags, ['hidden'])
      assert.ok(byId[tagged].usage_count >= 1, 'the copy counted')
      assert.deepEqual(
        snap.gifs.filter((g) => g.file_name.startsWith('cat')).map((g) => g.tags),
        [['twins'], ['twins']],
      )
      await app.waitFor(() => app.run(`return document.querySelectorAll('.lk-card').length === ${all - 2}`), 10000, 'the cards')
      const cards = await app.run(`return [...document.querySelectorAll('.lk-card')].map((c) => c.dataset.id)`)
      assert.equal(cards.includes(gone), false)
      assert.equal(cards.includes(hidden), false)
      const counts = await sidebarCounts(app)
      assert.equal(counts.hidden, '1', JSON.stringify(counts))
      assert.equal(counts['tag:celebration'], '1', JSON.stringify(counts))
      for (const [entry, id] of [
        ['favorites', favourite],
        ['hidden', hidden],
        ['tag:celebration', tagged],
      ]) {
        await jsClick(app, `[data-entry-id="${entry}"]`)
        await app.waitFor(() => app.run(`return [...document.querySelectorAll('.lk-card')].map((c) => c.dataset.id).join() === arguments[0]`, id), 10000, `the ${entry} view`)
      }
    } finally {
      await app.stop()
      removeProfile(profile)
    }
  })

  it('GIPHY: search shows cards, stickers on a checkerboard, download adds a tagged item in the imports folder, 429 and errors', async () => {
    const giphy = await startFakeGiphy()
    const profile = freshProfile()
    const app = await startApp({
      profile,
      env: {
        ...ENV,
        GIPHY_API_KEY: '',
        GIPHY_TEST_KEY: '',
        LOOPKEEP_DEFAULT_GIPHY_API_KEY: 'SharedTestKey0123456789',
        LOOPKEEP_GIPHY_API_BASE: giphy.base,
      },
    })
    try {
      await app.driver.manage().window().setRect({ width: 1200, height: 800 })
      await waitReady(app)
      await jsClick(app, '[data-entry-id="external:search"]')
      await app.waitFor(() => app.run(`return !!document.querySelector('[data-testid="external-area"]')`), 10000, 'the GIPHY area')
      const mark = await app.run(`const b = document.querySelector('[aria-label="GIPHY attribution"] img'); return b && { alt: b.alt, h: b.getBoundingClientRect().height }`)
      assert.deepEqual(mark, { alt: 'Powered by GIPHY', h: 16 })
      const variant = () => app.run(`return document.querySelector('[aria-label="GIPHY attribution"] img').dataset.variant`)
      await setTheme(app, 'dark')
      assert.equal(await variant(), 'dark')
      await setTheme(app, 'light')
      assert.equal(await variant(), 'light')

      const search = await app.driver.findElement(By.css('[data-testid="search-input"]'))
      await search.sendKeys('cats')
      await app.waitFor(() => app.run(`return document.querySelectorAll('[data-testid="external-card"]').length === 8`), 15000, 'the GIPHY cards')
      const cards = await app.run(`return [...document.querySelectorAll('[data-testid="external-card"]')].map((c) => c.querySelector('[data-testid="external-title"]').textContent.trim())`)
      assert.equal(cards[0], 'cats gif 1')
      assert.equal(cards.length, 8)
      // The stills, which load lazily: those in view. A card under the resting
      // pointer plays its original instead, which the stand-in serves over
      // plain http and is no preview.
      await app.waitFor(
        () =>
          app.run(`const shown = [...document.querySelectorAll('[data-testid="external-card"] img')].filter((i) => {
            const r = i.getBoundingClientRect()
            return i.src.startsWith('data:') && r.bottom > 0 && r.top < innerHeight && r.width > 0
          })
          return shown.length > 0 && shown.every((i) => i.complete && i.naturalWidth > 0)`),
        30000,
        'the card previews in view',
      )
      // The masonry's columns follow the window: 4 at 1200 px, at most 2 at 700 px.
      const columns = () => app.run(`return new Set([...document.querySelectorAll('[data-testid="external-card"]')].map((c) => Math.round(c.getBoundingClientRect().left))).size`)
      assert.equal(await columns(), 4)
      await app.driver.manage().window().setRect({ width: 700, height: 600 })
      await app.waitFor(async () => (await columns()) <= 2, 30000, 'two columns at 700 px')
      await app.driver.manage().window().setRect({ width: 1200, height: 800 })
      await shots(app, 'giphy-results')

      // Stickers: the tab reloads, the cards stand on a checkerboard.
      await jsClick(app, '[data-testid="external-tab-stickers"]')
      await app.waitFor(() => app.run(`return document.querySelector('[data-testid="external-title"]')?.textContent.includes('sticker')`), 15000, 'the sticker results')
      assert.equal(await app.run(`return document.querySelectorAll('[data-testid="external-card"] .is-checkerboard').length`), 8)
      await shots(app, 'giphy-stickers')
      await jsClick(app, '[data-testid="external-tab-gifs"]')
      await app.waitFor(() => app.run(`return document.querySelector('[data-testid="external-title"]')?.textContent.includes(' gif ')`), 15000, 'the GIF results')

      // Download to library: a tagged item whose file is in the imports folder.
      await jsClick(app, '[data-testid="external-card"] [data-testid="external-download"]')
      await waitNotice(app, 'Downloaded GIF | cats gif 1 GIF')
      const imported = await app.waitFor(() => app.run(`return ${STORE}.gifs[0] ?? null`), 10000, 'the imported item')
      assert.ok(imported.tags.includes('downloaded'), `tags: ${imported.tags}`)
      assert.ok(imported.filePath.startsWith(join(dataFolder(profile), 'imports') + '/'), imported.filePath)
      assert.ok(existsSync(imported.filePath))
      assert.ok(giphy.requests.includes('/media/0.gif'))
      await clearNotices(app)

      // The shared key rate-limited: the prompt offers a key of one's own.
      giphy.mode = '429'
      await search.clear()
      await search.sendKeys('dogs')
      await app.waitFor(() => app.run(`return !!document.querySelector('[data-testid="confirm-dialog"]')`), 15000, 'the rate-limit prompt')
      assert.equal(await app.run(`return document.querySelector('[data-testid="confirm-dialog"]').textContent.includes('GIPHY limit reached')`), true)
      await shots(app, 'giphy-rate-limit')
      await click(app, '[data-testid="confirm-cancel"]')
      assert.equal(await app.run(`return ${STORE}.giphyDefaultKeyRateLimited`), false)

      // Any other failure: its text in place of the cards.
      giphy.mode = '500'
      await search.clear()
      await search.sendKeys('birds')
      await app.waitFor(() => app.run(`return !!document.querySelector('[data-testid="external-error"]')`), 15000, 'the error text')
      assert.match(await app.run(`return document.querySelector('[data-testid="external-error"]').textContent`), /500/)
      assert.equal(await app.run(`return document.querySelectorAll('[data-testid="external-card"]').length`), 0)
      await shots(app, 'giphy-error')
    } finally {
      await app.stop()
      removeProfile(profile)
      await giphy.close()
    }
  })

  it('GIPHY downloads: three at a time, one per result, each card with its state; a stall fails in plain words, a cancel leaves nothing; a hanging search offers Retry', async () => {
    const giphy = await startFakeGiphy()
    const profile = freshProfile()
    const app = await startApp({
      profile,
      env: {
        ...ENV,
        GIPHY_API_KEY: '',
        GIPHY_TEST_KEY: '',
        LOOPKEEP_DEFAULT_GIPHY_API_KEY: 'SharedTestKey0123456789',
        LOOPKEEP_GIPHY_API_BASE: giphy.base,
        LOOPKEEP_EXTERNAL_DOWNLOAD_STALL_MS: '8000',
        LOOPKEEP_GIPHY_TIMEOUT_MS: '3000',
      },
    })
    const imports = join(dataFolder(profile), 'imports')
    const importedFiles = () => (existsSync(imports) ? readdirSync(imports).sort() : [])
    const card = (i) => `[data-testid="external-card"][data-key="giphy:g${i}"]`
    /** Each card's download state and text, by result number. */
    const states = () =>
      app.run(`const out = {};
        document.querySelectorAll('[data-testid="external-card"]').forEach((c) => {
          const s = c.querySelector('[data-testid="external-download-state"]');
          if (s) out[c.dataset.key.replace('giphy:g', '')] = s.dataset.state + ' ' + s.querySelector('.lk-external-download-text').textContent.trim();
        });
        return out`)
    const mediaAsked = (i) => giphy.requests.filter((p) => p === `/media/${i}.gif`).length
    try {
      await app.driver.manage().window().setRect({ width: 1200, height: 800 })
      await waitReady(app)
      await jsClick(app, '[data-entry-id="external:search"]')
      const search = await app.driver.findElement(By.css('[data-testid="search-input"]'))
      await search.sendKeys('cats')
      await app.waitFor(() => app.run(`return document.querySelectorAll('[data-testid="external-card"]').length === 8`), 15000, 'the GIPHY cards')

      // Two quick clicks on one card, and three more cards: three downloads
      // run, the fourth waits; the twice-clicked result is asked for once.
      giphy.media = 'slow'
      await app.run(`const b = document.querySelector(arguments[0] + ' [data-testid="external-download"]'); b.click(); b.click();
        for (const i of [1, 2, 4]) document.querySelector(arguments[1].replace('N', i) + ' [data-testid="external-download"]').click()`, card(0), card('N'))
      await app.waitFor(async () => {
        const s = await states()
        return ['0', '1', '2'].every((i) => /^downloading .*%$/.test(s[i] ?? '')) && s['4'] === 'queued Waiting to download…'
      }, 30000, 'three downloads under way, the fourth waiting')
      assert.equal(mediaAsked(0), 1)
      assert.equal(mediaAsked(4), 0)
      await shots(app, 'giphy-downloads-running')
      giphy.media = 'ok'
      giphy.release()
      await app.waitFor(() => app.run(`return ${STORE}.gifs.length === 4`), 120000, 'the four downloads in the library')
      assert.deepEqual([0, 1, 2, 4].map(mediaAsked), [1, 1, 1, 1])
      assert.equal(importedFiles().length, 4)
      // Each told once; an area shows a few notices at a time, so when the
      // downloads end together the oldest may be pushed out unseen.
      const told = (await notices(app)).filter((l) => l.startsWith('Downloaded GIF'))
      assert.ok(told.length >= 1 && told.length === new Set(told).size, JSON.stringify(told))
      for (const line of told) assert.match(line, /^Downloaded GIF \| cats gif [1235] GIF$/)
      await clearNotices(app)

      // A download that stalls fails after the stall limit, in plain words,
      // with a retry; nothing is stored.
      giphy.media = 'stall'
      await jsClick(app, `${card(5)} [data-testid="external-download"]`)
      await app.waitFor(async () => /^downloading .*50\s?%$/.test((await states())['5'] ?? ''), 30000, 'the stalled download at half')
      await app.waitFor(async () => (await states())['5'] === 'failed The download stopped: no data arrived for a while.', 60000, 'the stall told')
      await waitNotice(app, 'Failed to import GIF | The download stopped: no data arrived for a while.')
      assert.ok(await app.run(`return !!document.querySelector(arguments[0] + ' [data-testid="external-download-retry"]')`, card(5)))
      assert.equal(importedFiles().length, 4)
      await shots(app, 'giphy-download-failed')
      await clearNotices(app)

      // A stalled download cancelled: the card says so, nothing is stored, no failure is told.
      await jsClick(app, `${card(6)} [data-testid="external-download"]`)
      await app.waitFor(async () => /^downloading .*50\s?%$/.test((await states())['6'] ?? ''), 30000, 'the second stalled download at half')
      await saveScreenshot(app.driver, shotsDir, 'actions-giphy-download-stalled-light-1200x800.png')
      await jsClick(app, `${card(6)} [data-testid="external-download-cancel"]`)
      await app.waitFor(async () => (await states())['6'] === 'cancelled Download cancelled', 30000, 'the cancel told')
      await saveScreenshot(app.driver, shotsDir, 'actions-giphy-download-cancelled-light-1200x800.png')
      assert.equal(importedFiles().length, 4)
      assert.equal(await app.run(`return ${STORE}.gifs.length`), 4)
      assert.deepEqual(await notices(app), [])
      // The card offers the download again once the word has been said.
      await app.waitFor(async () => (await states())['6'] === undefined, 30000, 'the cancelled card back to Download')
      giphy.release()

      // A search that hangs: a plain text in place of the cards, and Retry.
      giphy.mode = 'hang'
      await search.clear()
      await search.sendKeys('birds')
      await app.waitFor(() => app.run(`return !!document.querySelector('[data-testid="external-retry"]')`), 30000, 'the retry')
      assert.equal(
        await app.run(`return document.querySelector('[data-testid="external-error"]').textContent.trim()`),
        'GIPHY did not answer. Check your internet connection and try again.',
      )
      await shots(app, 'giphy-search-hung')
      giphy.mode = 'ok'
      await jsClick(app, '[data-testid="external-retry"]')
      await app.waitFor(() => app.run(`return document.querySelector('[data-testid="external-title"]')?.textContent.includes('birds')`), 15000, 'the retried results')

      // In German: a download under way and one that failed.
      await click(app, '[data-testid="menu-button"]')
      await app.waitFor(() => app.run(`return !!document.querySelector('.lk-app-menu [data-menu="settings"]')`), 10000, 'the application menu')
      await click(app, '.lk-app-menu [data-menu="settings"]')
      await app.waitFor(() => app.run(`return !!document.querySelector('[data-testid="settings-language"]')`), 10000, 'the language choice')
      await app.run(`const s = document.querySelector('[data-testid="settings-language"]'); s.value = 'de'; s.dispatchEvent(new Event('change'))`)
      await app.waitFor(() => app.run(`return document.documentElement.lang === 'de'`), 30000, 'German')
      await click(app, '[data-testid="settings-close"]')
      await app.waitFor(() => app.run(`return !document.querySelector('[data-testid="settings"]')`), 10000, 'the settings closed')
      giphy.media = 'stall'
      await jsClick(app, `${card(1)} [data-testid="external-download"]`)
      await jsClick(app, `${card(2)} [data-testid="external-download"]`)
      await app.waitFor(async () => (await states())['1']?.startsWith('failed Der Download ist stehen geblieben'), 60000, 'a German failure')
      giphy.media = 'slow'
      await jsClick(app, `${card(3)} [data-testid="external-download"]`)
      await app.waitFor(async () => /^downloading Wird heruntergeladen… \d/.test((await states())['3'] ?? ''), 30000, 'a German download under way')
      await saveScreenshot(app.driver, shotsDir, 'actions-giphy-downloads-de-light-1200x800.png')
    } finally {
      await app.stop()
      removeProfile(profile)
      await giphy.close()
    }
  })
})
