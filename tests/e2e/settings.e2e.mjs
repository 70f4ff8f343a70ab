// The settings overlay in the real program: export, then import as merge
// and as replace (the library after the replace equals the exported one,
// and the file never holds the GIPHY key); a reindex with each option
// leaves every item indexed with a preview and keeps its tags; German
// re-renders the overlay; launch at startup writes and removes the
// autostart entry in the profile's own XDG_CONFIG_HOME. Screenshots of each
// section, the GIPHY section with a rejected key and the import choice with
// "replace" land in build/release/e2e/ for a person to look at.
//
//   xvfb-run -a node --test tests/e2e/settings.e2e.mjs   (scripts/e2e does this)
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { existsSync, mkdirSync, readFileSync, realpathSync, writeFileSync } from 'node:fs'
import { dirname, join, resolve } from 'node:path'
import { appPath, freshProfile, removeProfile, root, startApp } from './lib/app.mjs'
import { clearNotices, resizeTo, settle, waitNotice, watchNotices } from './lib/waits.mjs'
import { Key } from 'selenium-webdriver'
import { decodePng } from '../support/png.mjs'
import { gifBytes } from '../support/gif.mjs'
import { screenshot } from './lib/screenshot.mjs'

const shotsDir = resolve(root, process.env.LOOPKEEP_BUILD ?? 'build/release', 'e2e')
const SNAPSHOT = 'gif-library-snapshot.json'
const STORE = `document.getElementById('app').__vue_app__.config.globalProperties.$pinia._s.get('gif')`
const KEY = 'e2e-secret-giphy-key-0123'

let profile
let app
let gifs
let answer

const libraryFile = () => join(profile.data, 'Loop Keep', SNAPSHOT)
const readLibrary = () => JSON.parse(readFileSync(libraryFile(), 'utf8'))
const byPath = (lib) => Object.fromEntries(lib.gifs.map((g) => [g.file_path, g]))

function writeFixtureLibrary() {
  gifs = join(profile.dir, 'gifs')
  mkdirSync(gifs, { recursive: true })
  const files = [
    ['wave.gif', { frames: 3, seed: 1 }, ['funny']],
    ['ghost.gif', { frames: 2, transparent: true, seed: 2 }, ['favorite', 'spooky']],
    ['spin.gif', { frames: 4, seed: 3 }, []],
  ]
  const items = files.map(([name, opts, tags], i) => {
    writeFileSync(join(gifs, name), gifBytes(opts))
    return {
      id: `00000000-0000-4000-8000-${String(i + 1).padStart(12, '0')}`,
      file_path: join(gifs, name),
      file_name: name,
      file_size: 100,
      date_added: `2024-05-0${i + 1}T10:00:00Z`,
      title: name.replace(/\.gif$/, ''),
      tags,
      usage_count: i,
      file_type: 'gif',
      is_sticker: false,
      indexed: false,
    }
  })
  const snapshot = {
    version: 'V2',
    indexed_folders: [{ id: '11111111-2222-4333-8444-555555555555', path: gifs, date_added: '2024-05-01T10:00:00Z', last_scan: null, error: null }],
    gifs: items,
    sort_preference: 'DateAddedDescending',
    autoplay_enabled: true,
    view_mode: 'grid',
    view_preferences: {},
    query: '',
    filter_mode: 'All',
    tag_colors: { funny: 'emoji:😂' },
    settings: { giphy_api_key: KEY },
    tag_sort_preference: 'name',
  }
  mkdirSync(join(profile.data, 'Loop Keep'), { recursive: true })
  writeFileSync(libraryFile(), JSON.stringify(snapshot, null, 2))
}

const click = (testid) => app.driver.findElement({ css: `[data-testid="${testid}"]` }).click()
const exists = (css) => app.run(`return !!document.querySelector(${JSON.stringify(css)})`)
const text = (css) => app.run(`const e = document.querySelector(${JSON.stringify(css)}); return e ? e.textContent.trim() : null`)
// Notifications are recorded as they show (see before()): a timed one may be gone by the time it is looked for.
const waitForNotification = (title, message) => waitNotice(app, message === undefined ? new RegExp(`^${title} \\|`) : `${title} | ${message}`)
const clearNotifications = () => clearNotices(app)

