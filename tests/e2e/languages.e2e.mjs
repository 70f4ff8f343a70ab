// The main window in German and Swedish, in the real program on real files:
// the list view with its sizes and lengths in the language's numbers, a
// notice, and the sidebar's menu on a folder read in the chosen language.
// Screenshots, light and dark at 1200×800 and 800×600, land in
// build/release/e2e/ (languages-*.png).
//
//   xvfb-run -a node --test tests/e2e/languages.e2e.mjs   (scripts/e2e does this)
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { By } from 'selenium-webdriver'
import { freshProfile, removeProfile, root, startApp, STORE, waitLibrary } from './lib/app.mjs'
import { inEachLook, saveScreenshot } from './lib/screenshot.mjs'
import { clearNotices, closeTour, settle, waitNotice, watchNotices } from './lib/waits.mjs'

const shotsDir = resolve(root, process.env.LOOPKEEP_BUILD ?? 'build/release', 'e2e')
const ENV = { LANGUAGE: 'en_US', LANG: 'en_US.UTF-8', LC_ALL: '' }
const catalog = (code) => JSON.parse(readFileSync(resolve(root, `src/renderer/src/i18n/locales/${code}.json`), 'utf8'))

let profile
let app

// The error the back end stores on a folder whose walk found nothing it held;
// a refresh that reads the folder clears it, so each language sets it again.
const FOUND_NOTHING = 'No GIF files found in this folder: is its drive connected? Its GIFs are kept until it can be read; remove the folder to drop them'
const markEmptyFolder = () =>
  app.run(`const s = ${STORE}; s.indexedFolders = s.indexedFolders.map((f, i) => (i === 1 ? { ...f, error: ${JSON.stringify(FOUND_NOTHING)} } : f))`)

const text = (selector) => app.run(`return document.querySelector(${JSON.stringify(selector)})?.textContent.trim() ?? null`)
const click = (testid) => app.driver.findElement(By.css(`[data-testid="${testid}"]`)).click()

async function chooseLanguage(code) {
  await app.run(`window.__LOOP_KEEP__ && document.dispatchEvent(new KeyboardEvent('keydown', { key: ',', code: 'Comma', ctrlKey: true, bubbles: true }))`)
  await app.waitFor(() => app.run(`return !!document.querySelector('[data-testid="settings-language"]')`), 30000, 'the settings open')
  await app.run(`const s = document.querySelector('[data-testid="settings-language"]'); s.value = ${JSON.stringify(code)}; s.dispatchEvent(new Event('change'))`)
  await app.waitFor(() => app.run(`return document.documentElement.lang === ${JSON.stringify(code)}`), 30000, `the page in ${code}`)
  await click('settings-close')
  await app.waitFor(() => app.run(`return !document.querySelector('[data-testid="settings-overlay"]')`), 30000, 'the settings closed')
}

async function openFolderMenu() {
  await app.run(`document.querySelector('.lk-sidebar-entry .has-error').closest('.lk-sidebar-entry').scrollIntoView({ block: 'center' })`)
  await settle(app.driver)
  const entry = await app.driver.findElement(By.css('.lk-sidebar-entry .has-error'))
  await app.driver.actions().contextClick(entry).perform()
  await app.waitFor(() => app.run(`return !!document.querySelector('[data-testid="context-remove"]')`), 30000, 'the folder menu')
}

