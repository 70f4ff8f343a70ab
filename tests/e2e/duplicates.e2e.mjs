// The duplicates view end to end in the real program: a folder holding two
// byte-identical GIFs, a pair that differs only in its colours (a duplicate
// by the default rules) and two files of their own; the rules chosen in the
// view are saved, the search shows both groups, a group never lets its last
// file be ticked, one copy goes to the freedesktop Trash (file and
// .trashinfo), its group is gone, and after a restart it stays so. At the
// window's smallest size every file keeps its preview and reveal buttons,
// and revealing asks the desktop's file manager (watched on a session bus of
// the test's own) to show the file. A folder removed while its duplicates
// show takes its files out of the groups, and a copy that cannot go to the
// Trash says why on its row, in English and German. Screenshots land in
// build/release/e2e/ (duplicates-*.png).
//
//   xvfb-run -a node --test tests/e2e/duplicates.e2e.mjs   (scripts/e2e does this)
import { describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { pathToFileURL } from 'node:url'
import { By, Key } from 'selenium-webdriver'
import { freshProfile, removeProfile, root, startApp } from './lib/app.mjs'
import { chooseLanguage, clearNotices, closeTour, resizeTo } from './lib/waits.mjs'
import { gifBytes } from '../support/gif.mjs'
import { screenshot } from './lib/screenshot.mjs'
import { privateSessionBus } from './lib/session-bus.mjs'

const shotsDir = resolve(root, process.env.LOOPKEEP_BUILD ?? 'build/release', 'e2e')
const STORE = `document.getElementById('app').__vue_app__.config.globalProperties.$pinia._s.get('gif')`
const ENV = { LANGUAGE: 'en_US', LANG: 'en_US.UTF-8', LC_ALL: '' }
const SIZES = [
  [1200, 800],
  [800, 600],
]
const DEFAULT_RULES = ['same_frames', 'same_dimensions', 'same_length', 'same_file_size', 'same_file_type']

const readSnapshot = (profile) => JSON.parse(readFileSync(join(profile.data, 'Loop Keep', 'gif-library-snapshot.json'), 'utf8'))

async function shots(app, name) {
  mkdirSync(shotsDir, { recursive: true })
  for (const mode of ['light', 'dark']) {
    await app.run(`document.documentElement.classList.toggle('dark', ${mode === 'dark'})`)
    for (const [width, height] of SIZES) {
      await resizeTo(app, width, height)
      writeFileSync(join(shotsDir, `duplicates-${name}-${mode}-${width}x${height}.png`), await screenshot(app.driver))
    }
  }
  await app.run("document.documentElement.classList.remove('dark')")
  await resizeTo(app, 1200, 800)
}

const click = (app, css) => app.driver.findElement(By.css(css)).click()

/** The groups on screen: each a list of file names, in screen order. */
const groupsOnScreen = (app) =>
  app.run(`return [...document.querySelectorAll('[data-group-id]')].map((g) =>
    [...g.querySelectorAll('.lk-duplicates-file .name')].map((n) => n.textContent.trim()))`)

/** Closes the notifications over the view's header buttons rather than waiting out their time. */
const noNotifications = clearNotices

async function openDuplicates(app) {
  await click(app, '[data-tour-target="manage-duplicates"]')
  await app.waitFor(() => app.run(`return !!document.querySelector('[data-testid="duplicates-area"]')`), 10000, 'the duplicates view')
}

async function startReady(profile, env) {
  const app = await startApp({ profile, env })
  await app.driver.manage().window().setRect({ width: 1200, height: 800 })
  await app.window('main')
  await app.waitFor(() => app.run(`try { return ${STORE}.libraryStatus === 'ready' } catch { return false }`), 30000, 'library ready')
  return app
}

describe('duplicates view', { concurrency: false }, () => {
  it('finds both groups, moves one copy to the Trash and prunes its group, and it stays so after a restart', async () => {
    const profile = freshProfile()
    const folder = join(profile.dir, 'Stash')
    mkdirSync(folder, { recursive: true })
    const same = gifBytes({ width: 64, height: 48, frames: 4, seed: 3 })
    writeFileSync(join(folder, 'party.gif'), same)
    writeFileSync(join(folder, 'party copy.gif'), same)
    writeFileSync(join(folder, 'wave.gif'), gifBytes({ width: 40, height: 40, frames: 6, seed: 1 }))
    writeFileSync(join(folder, 'wave-recoloured.gif'), gifBytes({ width: 40, height: 40, frames: 6, seed: 2 }))
    writeFileSync(join(folder, 'alone.gif'), gifBytes({ width: 30, height: 20, frames: 3, seed: 4 }))
    writeFileSync(join(folder, 'other.gif'), gifBytes({ width: 20, height: 30, frames: 5, seed: 5 }))
    const answer = join(profile.dir, 'dialog-answer.json')
    const bus = await privateSessionBus()
    const env = { ...ENV, LOOPKEEP_TEST_DIALOG_ANSWER_FILE: answer, DBUS_SESSION_BUS_ADDRESS: bus.address }
    const trashFile = join(profile.data, 'Trash', 'files', 'party copy.gif')
    const trashInfo = join(profile.data, 'Trash', 'info', 'party copy.gif.trashinfo')

    let app = await startReady(profile, env)
    try {
      // A fresh library opens the guided tour; it is closed first.
      await app.waitFor(() => app.run(`return !!document.querySelector('[data-testid="tour-close"]')`), 10000, 'the guided tour')
      await closeTour(app)
      writeFileSync(answer, JSON.stringify(folder))
      await click(app, '[data-testid="add-folder"]')
      await app.waitFor(() => app.run(`return ${STORE}.gifs.length === 6 && ${STORE}.gifs.every((g) => g.indexed && g.frameCount)`), 60000, 'the folder indexed')
      await app.waitFor(() => app.run(`return ${STORE}.isIndexing === false`), 60000, 'indexing to end')
      await noNotifications(app)

      // Every rule off: the view opens without searching.
      await app.run(`return ${STORE}.updateAppSettings({ duplicate_rules: Object.fromEntries(Object.keys(${STORE}.appSettings.duplicate_rules).map((k) => [k, false])) })`)
      await openDuplicates(app)
      assert.equal(await app.run(`return document.querySelector('[data-testid="duplicates-results"]').dataset.state`), 'ready')
      await shots(app, 'ready')

      // The default rules chosen in the popover, then the search: the rules are saved first.
      await click(app, '[data-testid="duplicates-rules-button"]')
      assert.equal(await app.run(`return document.querySelector('[data-testid="duplicates-find"]').disabled`), true)
      for (const rule of DEFAULT_RULES) await click(app, `[data-rule="${rule}"] input`)
      await shots(app, 'rules')
      await click(app, '[data-testid="duplicates-find"]')
      await app.waitFor(() => app.run(`return document.querySelector('[data-testid="duplicates-results"]').dataset.state === 'groups'`), 20000, 'the groups')
      const saved = readSnapshot(profile).settings.duplicate_rules
      assert.deepEqual(Object.keys(saved).filter((k) => saved[k]).sort(), [...DEFAULT_RULES].sort())

      const groups = await groupsOnScreen(app)
      assert.deepEqual(groups.map((g) => [...g].sort()).sort(), [
        ['party copy.gif', 'party.gif'],
        ['wave-recoloured.gif', 'wave.gif'],
      ])
      assert.equal(await app.run(`return document.querySelector('[data-testid="duplicates-stat-files"]').textContent.trim()`), '4')
      const paths = await app.run(`return [...document.querySelectorAll('[data-testid="duplicates-path"]')].map((p) => p.textContent.trim())`)
      assert.ok(paths.every((p) => p.startsWith('Stash/')), `paths from the library folder: ${paths}`)
      await shots(app, 'groups')

      // At the window's smallest size every file keeps its preview and reveal
      // buttons in reach, each named by its tooltip.
      await resizeTo(app, 800, 600)
      const buttons = await app.run(`return [...document.querySelectorAll('.lk-duplicates-file')].flatMap((row) => {
        const name = row.querySelector('.name').textContent.trim();
        return ['duplicates-preview', 'duplicates-reveal'].map((id) => {
          const b = row.querySelector('[data-testid="' + id + '"]'); const r = b.getBoundingClientRect();
          const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
          return { name, title: b.title, reachable: r.width > 0 && r.bottom <= innerHeight && !!hit && b.contains(hit) } }) })`)
      assert.equal(buttons.length, 8)
      for (const b of buttons) {
        assert.ok(b.reachable, `${b.title}: in reach at 800×600`)
        assert.ok(b.title === `Preview ${b.name}` || b.title === `Show ${b.name} in folder`, b.title)
      }
      const waveRow = '.lk-duplicates-file:has(.name[title="wave.gif"])'
      await click(app, `${waveRow} [data-testid="duplicates-preview"]`)
      await app.waitFor(() => app.run(`const i = document.querySelector('[data-testid="duplicates-preview-dialog"] img');
        return i && i.complete && i.naturalWidth === 40`), 10000, 'the preview at 800×600')
      await app.driver.actions().sendKeys(Key.ESCAPE).perform()
      await app.waitFor(() => app.run(`return !document.querySelector('[data-testid="duplicates-preview-dialog"]')`), 30000, 'the preview to close')
      await click(app, `${waveRow} [data-testid="duplicates-reveal"]`)
      const shown = await app.waitFor(() => bus.fileManagerCalls().find((c) => c.member === 'ShowItems'), 20000, 'the file manager asked to show the file')
      assert.deepEqual(shown.strings, [pathToFileURL(join(folder, 'wave.gif')).href, ''])
      await resizeTo(app, 1200, 800)

      // The preview plays the file itself; Escape closes it.
      await click(app, '.lk-duplicates-file:has(.name[title="wave.gif"]) [data-testid="duplicates-preview"]')
      await app.waitFor(() => app.run(`const i = document.querySelector('[data-testid="duplicates-preview-dialog"] img');
        return i && i.complete && i.naturalWidth === 40 && /wave\\.gif$/.test(decodeURIComponent(i.src))`), 10000, 'the preview to play the file')
      await shots(app, 'preview')
      await app.driver.actions().sendKeys(Key.ESCAPE).perform()
      await app.waitFor(() => app.run(`return !document.querySelector('[data-testid="duplicates-preview-dialog"]')`), 30000, 'the preview to close')

      // Ticking one copy leaves the other unselectable: a group keeps one file.
      const copyBox = `.lk-duplicates-file:has(.name[title="party copy.gif"]) [data-testid="duplicates-select"]`
      const originalBox = `.lk-duplicates-file:has(.name[title="party.gif"]) [data-testid="duplicates-select"]`
      await click(app, copyBox)
      assert.equal(await app.run(`return document.querySelector('${originalBox}').disabled`), true)
      await click(app, '[data-testid="duplicates-delete"]')
      await app.waitFor(() => app.run(`return !!document.querySelector('[data-testid="duplicates-confirm"]')`), 30000, 'the confirmation')
      assert.equal(await app.run(`return document.querySelector('[data-testid="duplicates-confirm"] .lk-dialog-title').textContent.trim()`), 'Delete GIF')
      // Above the whole window, settings overlay included.
      assert.equal(await app.run(`return getComputedStyle(document.querySelector('[data-testid="duplicates-confirm"]')).zIndex`), '10031')
      await shots(app, 'confirm')
      await click(app, '[data-testid="duplicates-confirm-accept"]')
      await app.waitFor(() => app.run(`return document.querySelectorAll('[data-group-id]').length === 1`), 20000, 'the group to be pruned')
      assert.deepEqual((await groupsOnScreen(app)).map((g) => [...g].sort()), [['wave-recoloured.gif', 'wave.gif']])
      assert.equal(await app.run(`return document.querySelector('[data-testid="duplicates-message"]').textContent.trim()`), 'Moved to Trash')
      await shots(app, 'deleted')

      // The copy is in the freedesktop Trash with its record, and left the folder and the library file.
      assert.ok(existsSync(trashFile), 'the file in Trash/files')
      assert.deepEqual(readFileSync(trashFile), same)
      const info = readFileSync(trashInfo, 'utf8')
      assert.match(info, /^\[Trash Info\]$/m)
      assert.match(info, /^Path=.*party%20copy\.gif$/m)
      assert.match(info, /^DeletionDate=\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d$/m)
      assert.ok(!existsSync(join(folder, 'party copy.gif')), 'gone from the folder')
      assert.ok(existsSync(join(folder, 'party.gif')), 'the other copy stays')
      assert.deepEqual(readSnapshot(profile).gifs.map((g) => g.file_name).sort(), ['alone.gif', 'other.gif', 'party.gif', 'wave-recoloured.gif', 'wave.gif'])
    } finally {
      await app.stop()
    }

    // After a restart: the saved rules search at once, one group remains.
    app = await startReady(profile, env)
    try {
      assert.equal(await app.run(`return ${STORE}.gifs.some((g) => g.fileName === 'party copy.gif')`), false)
      assert.equal(await app.run(`return ${STORE}.gifs.length`), 5)
      await openDuplicates(app)
      await app.waitFor(() => app.run(`return document.querySelector('[data-testid="duplicates-results"]').dataset.state === 'groups'`), 20000, 'the groups after the restart')
      assert.deepEqual((await groupsOnScreen(app)).map((g) => [...g].sort()), [['wave-recoloured.gif', 'wave.gif']])
      assert.ok(existsSync(trashFile))
    } finally {
      await app.stop()
      await bus.stop()
      removeProfile(profile)
    }
  })

  it('follows the library: a folder removed while its duplicates show leaves no group with its files; a copy kept out of the Trash says why', async () => {
    const profile = freshProfile()
    const stash = join(profile.dir, 'Stash')
    const camera = join(profile.dir, 'Camera')
    mkdirSync(stash, { recursive: true })
    mkdirSync(camera, { recursive: true })
    const party = gifBytes({ width: 64, height: 48, frames: 4, seed: 3 })
    const wave = gifBytes({ width: 40, height: 40, frames: 6, seed: 1 })
    writeFileSync(join(stash, 'party.gif'), party)
    writeFileSync(join(stash, 'party copy.gif'), party)
    writeFileSync(join(stash, 'alone.gif'), gifBytes({ width: 30, height: 20, frames: 3, seed: 4 }))
    writeFileSync(join(camera, 'party again.gif'), party)
    writeFileSync(join(camera, 'wave.gif'), wave)
    writeFileSync(join(camera, 'wave copy.gif'), wave)
    const answer = join(profile.dir, 'dialog-answer.json')
    const app = await startReady(profile, { ...ENV, LOOPKEEP_TEST_DIALOG_ANSWER_FILE: answer })
    const filePaths = () => app.run(`return [...document.querySelectorAll('[data-testid="duplicates-path"]')].map((p) => p.textContent.trim())`)
    try {
      await closeTour(app)
      for (const [folder, count] of [
        [stash, 3],
        [camera, 6],
      ]) {
        writeFileSync(answer, JSON.stringify(folder))
        await click(app, '[data-testid="add-folder"]')
        await app.waitFor(() => app.run(`return ${STORE}.gifs.length === ${count} && ${STORE}.gifs.every((g) => g.indexed && g.frameCount) && !${STORE}.isIndexing`), 60000, `${folder} indexed`)
      }
      await noNotifications(app)
      await app.run(`return ${STORE}.updateAppSettings({ duplicate_rules: Object.fromEntries(Object.keys(${STORE}.appSettings.duplicate_rules).map((k) => [k, ${JSON.stringify(DEFAULT_RULES)}.includes(k)])) })`)
      await openDuplicates(app)
      await app.waitFor(() => app.run(`return document.querySelector('[data-testid="duplicates-results"]').dataset.state === 'groups'`), 20000, 'the groups')
      assert.deepEqual((await groupsOnScreen(app)).map((g) => [...g].sort()).sort(), [
        ['party again.gif', 'party copy.gif', 'party.gif'],
        ['wave copy.gif', 'wave.gif'],
      ])

      // Camera leaves the library from the sidebar while its files are shown.
      await app.driver.actions().contextClick(await app.driver.findElement(By.css(`[data-entry-id="folder:${camera}"]`))).perform()
      await click(app, '[data-testid="context-remove"]')
      await app.waitFor(() => app.run(`return !!document.querySelector('[data-testid="confirm-dialog"]')`), 10000, 'the question')
      await click(app, '[data-testid="confirm-accept"]')
      await app.waitFor(() => app.run(`return ${STORE}.gifs.length === 3`), 20000, 'the folder removed')
      await app.waitFor(async () => (await filePaths()).every((p) => !p.startsWith('Camera/')), 20000, 'no group with its files')
      assert.deepEqual((await groupsOnScreen(app)).map((g) => [...g].sort()), [['party copy.gif', 'party.gif']])
      assert.equal(await app.run(`return document.querySelector('[data-testid="duplicates-stat-files"]').textContent.trim()`), '2')
      await noNotifications(app)
      await shots(app, 'folder-removed')

      // With no Trash to be had (a file stands where it would be made), the copy stays: its row says why.
      writeFileSync(join(profile.data, 'Trash'), 'not a folder\n')
      await click(app, `.lk-duplicates-file:has(.name[title="party copy.gif"]) [data-testid="duplicates-select"]`)
      await click(app, '[data-testid="duplicates-delete"]')
      await app.waitFor(() => app.run(`return !!document.querySelector('[data-testid="duplicates-confirm"]')`), 30000, 'the confirmation')
      await click(app, '[data-testid="duplicates-confirm-accept"]')
      const reason = `.lk-duplicates-file:has(.name[title="party copy.gif"]) [data-testid="duplicates-trash-failure"]`
      await app.waitFor(() => app.run(`return !!document.querySelector('${reason}')`), 20000, 'the reason')
      assert.equal(await app.run(`return document.querySelector('${reason}').textContent.trim()`), 'Not moved to the Trash: its drive has no Trash that Loop Keep can use, so the file was left where it is.')
      assert.equal(await app.run(`return document.querySelector('[data-testid="duplicates-message"]').textContent.trim()`), 'Deleted 0 files; 1 could not be moved to Trash.')
      assert.ok(existsSync(join(stash, 'party copy.gif')), 'the copy stays where it was')
      await noNotifications(app)
      await shots(app, 'trash-failed')
      await chooseLanguage(app, 'de')
      assert.equal(await app.run(`return document.querySelector('${reason}').textContent.trim()`), 'Nicht in den Papierkorb verschoben: ihr Laufwerk hat keinen Papierkorb, den Loop Keep nutzen kann, daher bleibt die Datei, wo sie ist.')
      await shots(app, 'trash-failed-de')
      await chooseLanguage(app, '')
    } finally {
      await app.stop()
      removeProfile(profile)
    }
  })
})
