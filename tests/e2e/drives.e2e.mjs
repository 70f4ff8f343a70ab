// Drives inside a library folder, in the real program and on real mounts:
// a user adds ~/Pictures with a camera card mounted at ~/Pictures/Camera,
// tags the GIFs, unplugs the card (its mount point left empty, then removed
// as an automounter does) and presses Settings → Reindex: every item keeps
// its tags and the folder says which drive is not there. With the card back
// (mounted again, under a new device number) Refresh reads it and the error
// goes. And a folder that can be no library folder (the disk's root) is
// refused with its reason when it is picked, before anything is saved or
// scanned. Mounting needs root (the sandbox and CI run as root); elsewhere
// the file is skipped. Screenshots, light and dark at 1200×800 and 800×600
// and in German, land in build/release/e2e/ (drives-*.png).
//
//   xvfb-run -a node --test tests/e2e/drives.e2e.mjs   (scripts/e2e does this)
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { spawnSync } from 'node:child_process'
import { mkdirSync, mkdtempSync, rmdirSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, resolve } from 'node:path'
import { freshProfile, readLibrary, removeProfile, root, startApp, STORE, waitLibrary } from './lib/app.mjs'
import { inEachLook, saveScreenshot } from './lib/screenshot.mjs'
import { clearNotices, resizeTo, settle, waitNotice, watchNotices } from './lib/waits.mjs'
import { gifBytes } from '../support/gif.mjs'

const shotsDir = resolve(root, process.env.LOOPKEEP_BUILD ?? 'build/release', 'e2e')
const ENV = { LANGUAGE: 'en_US', LANG: 'en_US.UTF-8', LC_ALL: '' }
const CARD = ['beach.gif', 'dog.gif', 'sunset.gif']

const run = (cmd, args) => spawnSync(cmd, args, { stdio: 'ignore' }).status === 0
const canMount = (() => {
  if (process.getuid?.() !== 0) return false
  const probe = mkdtempSync(join(tmpdir(), 'lk-e2e-mount-'))
  const ok = run('mount', ['-t', 'tmpfs', '-o', 'size=4m', 'lk-e2e-probe', probe])
  if (ok) run('umount', [probe])
  rmdirSync(probe)
  return ok
})()

let profile
let app
let pictures
let camera
let answer

const byName = (lib) => Object.fromEntries(lib.gifs.map((g) => [g.file_name, g]))
const click = (testid) => app.driver.findElement({ css: `[data-testid="${testid}"]` }).click()
const exists = (css) => app.run(`return !!document.querySelector(${JSON.stringify(css)})`)
const text = (css) => app.run(`const e = document.querySelector(${JSON.stringify(css)}); return e ? e.textContent.trim() : null`)

/** The camera card: a tmpfs at ~/Pictures/Camera with its GIFs. */
function plugCard() {
  mkdirSync(camera, { recursive: true })
  assert.ok(run('mount', ['-t', 'tmpfs', '-o', 'size=4m', 'lk-e2e-card', camera]), 'mount the card')
  CARD.forEach((name, i) => writeFileSync(join(camera, name), gifBytes({ frames: 2, seed: 40 + i })))
}

async function shots(name, prepare) {
  await inEachLook(app, async ({ mode, width, height }) => {
    await prepare()
    await settle(app.driver)
    await saveScreenshot(app.driver, shotsDir, `drives-${name}-${mode}-${width}x${height}.png`)
  })
}

async function openSettings() {
  if (await exists('[data-testid="settings"]')) return
  await click('menu-button')
  await app.waitFor(() => exists('.lk-app-menu [data-menu="settings"]'), 10000, 'the application menu')
  await app.driver.findElement({ css: '.lk-app-menu [data-menu="settings"]' }).click()
  await app.waitFor(() => exists('[data-testid="settings"]'), 10000, 'the settings')
}

async function closeSettings() {
  await click('settings-close')
  await app.waitFor(async () => !(await exists('[data-testid="settings"]')), 10000, 'the settings to close')
}

/** Chooses a language in Settings → General, as a user does ('' follows the system). */
async function chooseLanguage(code) {
  await openSettings()
  await app.driver.findElement({ css: '.lk-settings-nav [data-section="general"]' }).click()
  await app.waitFor(() => exists('[data-testid="settings-language"]'), 10000, 'the language choice')
  await app.run(`const s = document.querySelector('[data-testid="settings-language"]'); s.value = arguments[0]; s.dispatchEvent(new Event('change'))`, code)
  await app.waitFor(() => app.run(`return document.documentElement.lang === arguments[0]`, code || 'en'), 30000, `the language ${code || 'en'}`)
  await closeSettings()
}

async function inGerman(shoot) {
  await resizeTo(app, 1200, 800)
  await chooseLanguage('de')
  try {
    await shoot()
  } finally {
    await chooseLanguage('')
  }
}

// A reindex that could not read a folder says so where it was asked for, and names it in a warning.
const NOT_ALL_READ = 'Reindex done, except for the folders that could not be read (1): the notice names them.'

async function reindex(said = 'Reindex complete.') {
  await openSettings()
  await app.driver.findElement({ css: '.lk-settings-nav [data-section="general"]' }).click()
  await app.waitFor(() => exists('[data-testid="reindex-button"]'), 10000, 'the reindex button')
  await click('reindex-button')
  await app.waitFor(() => exists('[data-testid="reindex-dialog"]'), 10000, 'reindex confirmation')
  await click('reindex-accept')
  await app.waitFor(async () => (await text('[data-testid="reindex-progress"]')) === said, 60000, `the reindex to say "${said}"`)
  await app.waitFor(() => app.run(`return ${STORE}.isIndexing === false`), 60000, 'indexing to end')
  await closeSettings()
}

