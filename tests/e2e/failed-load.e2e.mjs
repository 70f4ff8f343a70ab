// A library file that is cut short, in the real program: the main window
// says it could not be loaded; in the settings a changed switch, an export
// and a merging import are refused with notices that say why, and the
// file stays byte for byte, with nothing written beside it; the import that
// replaces the library still runs, keeps the cut file beside as
// ".corrupt-<time>" and says where, over the settings; the failed screen
// names that way out, and settings closed right after the import starts
// leave the notice to the window. Screenshots of the refusals and of that
// notice (and, in German, of the screen and the notice after the settings
// closed), light and dark at 1200×800 and 800×600, land in build/release/e2e/.
//
//   xvfb-run -a node --test tests/e2e/failed-load.e2e.mjs   (scripts/e2e does this)
import { describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { freshProfile, itemRecords, libraryRecord, removeProfile, root, startApp } from './lib/app.mjs'
import { clearNotices, resizeTo, settle, waitNotice, watchNotices } from './lib/waits.mjs'
import { inEachLook, saveScreenshot } from './lib/screenshot.mjs'

const shotsDir = resolve(root, process.env.LOOPKEEP_BUILD ?? 'build/release', 'e2e')
const SNAPSHOT = 'gif-library-snapshot.json'
const STORE = `document.getElementById('app').__vue_app__.config.globalProperties.$pinia._s.get('gif')`
const REFUSED = 'The library could not be loaded, so it is not saved or exported until it loads; the library file is left as it is'
const WAY_OUT = 'To load a backup in its place, open Settings → Import library → Replace. The file that could not be read is kept beside the new library.'
const KEPT_DE = 'nicht geladen werden konnte, wurde aufbewahrt'
const WAY_OUT_DE =
  'Um stattdessen eine Sicherung zu laden, öffne Einstellungen → Bibliothek importieren → Ersetzen. Die Datei, die nicht gelesen werden konnte, wird neben der neuen Bibliothek aufbewahrt.'
// Where the notice that names the kept file (its title's words, a pattern) lies: in the settings or not, and on top at its centre, inside the window.
const KEPT_PLACE = `const n = [...document.querySelectorAll('.lk-notification')].find((n) => new RegExp(arguments[0]).test(n.textContent));
  if (!n) return null; const r = n.getBoundingClientRect(); const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
  return { inSettings: !!n.closest('[data-testid="settings"]'), onTop: r.top >= 0 && r.bottom <= innerHeight && r.left >= 0 && r.right <= innerWidth && n.contains(hit) }`

/** A library of `count` items as the program writes it (the files need not exist for this). */
function libraryText(count, indexed_folders = []) {
  return JSON.stringify(libraryRecord({ gifs: itemRecords(count), indexed_folders }), null, 2)
}

describe('a library file cut short', { concurrency: false }, () => {
  it('refuses the settings switch, the export and a merge with notices, keeps the file, and a replacing import keeps it beside', async () => {
    const profile = freshProfile()
    const folder = join(profile.data, 'Loop Keep')
    const file = join(folder, SNAPSHOT)
    const whole = libraryText(300)
    const cut = whole.slice(0, Math.floor(whole.length * 0.6))
    mkdirSync(folder, { recursive: true })
    writeFileSync(file, cut)
    const backup = join(profile.dir, 'backup.json')
    writeFileSync(backup, whole)
    const exported = join(profile.dir, 'export.json')
    const answer = join(profile.dir, 'dialog-answer.json')
    const answerWith = (value) => writeFileSync(answer, JSON.stringify(value))
    const app = await startApp({ profile, env: { LOOPKEEP_TEST_DIALOG_ANSWER_FILE: answer, LANGUAGE: 'en_US', LANG: 'en_US.UTF-8', LC_ALL: '' } })
    const exists = (css) => app.run(`return !!document.querySelector(${JSON.stringify(css)})`)
    const click = (testid) => app.driver.findElement({ css: `[data-testid="${testid}"]` }).click()
    const shot = async (name) => {
      await app.driver.actions().move({ x: 2, y: 2, origin: 'viewport' }).perform()
      await settle(app.driver)
      await saveScreenshot(app.driver, shotsDir, name)
    }
    const importWith = async (choice) => {
      answerWith(backup)
      await click('import-button')
      await app.waitFor(() => exists('[data-testid="import-dialog"]'), 10000, 'the import choice')
      if (choice === 'replace') await app.driver.findElement({ css: '[data-testid="import-dialog"] [data-choice="replace"]' }).click()
      await click('import-accept')
    }
    try {
      await app.window('main')
      await app.waitFor(() => app.run(`try { return ${STORE}.libraryStatus === 'failed' } catch { return false }`), 30000, 'the load to fail')
      await app.driver.manage().window().setRect({ width: 1200, height: 800 })
      await app.waitFor(() => exists('[role="alert"]'), 10000, 'the notice that the library could not be loaded')
      // The screen names the way out.
      assert.equal(await app.run(`return document.querySelector('[data-testid="library-not-loaded-way-out"]').textContent.trim()`), WAY_OUT)
      assert.equal(await exists('[data-testid="library-not-loaded-settings"]'), true)
      await shot('failed-load-main-light-1200x800.png')
      // It lies over the menu: closed, as a user closes it, to reach the settings.
      await clearNotices(app)
      await click('menu-button')
      await app.waitFor(() => exists('.lk-app-menu [data-menu="settings"]'), 10000, 'the application menu')
      await app.driver.findElement({ css: '.lk-app-menu [data-menu="settings"]' }).click()
      await app.waitFor(() => exists('[data-testid="settings"]'), 10000, 'settings open')
      await watchNotices(app)

      // Each refusal as a user meets it, in both modes and sizes.
      for (const mode of ['light', 'dark']) {
        await app.driver.findElement({ css: `[data-theme-mode="${mode}"]` }).click()
        await app.waitFor(async () => (await app.run("return document.documentElement.classList.contains('dark')")) === (mode === 'dark'), 30000, mode)
        for (const [width, height] of [
          [1200, 800],
          [800, 600],
        ]) {
          await resizeTo(app, width, height)
          // One at a time: on a small window a notice covers the next button.
          const refusals = [
            ['switch', 'Settings not saved', () => click('settings-hide-stickers')],
            ['export', 'Export Failed', () => (answerWith(exported), click('export-button'))],
            ['merge', 'Import Failed', () => importWith('merge')],
          ]
          for (const [what, title, act] of refusals) {
            await clearNotices(app)
            await act()
            await waitNotice(app, `${title} | ${REFUSED}`)
            await shot(`failed-load-refused-${what}-${mode}-${width}x${height}.png`)
          }
        }
      }
      assert.equal(readFileSync(file, 'utf8'), cut)
      assert.deepEqual(readdirSync(folder).sort(), ['.loop-keep.lock', SNAPSHOT])
      assert.equal(existsSync(exported), false)

      // The way out: the backup replaces the library; the cut file is kept beside.
      await clearNotices(app)
      await importWith('replace')
      const kept = await waitNotice(app, /^The library file that could not be loaded was kept \| It is beside the new library, as /)
      // Over the settings, where the user is, not in the window's place beneath them.
      await settle(app.driver)
      assert.deepEqual(await app.run(KEPT_PLACE, 'could not be loaded was kept'), { inSettings: true, onTop: true })
      await app.waitFor(() => app.run(`return ${STORE}.libraryStatus === 'ready' && ${STORE}.gifs.length === 300`), 30000, 'the imported library')
      const keptPath = kept.split(', as ')[1]
      assert.match(keptPath, new RegExp(`^${folder.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}/${SNAPSHOT.replace('.', '\\.')}\\.corrupt-\\d{8}T\\d{6}Z$`))
      assert.equal(readFileSync(keptPath, 'utf8'), cut)
      assert.equal(JSON.parse(readFileSync(file, 'utf8')).gifs.length, 300)
      for (const mode of ['light', 'dark']) {
        await app.driver.findElement({ css: `[data-theme-mode="${mode}"]` }).click()
        for (const [width, height] of [
          [1200, 800],
          [800, 600],
        ]) {
          await resizeTo(app, width, height)
          await shot(`failed-load-kept-${mode}-${width}x${height}.png`)
        }
      }
      // Saving and exporting work again.
      await clearNotices(app)
      answerWith(exported)
      await click('export-button')
      await waitNotice(app, 'Export Successful | Your library has been exported successfully')
      assert.equal(JSON.parse(readFileSync(exported, 'utf8')).gifs.length, 300)
    } finally {
      await app.stop()
      removeProfile(profile)
    }
  })

  it('from the way out the screen names, in German: closing the settings right after a replacing import starts still gives the notice, in the window', async () => {
    const profile = freshProfile()
    const folder = join(profile.data, 'Loop Keep')
    const whole = libraryText(40, [{ id: '00000000-0000-4000-8000-000000000100', path: '/home/user/GIFs', date_added: '2024-05-01T10:00:00Z', last_scan: null, error: null }])
    mkdirSync(folder, { recursive: true })
    writeFileSync(join(folder, SNAPSHOT), whole.slice(0, Math.floor(whole.length / 2)))
    const backup = join(profile.dir, 'backup.json')
    writeFileSync(backup, whole)
    const answer = join(profile.dir, 'dialog-answer.json')
    writeFileSync(answer, JSON.stringify(backup))
    const app = await startApp({ profile, env: { LOOPKEEP_TEST_DIALOG_ANSWER_FILE: answer, LANGUAGE: 'de_DE', LANG: 'de_DE.UTF-8', LC_ALL: '' } })
    const exists = (css) => app.run(`return !!document.querySelector(${JSON.stringify(css)})`)
    const click = (testid) => app.driver.findElement({ css: `[data-testid="${testid}"]` }).click()
    try {
      await app.window('main')
      await app.waitFor(() => app.run(`try { return ${STORE}.libraryStatus === 'failed' } catch { return false }`), 30000, 'the load to fail')
      await resizeTo(app, 1200, 800)
      await app.waitFor(() => app.run(`return document.documentElement.lang === 'de'`), 10000, 'the page in German')
      assert.equal(await app.run(`return document.querySelector('[data-testid="library-not-loaded-way-out"]').textContent.trim()`), WAY_OUT_DE)
      await clearNotices(app)
      await inEachLook(app, ({ mode, width, height }) => saveScreenshot(app.driver, shotsDir, `failed-load-way-out-de-${mode}-${width}x${height}.png`))
      await resizeTo(app, 1200, 800)
      // The screen's own button opens the settings; the import is asked for, then the settings closed at once.
      await click('library-not-loaded-settings')
      await app.waitFor(() => exists('[data-testid="settings"]'), 10000, 'settings open')
      await watchNotices(app)
      await click('import-button')
      await app.waitFor(() => exists('[data-testid="import-dialog"]'), 10000, 'the import choice')
      await app.driver.findElement({ css: '[data-testid="import-dialog"] [data-choice="replace"]' }).click()
      await click('import-accept')
      await click('settings-close')
      await app.waitFor(async () => !(await exists('[data-testid="settings"]')), 10000, 'the settings to close')
      await waitNotice(app, /^Die Bibliotheksdatei, die nicht geladen werden konnte, wurde aufbewahrt \| Sie liegt neben der neuen Bibliothek, als /)
      await app.waitFor(() => app.run(`return ${STORE}.libraryStatus === 'ready' && ${STORE}.gifs.length === 40`), 30000, 'the imported library')
      await settle(app.driver)
      assert.deepEqual(await app.run(KEPT_PLACE, KEPT_DE), { inSettings: false, onTop: true })
      await inEachLook(app, async ({ mode, width, height }) => {
        assert.deepEqual(await app.run(KEPT_PLACE, KEPT_DE), { inSettings: false, onTop: true }, `${mode} ${width}×${height}`)
        await saveScreenshot(app.driver, shotsDir, `failed-load-kept-closed-de-${mode}-${width}x${height}.png`)
      })
    } finally {
      await app.stop()
      removeProfile(profile)
    }
  })
})