async function section(id) {
  await app.driver.findElement({ css: `.lk-settings-nav [data-section="${id}"]` }).click()
  await app.waitFor(() => exists(`.lk-settings-scroll[data-section="${id}"]`), 10000, `section ${id}`)
}

async function openSettings() {
  if (!(await exists('[data-testid="settings"]'))) {
    // From the application menu, as a user opens it.
    await click('menu-button')
    await app.waitFor(() => exists('.lk-app-menu [data-menu="settings"]'), 10000, 'the application menu')
    await app.driver.findElement({ css: '.lk-app-menu [data-menu="settings"]' }).click()
  }
  await app.waitFor(() => exists('[data-testid="settings-about-version"], [data-testid="settings"]'), 10000, 'settings open')
}

async function allIndexed() {
  return app.waitFor(
    async () => {
      const lib = readLibrary()
      const store = await app.run(`const s = ${STORE}; return { indexing: s.isIndexing, unindexed: s.gifs.filter((g) => !g.indexed).length }`)
      return !store.indexing && store.unindexed === 0 && lib.gifs.every((g) => g.indexed && g.preview_path && existsSync(g.preview_path)) && lib
    },
    60000,
    'every item indexed with a preview',
  )
}

async function shot(name) {
  mkdirSync(shotsDir, { recursive: true })
  // The pointer rests on the backdrop's corner, hovering nothing.
  await app.driver.actions().move({ x: 2, y: 2, origin: 'viewport' }).perform()
  await app.driver.executeAsyncScript('const done = arguments[0]; document.fonts.ready.then(() => requestAnimationFrame(() => requestAnimationFrame(() => done())))')
  writeFileSync(join(shotsDir, name), await screenshot(app.driver))
}

const answerWith = (value) => writeFileSync(answer, JSON.stringify(value))

before(async () => {
  profile = freshProfile()
  writeFixtureLibrary()
  answer = join(profile.dir, 'dialog-answer.json')
  app = await startApp({
    profile,
    env: { LOOPKEEP_TEST_DIALOG_ANSWER_FILE: answer, LANGUAGE: 'en_US', LANG: 'en_US.UTF-8', LC_ALL: '' },
  })
  await app.window('main')
  await app.driver.manage().window().setRect({ width: 1200, height: 800 })
  await app.waitFor(() => app.run(`try { return ${STORE}.libraryStatus === 'ready' } catch { return false }`), 30000, 'library ready')
  // Start-up indexes the unindexed items.
  await allIndexed()
  await watchNotices(app)
})

after(async () => {
  await app?.stop()
  if (profile) removeProfile(profile)
})