before(async () => {
  profile = freshProfile()
  const gifs = join(profile.dir, 'Bilder')
  mkdirSync(gifs, { recursive: true })
  // A short loop (0.3 s) and a long one, so the lengths read in seconds and in minutes.
  execFileSync('convert', ['-delay', '15', '-size', '120x80', 'xc:#3366cc', 'xc:#cc6633', '-loop', '0', join(gifs, 'kurz.gif')])
  execFileSync('convert', ['-delay', '3270', '-size', '160x90', 'xc:#33cc66', 'xc:#6633cc', '-loop', '0', join(gifs, 'lang.gif')])
  const answer = join(profile.dir, 'dialog-answer.json')
  app = await startApp({ profile, env: { ...ENV, LOOPKEEP_TEST_DIALOG_ANSWER_FILE: answer } })
  await app.driver.manage().window().setRect({ width: 1200, height: 800 })
  await app.window('main')
  await waitLibrary(app)
  await closeTour(app)
  writeFileSync(answer, JSON.stringify(gifs))
  await click('add-folder')
  await app.waitFor(() => app.run(`return ${STORE}.gifs.length === 2 && ${STORE}.gifs.every((g) => g.indexed)`), 60000, 'the folder indexed')
  await app.waitFor(() => app.run(`return ${STORE}.isIndexing === false`), 60000, 'indexing to end')
  // A second folder that a walk found empty: its stored error is the back end's English sentence.
  const empty = join(profile.dir, 'Leer')
  mkdirSync(empty, { recursive: true })
  writeFileSync(answer, JSON.stringify(empty))
  await click('add-folder')
  await app.waitFor(() => app.run(`return ${STORE}.indexedFolders.length === 2 && ${STORE}.isIndexing === false`), 60000, 'the second folder')
  await watchNotices(app)
  await clearNotices(app)
  await click('view-list')
  await app.waitFor(() => app.run(`return !!document.querySelector('[data-testid="list-scroll"]')`), 30000, 'the list')
})

after(async () => {
  await app?.stop()
  if (profile) removeProfile(profile)
})

describe('the main window in German and Swedish', { concurrency: false }, () => {
  for (const code of ['de', 'sv']) {
    it(`${code}: the list, a notice and the folder menu read in the language`, async () => {
      const texts = catalog(code)
      await chooseLanguage(code)
      await markEmptyFolder()
      await app.waitFor(() => app.run(`return !!document.querySelector('[data-testid="folder-error"]')`), 30000, 'the folder error shown')

      // The list: headers from the catalog, the short loop in seconds with the language's comma.
      assert.equal(await text('[data-testid="list-head"] [data-column="length"]'), texts.library.list.column.length)
      const lengths = await app.run(`return [...document.querySelectorAll('[data-testid="list-scroll"] .lk-list-cell[data-column="length"]')].map((c) => c.textContent.trim())`)
      assert.ok(lengths.includes('0,3 s'), `a 0.3 s loop reads "0,3 s": ${lengths}`)
      assert.ok(lengths.includes('1:05'), `a 65 s loop reads "1:05": ${lengths}`)
      assert.equal(await text('[data-testid="folder-error"]'), texts.sidebar.folders.errors.foundNothing)
      await inEachLook(app, async ({ mode, width, height }) => {
        await settle(app.driver)
        await saveScreenshot(app.driver, shotsDir, `languages-${code}-list-${mode}-${width}x${height}.png`)
      })

      // A notice: the refresh's, in the language.
      await inEachLook(app, async ({ mode, width, height }) => {
        await clearNotices(app)
        await click('toolbar-refresh')
        await waitNotice(app, `${texts.notifications.refresh.scanning} | ${texts.notifications.refresh.scanningMessage}`)
        await settle(app.driver)
        await saveScreenshot(app.driver, shotsDir, `languages-${code}-notice-${mode}-${width}x${height}.png`)
      })
      await app.waitFor(() => app.run(`return ${STORE}.isIndexing === false`), 60000, 'the refresh to end')
      await clearNotices(app)
      await markEmptyFolder()

      // The sidebar's menu on a folder.
      await inEachLook(app, async ({ mode, width, height }) => {
        await openFolderMenu()
        // After its icon's ligature name.
        assert.ok((await text('[data-testid="context-remove"]')).endsWith(texts.sidebar.actions.removeFolder))
        await settle(app.driver)
        await saveScreenshot(app.driver, shotsDir, `languages-${code}-folder-menu-${mode}-${width}x${height}.png`)
        await app.run(`document.activeElement?.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))`)
        await app.waitFor(() => app.run(`return !document.querySelector('[data-testid="context-remove"]')`), 30000, 'the menu closed')
      })
    })
  }
})
