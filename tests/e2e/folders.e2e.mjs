// A library of thousands of folders in the real program: the sidebar draws
// only the folder rows in view, Tab walks the folder rows one after another
// past the first screenful (focus never lost as rows come and go), Shift+Tab
// walks back, the end of the list shows the last folder, and a folder's
// error text shows under its name. Screenshots of the folder list, light and
// dark at 1200×800 and 800×600, land in build/release/e2e/ (folders-*.png).
//
//   xvfb-run -a node --test tests/e2e/folders.e2e.mjs   (scripts/e2e does this)
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { mkdirSync, writeFileSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { Key } from 'selenium-webdriver'
import { freshProfile, libraryFile, libraryRecord, removeProfile, root, startApp, waitLibrary } from './lib/app.mjs'
import { inEachLook, screenshot } from './lib/screenshot.mjs'
import { closeTour, settle } from './lib/waits.mjs'

const shotsDir = resolve(root, process.env.LOOPKEEP_BUILD ?? 'build/release', 'e2e')
const FOLDERS = 3000
const ERROR = 'No GIF files found in this folder: is its drive connected?'
// The sidebar's scrolled element (the overlay scrollbars' viewport).
const SIDEBAR_VIEWPORT = `(document.querySelector('.lk-sidebar-scroll [data-overlayscrollbars-viewport]') ?? document.querySelector('.lk-sidebar-scroll'))`
const folderId = (i) => `00000000-0000-4000-8000-${String(i).padStart(12, '0')}`

let profile
let app

const drawnFolders = () =>
  app.run(`return [...document.querySelectorAll('[data-section="folders"] [data-entry-id^="folder:"]')].map((e) => e.dataset.entryId)`)
const focusedEntry = () => app.run(`return document.activeElement?.dataset?.entryId ?? null`)
const press = (...keys) => app.driver.actions().sendKeys(...keys).perform()
const shiftTab = () => app.driver.actions().keyDown(Key.SHIFT).sendKeys(Key.TAB).keyUp(Key.SHIFT).perform()

before(async () => {
  profile = freshProfile()
  const home = join(profile.dir, 'Folders')
  const folders = []
  for (let i = 1; i <= FOLDERS; i++) {
    const path = join(home, `Folder ${String(i).padStart(4, '0')}`)
    mkdirSync(path, { recursive: true })
    folders.push({ id: folderId(i), path, date_added: '2024-01-01T00:00:00Z', last_scan: null, error: i === 3 ? ERROR : null })
  }
  mkdirSync(join(profile.data, 'Loop Keep'), { recursive: true })
  writeFileSync(libraryFile(profile), JSON.stringify(libraryRecord({ indexed_folders: folders })))
  app = await startApp({ profile, env: { LANGUAGE: 'en_US', LANG: 'en_US.UTF-8', LC_ALL: '' } })
  await app.driver.manage().window().setRect({ width: 1200, height: 800 })
  await app.window('main')
  await waitLibrary(app, 'ready', 60000)
  await closeTour(app)
})

after(async () => {
  await app?.stop()
  if (profile) removeProfile(profile)
})

describe('thousands of folders', () => {
  it('draws the rows in view and the ends of the list, with the error text under its folder', async () => {
    await app.waitFor(async () => (await drawnFolders()).length > 0, 30000, 'folder rows')
    const drawn = await drawnFolders()
    assert.ok(drawn.length < 100, `${drawn.length} folder rows in the page`)
    assert.equal(drawn.at(-1), `folder:${join(profile.dir, 'Folders', `Folder ${FOLDERS}`)}`)
    const error = await app.run(`return document.querySelector('[data-testid="folder-error"]')?.textContent`)
    assert.equal(error, ERROR)
  })

  it('Tab walks the folder rows one by one past the first screenful, and Shift+Tab walks back', async () => {
    const first = `folder:${join(profile.dir, 'Folders', 'Folder 0001')}`
    await app.run(`document.querySelector('[data-section="folders"] [data-entry-id="' + CSS.escape(arguments[0]) + '"]').focus()`, first)
    assert.equal(await focusedEntry(), first)
    const seen = [first]
    for (let i = 0; i < 60; i++) {
      await press(Key.TAB)
      // Focus moves at once; the window follows the scroll it makes.
      await app.waitFor(async () => (await focusedEntry()) !== seen.at(-1), 10000, `focus to leave ${seen.at(-1)}`)
      seen.push(await focusedEntry())
    }
    const want = Array.from({ length: 61 }, (_, i) => `folder:${join(profile.dir, 'Folders', `Folder ${String(i + 1).padStart(4, '0')}`)}`)
    assert.deepEqual(seen, want)
    for (let i = 0; i < 5; i++) await shiftTab()
    await app.waitFor(async () => (await focusedEntry()) === want[55], 10000, 'Shift+Tab back five rows')
  })

  it('scrolled to its end, the list shows the last folders', async () => {
    await app.run(`document.activeElement?.blur()`)
    const last = `folder:${join(profile.dir, 'Folders', `Folder ${FOLDERS}`)}`
    const beforeLast = `folder:${join(profile.dir, 'Folders', `Folder ${FOLDERS - 1}`)}`
    await app.run(`${SIDEBAR_VIEWPORT}.scrollTop = 1e9`)
    await app.waitFor(async () => (await drawnFolders()).includes(beforeLast), 10000, 'the last rows drawn')
    const inView = await app.run(
      `const r = document.querySelector('[data-entry-id="' + CSS.escape(arguments[0]) + '"]').getBoundingClientRect(); return r.bottom <= innerHeight && r.top >= 0`,
      last,
    )
    assert.equal(inView, true)
  })

  it('screenshots: the folder list, light and dark, at 1200×800 and 800×600', async () => {
    mkdirSync(shotsDir, { recursive: true })
    await inEachLook(app, async ({ mode, width, height }) => {
      // The error row and the folders after it in view.
      await app.run(`${SIDEBAR_VIEWPORT}.scrollTop = 0`)
      await app.run(`document.querySelector('[data-section="folders"]').scrollIntoView({ block: 'start' })`)
      await settle(app.driver)
      writeFileSync(join(shotsDir, `folders-${mode}-${width}x${height}.png`), await screenshot(app.driver))
    })
  })
})