describe('settings overlay', { concurrency: false }, () => {
  it('exports the library without the key, then merges and replaces it back', async () => {
    await openSettings()
    const exported = join(profile.dir, 'backup.json')
    answerWith(exported)
    await click('export-button')
    await waitForNotification('Export Successful')
    const file = readFileSync(exported, 'utf8')
    assert.equal(file.includes(KEY), false, 'the key stays out of the export')
    const backup = JSON.parse(file)
    assert.equal(backup.gifs.length, 3)
    assert.deepEqual(
      backup.gifs.map((g) => [g.file_name, g.tags]).sort(),
      [['ghost.gif', ['favorite', 'spooky']], ['spin.gif', []], ['wave.gif', ['funny']]],
    )

    // A second file with one more item: merged in.
    const extraGif = join(gifs, 'extra.gif')
    writeFileSync(extraGif, gifBytes({ frames: 2, seed: 9 }))
    const extra = { ...backup, gifs: [{ ...backup.gifs[0], id: '99999999-0000-4000-8000-000000000009', file_path: extraGif, file_name: 'extra.gif', tags: ['merged'] }] }
    const extraFile = join(profile.dir, 'extra.json')
    writeFileSync(extraFile, JSON.stringify(extra))
    await clearNotifications()
    answerWith(extraFile)
    await click('import-button')
    await app.waitFor(() => exists('[data-testid="import-dialog"]'), 10000, 'import choice')
    await click('import-accept')
    await waitForNotification('Import Successful', 'The imported data has been merged with your library')
    await app.waitFor(() => app.run(`return ${STORE}.gifs.length === 4`), 10000, 'merged item in the store')
    assert.deepEqual(readLibrary().gifs.map((g) => g.file_name).sort(), ['extra.gif', 'ghost.gif', 'spin.gif', 'wave.gif'])

    // Replace with the backup: the library is the exported one again.
    await clearNotifications()
    answerWith(exported)
    await click('import-button')
    await app.waitFor(() => exists('[data-testid="import-dialog"]'), 10000, 'import choice')
    await app.driver.findElement({ css: '[data-testid="import-dialog"] [data-choice="replace"]' }).click()
    await app.waitFor(() => exists('[data-testid="import-warning"]'), 30000, 'replace warning')
    await shot('settings-import-replace-light-1200x800.png')
    await click('import-accept')
    await waitForNotification('Import Successful', 'Your library has been replaced with the imported data')
    await app.waitFor(() => app.run(`return ${STORE}.gifs.length === 3`), 10000, 'replaced library in the store')
    const after = readLibrary()
    const strip = (lib) => ({ folders: lib.indexed_folders, gifs: lib.gifs, tag_colors: lib.tag_colors, sort: lib.sort_preference })
    assert.deepEqual(strip(after), strip(backup))
    // The key in use stays with this machine.
    assert.equal(after.settings.giphy_api_key, KEY)
    await clearNotifications()
  })

  it('a reindex with each option leaves every item indexed with a preview and keeps the tags', async () => {
    await openSettings()
    await section('general')
    // A file added behind the library's back: the rescan finds it unindexed.
    writeFileSync(join(gifs, 'late.gif'), gifBytes({ frames: 3, seed: 11 }))
    const before = byPath(readLibrary())
    await app.driver.findElement({ css: '[data-testid="reindex-stickers"]' }).click()
    await click('reindex-button')
    await app.waitFor(() => exists('[data-testid="reindex-dialog"]'), 10000, 'reindex confirmation')
    assert.deepEqual(
      await app.run(`return [...document.querySelectorAll('[data-testid="reindex-labels"] li')].map((e) => e.textContent.trim())`),
      ['Preview images', 'Sticker suggestions'],
    )
    await click('reindex-accept')
    await app.waitFor(async () => (await text('[data-testid="reindex-progress"]')) === 'Reindex complete.', 60000, 'reindex complete')
    let lib = await allIndexed()
    // Every file of the folder: the three, the merged one's file and the late one.
    assert.deepEqual(lib.gifs.map((g) => g.file_name).sort(), ['extra.gif', 'ghost.gif', 'late.gif', 'spin.gif', 'wave.gif'])
    for (const [path, old] of Object.entries(before)) {
      assert.deepEqual(byPath(lib)[path].tags, old.tags, path)
      assert.equal(byPath(lib)[path].id, old.id, path)
    }
    assert.equal(byPath(lib)[join(gifs, 'ghost.gif')].has_transparency, true)

    // Sticker suggestions alone: the derived-data pass.
    await app.driver.findElement({ css: '[data-testid="reindex-previews"]' }).click()
    await click('reindex-button')
    await app.waitFor(() => exists('[data-testid="reindex-dialog"]'), 10000, 'reindex confirmation')
    await click('reindex-accept')
    await app.waitFor(async () => (await text('[data-testid="reindex-progress"]')) === 'Reindex complete.', 60000, 'sticker reindex complete')
    lib = await allIndexed()
    for (const [path, old] of Object.entries(before)) assert.deepEqual(byPath(lib)[path].tags, old.tags, path)
    await app.driver.findElement({ css: '[data-testid="reindex-previews"]' }).click()
    await app.driver.findElement({ css: '[data-testid="reindex-stickers"]' }).click()
    await clearNotifications()
  })

  it("a reindex while the folder's drive is not connected keeps every item and its tags, and the sidebar says why", async () => {
    const before = byPath(readLibrary())
    const count = Object.keys(before).length
    const reindex = async (said = 'Reindex complete.') => {
      await openSettings()
      await section('general')
      await click('reindex-button')
      await app.waitFor(() => exists('[data-testid="reindex-dialog"]'), 10000, 'reindex confirmation')
      await click('reindex-accept')
      await app.waitFor(async () => (await text('[data-testid="reindex-progress"]')) === said, 60000, `the reindex to say "${said}"`)
      await app.waitFor(() => app.run(`return ${STORE}.isIndexing === false`), 60000, 'indexing to end')
    }
    const keptAll = (lib) => {
      assert.equal(lib.gifs.length, count)
      for (const [path, old] of Object.entries(before)) {
        assert.deepEqual(byPath(lib)[path]?.tags, old.tags, path)
        assert.equal(byPath(lib)[path].id, old.id, path)
      }
    }
    // The drive goes: its mount point is an empty folder.
    const away = `${gifs}-away`
    execFileSync('mv', [gifs, away])
    mkdirSync(gifs)
    try {
      // It says that one folder was not read, and the notice names it.
      await reindex('Reindex done, except for the folders that could not be read (1): the notice names them.')
      keptAll(readLibrary())
      const error = readLibrary().indexed_folders[0].error
      assert.match(error ?? '', /is its drive connected\?/)
      assert.equal(
        await app.run(`return [...document.querySelectorAll('.lk-notification')].some((n) => n.textContent.includes('A folder could not be read') && n.textContent.includes(${JSON.stringify(error)}))`),
        true,
        'the warning naming the folder',
      )
      assert.equal(await app.run(`return ${STORE}.gifs.length`), count)
      await click('settings-close')
      await app.waitFor(() => app.run(`return !document.querySelector('[data-testid="settings"]')`), 10000, 'the settings to close')
      await clearNotifications()
      // The stored sentence, told from the catalog.
      assert.equal(await text('[data-testid="folder-error"]'), `${error}.`)
      for (const mode of ['light', 'dark']) {
        await app.run(`document.documentElement.classList.toggle('dark', ${mode === 'dark'})`)
        for (const [width, height] of [[1200, 800], [800, 600]]) {
          await resizeTo(app, width, height)
          await app.run(`document.querySelector('[data-testid="folder-error"]').scrollIntoView({ block: 'center' })`)
          await settle(app.driver)
          await shot(`settings-folder-not-connected-${mode}-${width}x${height}.png`)
        }
      }
      await app.run("document.documentElement.classList.remove('dark')")
      await resizeTo(app, 1200, 800)
    } finally {
      execFileSync('rm', ['-rf', gifs])
      execFileSync('mv', [away, gifs])
    }
    // Back again: every item with its tags, and no error.
    await reindex()
    keptAll(await allIndexed())
    assert.equal(readLibrary().indexed_folders[0].error, null)
    await click('settings-close')
    await app.waitFor(() => app.run(`return !document.querySelector('[data-testid="folder-error"]')`), 10000, 'the error to go')
    await clearNotifications()
  })

  it('launch at startup writes and removes the autostart entry', async () => {
    await openSettings()
    await section('general')
    const entry = join(profile.config, 'autostart', 'com.loopkeep.loopkeep.desktop')
    // The name earlier versions wrote goes once the setting is written.
    const oldEntry = join(profile.config, 'autostart', 'loop-keep.desktop')
    mkdirSync(dirname(oldEntry), { recursive: true })
    writeFileSync(oldEntry, '[Desktop Entry]\nType=Application\nName=Loop Keep\nExec=/old/loop-keep\n')
    assert.equal(existsSync(entry), false)
    await click('settings-autostart')
    await app.waitFor(() => existsSync(entry), 10000, 'autostart entry written')
    const body = readFileSync(entry, 'utf8')
    assert.match(body, /^\[Desktop Entry\]\n/)
    // A build run from its tree is started by its path (a packaged one by its name on PATH).
    assert.ok(body.includes(`\nExec="${realpathSync(appPath())}"\n`), body)
    assert.ok(body.includes('\nIcon=com.loopkeep.loopkeep\n'), body)
    assert.equal(existsSync(oldEntry), false)
    assert.equal(execFileSync('desktop-file-validate', [entry], { encoding: 'utf8' }), '')
    await app.waitFor(() => readLibrary().settings.autostart_enabled === true, 10000, 'setting stored')
    await click('settings-autostart')
    await app.waitFor(() => !existsSync(entry), 10000, 'autostart entry removed')
    await app.waitFor(() => readLibrary().settings.autostart_enabled === false, 10000, 'setting stored off')
  })

  it('the hover delay shows its seconds and is saved once the slider rests', async () => {
    await openSettings()
    await section('general')
    await app.run(`const s = document.querySelector('[data-testid="settings-hover-delay"]');
      for (let v = 250; v <= 2500; v += 250) { s.value = String(v); s.dispatchEvent(new Event('input')) }`)
    assert.equal(await text('[data-testid="settings-hover-delay-value"]'), '2.5s')
    await app.waitFor(() => readLibrary().settings.gif_hover_delay_ms === 2500, 10000, 'hover delay saved')
  })

  it('a rejected GIPHY key shows the failure text and is not stored', async () => {
    await openSettings()
    await section('giphy')
    const field = await app.driver.findElement({ css: '[data-testid="giphy-key"]' })
    assert.equal(await field.getAttribute('type'), 'password')
    assert.equal(await field.getAttribute('value'), KEY)
    await field.clear()
    await field.sendKeys('  not-a-real-key  ')
    await click('giphy-validate')
    await app.waitFor(() => exists('[data-testid="giphy-invalid"]'), 60000, 'key rejected')
    assert.equal(await text('[data-testid="giphy-invalid"]'), 'This API key could not be validated.')
    // A later change saves the whole working copy: once it is stored, a rejected key kept in the copy would be too.
    await section('general')
    await app.run(`const s = document.querySelector('[data-testid="settings-hover-delay"]'); s.value = '2000'; s.dispatchEvent(new Event('input'))`)
    await app.waitFor(() => readLibrary().settings.gif_hover_delay_ms === 2000, 30000, 'a later change saved')
    assert.equal(readLibrary().settings.giphy_api_key, KEY)
  })

  it('on a light page the hovered Validate is no paler than at rest, so it never looks like the disabled one', async () => {
    await openSettings()
    await section('general')
    await app.driver.findElement({ css: '[data-theme-mode="light"]' }).click()
    await app.waitFor(async () => !(await app.run("return document.documentElement.classList.contains('dark')")), 30000, 'light')
    await section('giphy')
    const field = await app.driver.findElement({ css: '[data-testid="giphy-key"]' })
    const button = await app.driver.findElement({ css: '[data-testid="giphy-validate"]' })
    // The fill beside the label, sampled from the screen once the colour change has run.
    const fill = async () => {
      await settle(app.driver)
      const r = await app.run(`const r = arguments[0].getBoundingClientRect(); return { x: r.left + 5, y: r.top + r.height / 2, k: devicePixelRatio }`, button)
      const [red, green, blue] = decodePng(await screenshot(app.driver)).pixel(r.x * r.k, r.y * r.k)
      return Math.round(0.2126 * red + 0.7152 * green + 0.0722 * blue)
    }
    await field.clear()
    await field.sendKeys('x', Key.BACK_SPACE)
    await app.waitFor(() => app.run(`return arguments[0].disabled`, button), 10000, 'Validate disabled')
    const disabled = await fill()
    await field.sendKeys('a-key')
    await app.waitFor(() => app.run(`return !arguments[0].disabled`, button), 10000, 'Validate enabled')
    await app.driver.actions().move({ origin: field }).perform()
    const rest = await fill()
    await app.driver.actions().move({ origin: button }).perform()
    const hovered = await fill()
    assert.ok(disabled > rest + 20, `the disabled button is paler than the enabled one (${disabled}, ${rest})`)
    assert.ok(hovered <= rest, `hovered ${hovered}, at rest ${rest}`)
    await app.driver.actions().move({ origin: field }).perform()
  })

  it('screenshots of every section in both modes and sizes', async () => {
    await openSettings()
    for (const mode of ['light', 'dark']) {
      await section('general')
      await app.driver.findElement({ css: `[data-theme-mode="${mode}"]` }).click()
      await app.waitFor(async () => (await app.run("return document.documentElement.classList.contains('dark')")) === (mode === 'dark'), 30000, mode)
      for (const [width, height] of [
        [1200, 800],
        [800, 600],
      ]) {
        await resizeTo(app, width, height)
        for (const id of ['general', 'giphy', 'updates', 'shortcuts', 'about']) {
          await section(id)
          await shot(`settings-${id}-${mode}-${width}x${height}.png`)
          if (id === 'general') {
            // The library and data cards further down.
            await app.run(`const s = document.querySelector('.lk-settings-scroll');
              const v = s.querySelector('[data-overlayscrollbars-viewport]') ?? s; v.scrollTop = v.scrollHeight`)
            await shot(`settings-general-end-${mode}-${width}x${height}.png`)
            await app.run(`const s = document.querySelector('.lk-settings-scroll');
              const v = s.querySelector('[data-overlayscrollbars-viewport]') ?? s; v.scrollTop = 0`)
          }
        }
      }
      await app.driver.manage().window().setRect({ width: 1200, height: 800 })
    }
    // The import choice with replace, dark.
    answerWith(join(profile.dir, 'backup.json'))
    await section('general')
    await click('import-button')
    await app.waitFor(() => exists('[data-testid="import-dialog"]'), 10000, 'import choice')
    await app.driver.findElement({ css: '[data-testid="import-dialog"] [data-choice="replace"]' }).click()
    await shot('settings-import-replace-dark-1200x800.png')
    await app.driver.findElement({ css: '[data-testid="import-dialog"] .btn:not([data-testid])' }).click()
    await app.waitFor(async () => !(await exists('[data-testid="import-dialog"]')), 30000, 'choice cancelled')
    await app.driver.findElement({ css: '[data-theme-mode="system"]' }).click()
  })

  it('German re-renders the overlay at once and is stored; Follow system stores none', async () => {
    await openSettings()
    await section('general')
    const de = JSON.parse(readFileSync(resolve(root, 'src/renderer/src/i18n/locales/de.json'), 'utf8'))
    await app.run(`const s = document.querySelector('[data-testid="settings-language"]'); s.value = 'de'; s.dispatchEvent(new Event('change'))`)
    await app.waitFor(async () => (await text('.lk-settings-title')) === de.settings.title, 30000, 'German title')
    assert.equal(await text('.lk-settings-nav [data-section="about"]'), de.settings.sections.about)
    assert.equal(await app.run('return document.documentElement.lang'), 'de')
    await app.waitFor(() => readLibrary().settings.language === 'de', 10000, 'language stored')
    await app.run(`const s = document.querySelector('[data-testid="settings-language"]'); s.value = ''; s.dispatchEvent(new Event('change'))`)
    await app.waitFor(async () => (await text('.lk-settings-title')) === 'Settings', 30000, 'back to English')
    await app.waitFor(() => readLibrary().settings.language === null, 10000, 'language none')
  })

  it('closing right after a change still saves it', async () => {
    await openSettings()
    await section('general')
    await click('settings-hide-stickers')
    await click('settings-close')
    await app.waitFor(async () => !(await exists('[data-testid="settings"]')), 30000, 'closed')
    await app.waitFor(() => readLibrary().settings.hide_stickers_from_all === true, 10000, 'saved on close')
    assert.equal(await app.run(`return ${STORE}.appSettings.hide_stickers_from_all`), true)
  })
})
