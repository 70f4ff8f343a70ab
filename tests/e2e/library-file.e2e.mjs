// The library file replaced while Loop Keep runs, in the real program: a
// copy of the file (an older backup, say) is moved over it; the next edit
// (a sticker mark) does not write over the copy: the page keeps the mark,
// and a dialog says the file was changed outside Loop Keep and asks what to
// keep. Keeping Loop Keep's library saves it in the file's place and keeps
// the copy beside, byte for byte; loading the file shows the copy and drops
// the mark. Screenshots of the dialog, light and dark at 1200×800 and
// 800×600 and in German, land in build/release/e2e/ (library-file-*.png).
//
//   xvfb-run -a node --test tests/e2e/library-file.e2e.mjs   (scripts/e2e does this)
import { describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { mkdirSync, readFileSync, readdirSync, renameSync, writeFileSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { By } from 'selenium-webdriver'
import { dataFolder, freshProfile, LIBRARY_FILE_NAME, libraryFile, removeProfile, root, startApp, STORE } from './lib/app.mjs'
import { addFolderAsUser, clearNotices, openInspector, readyWithoutTour, settle, waitNotice, watchNotices } from './lib/waits.mjs'
import { inEachLook, saveScreenshot } from './lib/screenshot.mjs'
import { gifBytes } from '../support/gif.mjs'

const shotsDir = resolve(root, process.env.LOOPKEEP_BUILD ?? 'build/release', 'e2e')
const COUNT = 6

const RUNS = [
  {
    lang: 'en',
    looks: true,
    choice: 'library-file-keep-mine',
    title: 'The library file was changed outside Loop Keep',
    env: { LANGUAGE: 'en_US', LANG: 'en_US.UTF-8', LC_ALL: '' },
  },
  {
    lang: 'de',
    looks: false,
    choice: 'library-file-reload',
    title: 'Die Bibliotheksdatei wurde außerhalb von Loop Keep geändert',
    env: { LANGUAGE: 'de_DE', LANG: 'de_DE.UTF-8', LC_ALL: '' },
  },
]

describe('a library file replaced while Loop Keep runs', { concurrency: false }, () => {
  for (const run of RUNS) {
    it(`${run.lang}: a sticker mark does not write over the copy; ${run.choice} settles it`, async () => {
      const profile = freshProfile()
      const gifs = join(profile.dir, 'Reactions')
      mkdirSync(gifs, { recursive: true })
      for (let i = 0; i < COUNT; i++) {
        writeFileSync(join(gifs, `clip-${i}.gif`), gifBytes({ width: 64, height: 48, frames: 4, seed: i * 5 + 2, transparent: true }))
      }
      const folder = dataFolder(profile)
      const file = libraryFile(profile)
      const answer = join(profile.dir, 'dialog-answer.json')
      const app = await startApp({ profile, env: { ...run.env, LOOPKEEP_TEST_DIALOG_ANSWER_FILE: answer } })
      const exists = (css) => app.run(`return !!document.querySelector(${JSON.stringify(css)})`)
      const sticker = (id) => app.run(`return ${STORE}.gifs.find((g) => g.id === arguments[0]).isSticker`, id)
      const stickerOnDisk = (id) => JSON.parse(readFileSync(file, 'utf8')).gifs.find((g) => g.id === id).is_sticker
      try {
        await app.driver.manage().window().setRect({ width: 1200, height: 800 })
        await app.window('main')
        await readyWithoutTour(app)
        await addFolderAsUser(app, answer, gifs, COUNT)
        assert.equal(await app.run(`return ${STORE}.gifs.every((g) => g.hasTransparency)`), true, 'sticker candidates all')
        await app.waitFor(() => readFileSync(file, 'utf8').includes('clip-5.gif'), 30000, 'the folder saved')

        // A copy of the file, one title told apart, moved over it as a file manager restores a backup.
        const record = JSON.parse(readFileSync(file, 'utf8'))
        const [first, second] = record.gifs
        second.title = 'from the copy'
        const copy = JSON.stringify(record, null, 2)
        writeFileSync(join(profile.dir, 'backup.json'), copy)
        renameSync(join(profile.dir, 'backup.json'), file)

        await watchNotices(app)
        await app.driver.findElement(By.css(`.lk-card[data-id="${first.id}"]`)).click()
        await openInspector(app)
        await app.driver.findElement(By.css('[data-action="sticker"]')).click()
        await app.waitFor(() => exists('[data-testid="library-file-changed"]'), 30000, 'the changed-file dialog')
        assert.equal(await app.run(`return document.querySelector('.lk-dialog-title')?.textContent.trim()`), run.title)
        // The mark stays in the page; the copy stays in the file, with nothing beside it.
        assert.equal(await sticker(first.id), true)
        assert.equal(readFileSync(file, 'utf8'), copy)
        assert.deepEqual(readdirSync(folder).filter((n) => n.startsWith(LIBRARY_FILE_NAME)), [LIBRARY_FILE_NAME])

        // The indexing's own notice is closed first, as a user closes it, so the pictures show the dialog alone.
        await clearNotices(app)
        await app.driver.actions().move({ x: 2, y: 2, origin: 'viewport' }).perform()
        await settle(app.driver)
        if (run.looks) {
          await inEachLook(app, ({ mode, width, height }) => saveScreenshot(app.driver, shotsDir, `library-file-changed-${mode}-${width}x${height}.png`))
        } else {
          await saveScreenshot(app.driver, shotsDir, `library-file-changed-${run.lang}-light-1200x800.png`)
        }

        await app.driver.findElement(By.css(`[data-testid="${run.choice}"]`)).click()
        await app.waitFor(async () => !(await exists('[data-testid="library-file-changed"]')), 30000, 'the dialog to close')
        const beside = () => readdirSync(folder).filter((n) => n.startsWith(`${LIBRARY_FILE_NAME}.outside-`))
        if (run.choice === 'library-file-keep-mine') {
          // Loop Keep's library, with the mark, in the file; the copy beside it, as the notice says.
          const kept = await waitNotice(app, /^Loop Keep's library was saved \| The other file was kept beside it, as /)
          assert.equal(stickerOnDisk(first.id), true)
          assert.deepEqual(beside(), [kept.split(', as ')[1].slice(folder.length + 1)])
          assert.equal(readFileSync(join(folder, beside()[0]), 'utf8'), copy)
          await saveScreenshot(app.driver, shotsDir, 'library-file-kept-light-1200x800.png')
        } else {
          // The copy as the library; the mark is gone, and nothing was written.
          await app.waitFor(() => app.run(`return ${STORE}.gifs.some((g) => g.title === 'from the copy')`), 30000, 'the copy loaded')
          assert.equal(await sticker(first.id), false)
          assert.equal(readFileSync(file, 'utf8'), copy)
          assert.deepEqual(beside(), [])
        }
        // Saving works again, over the file as it now stands.
        await app.driver.findElement(By.css('[data-action="sticker"]')).click()
        const expected = run.choice === 'library-file-keep-mine' ? false : true
        await app.waitFor(() => stickerOnDisk(first.id) === expected, 30000, 'the next mark saved')
        assert.equal(await exists('[data-testid="library-file-changed"]'), false)
      } finally {
        await app.stop()
        removeProfile(profile)
      }
    })
  }
})