before(async () => {
  if (!canMount) return
  profile = freshProfile()
  pictures = join(profile.dir, 'Pictures')
  camera = join(pictures, 'Camera')
  mkdirSync(pictures, { recursive: true })
  writeFileSync(join(pictures, 'home.gif'), gifBytes({ frames: 3, seed: 7 }))
  plugCard()
  answer = join(profile.dir, 'dialog-answer.json')
  app = await startApp({ profile, env: { ...ENV, LOOPKEEP_TEST_DIALOG_ANSWER_FILE: answer } })
  await app.window('main')
  await app.driver.manage().window().setRect({ width: 1200, height: 800 })
  await waitLibrary(app)
  await app.run("localStorage.setItem('loop-keep-guided-tour-dismissed', 'true'); document.querySelector('[data-testid=\"tour-close\"]')?.click()")
  await watchNotices(app)
})

after(async () => {
  await app?.stop()
  if (camera) spawnSync('umount', [camera], { stdio: 'ignore' })
  if (profile) removeProfile(profile)
})

describe('drives inside a library folder', { skip: !canMount && 'mounting needs root', concurrency: false }, () => {
  it('the disk root picked as a folder is refused with its reason; nothing is saved or scanned', async () => {
    writeFileSync(answer, JSON.stringify('/'))
    await click('add-folder')
    await waitNotice(app, 'Folder not added | / is the root of the whole disk. Choose the folder that holds your GIFs.')
    assert.equal(await app.run(`return ${STORE}.indexedFolders.length`), 0)
    assert.equal(await app.run(`return ${STORE}.gifs.length`), 0)
    const shown = await app.run(`return window.__lkNotices`)
    assert.ok(!shown.some((n) => n.startsWith('Folder Added')), JSON.stringify(shown))
    await shots('refused', async () => {})
    await clearNotices(app)
    await inGerman(async () => {
      await click('add-folder')
      await waitNotice(app, /^Ordner nicht hinzugefügt \| \/ ist das Stammverzeichnis/)
      await settle(app.driver)
      await saveScreenshot(app.driver, shotsDir, 'drives-refused-de-1200x800.png')
      await clearNotices(app)
    })
    assert.equal(await app.run(`return ${STORE}.indexedFolders.length`), 0)
  })

  it('a card unplugged inside ~/Pictures keeps every tag through Reindex, the folder says so, and Refresh with the card back clears it', async () => {
    writeFileSync(answer, JSON.stringify(pictures))
    await click('add-folder')
    await waitNotice(app, 'Folder Added | Indexing will run in the background.')
    await app.waitFor(() => app.run(`return ${STORE}.gifs.length === 4 && ${STORE}.gifs.every((g) => g.indexed)`), 60000, 'the folder indexed')
    await app.waitFor(() => app.run(`return ${STORE}.isIndexing === false`), 60000, 'indexing to end')
    await app.run(`return (async () => { for (const g of ${STORE}.gifs) await ${STORE}.updateGifTags(g.id, ['tag ' + g.fileName]) })()`)
    await app.waitFor(() => readLibrary(profile).gifs.every((g) => g.tags[0] === `tag ${g.file_name}`), 10000, 'the tags saved')
    const tagged = byName(readLibrary(profile))
    await clearNotices(app)
    const keptAll = (lib) => {
      assert.equal(lib.gifs.length, 4)
      for (const [name, old] of Object.entries(tagged)) {
        assert.equal(byName(lib)[name]?.id, old.id, name)
        assert.deepEqual(byName(lib)[name].tags, old.tags, name)
      }
    }
    const error = `A drive mounted in this folder is not there: is its drive connected? It was mounted at ${camera}. Its GIFs are kept until it can be read; remove them or the folder to drop them`

    // Unplugged: the mount point stays, empty.
    assert.ok(run('umount', [camera]), 'unplug the card')
    await reindex(NOT_ALL_READ)
    await waitNotice(app, `A folder could not be read | Pictures: ${error}.`)
    keptAll(readLibrary(profile))
    assert.equal(readLibrary(profile).indexed_folders[0].error, error)
    assert.equal(await app.run(`return ${STORE}.gifs.length`), 4)
    await clearNotices(app)
    // The stored sentence, told from the catalog.
    await app.waitFor(async () => (await text('[data-testid="folder-error"]')) === `${error}.`, 10000, 'the folder error in the sidebar')
    const showError = () => app.run(`document.querySelector('[data-testid="folder-error"]').scrollIntoView({ block: 'center' })`)
    await shots('card-unplugged', showError)
    await inGerman(async () => {
      await showError()
      await settle(app.driver)
      await saveScreenshot(app.driver, shotsDir, 'drives-card-unplugged-de-1200x800.png')
    })

    // The automounter removes its mount point: still kept.
    rmdirSync(camera)
    await reindex(NOT_ALL_READ)
    keptAll(readLibrary(profile))
    assert.equal(readLibrary(profile).indexed_folders[0].error, error)
    await clearNotices(app)

    // Back (a new tmpfs: another device number): Refresh reads it and the error goes.
    plugCard()
    await click('toolbar-refresh')
    await app.waitFor(async () => !(await exists('[data-testid="folder-error"]')), 30000, 'the error to go')
    await app.waitFor(() => app.run(`return ${STORE}.isIndexing === false`), 60000, 'indexing to end')
    assert.equal(readLibrary(profile).indexed_folders[0].error, null)
    keptAll(readLibrary(profile))
    await clearNotices(app)
  })
})
