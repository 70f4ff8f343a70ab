// The main window's start-up, end to end in the real program: a library on
// disk is loaded, the app mounts and the splash hands over; a library file
// the back end cannot read (broken, or a named pipe) is reported and left
// exactly as it was; a close request is held for one save, and so is an end
// signal (a logout) that comes right after an edit. Screenshots of
// the started app land in build/release/e2e/ for a person to look at.
//
//   xvfb-run -a node --test tests/e2e/startup.e2e.mjs   (scripts/e2e does this)
import { describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync, statSync, watch, writeFileSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { dataFolder, freshProfile, libraryFile, LIBRARY_FILE_NAME, libraryRecord, processesWith, removeProfile, root, startApp, STORE } from './lib/app.mjs'
import { gifBytes } from '../support/gif.mjs'
import { inEachLook, saveScreenshot } from './lib/screenshot.mjs'

const shotsDir = resolve(root, process.env.LOOPKEEP_BUILD ?? 'build/release', 'e2e')

/** A library of real GIF files in the profile, and its snapshot file. */
function writeFixtureLibrary(profile, { extraItems = 0 } = {}) {
  const gifs = join(profile.dir, 'gifs')
  mkdirSync(gifs, { recursive: true })
  const folder = { id: '11111111-2222-4333-8444-555555555555', path: gifs, date_added: '2024-05-01T10:00:00Z', last_scan: null, error: null }
  const item = (n, name, over = {}) => ({
    id: `00000000-0000-4000-8000-${String(n).padStart(12, '0')}`,
    file_path: join(gifs, name),
    file_name: name,
    file_size: 100,
    date_added: `2024-05-${String(1 + (n % 28)).padStart(2, '0')}T10:00:00Z`,
    title: name.replace(/\.gif$/, ''),
    tags: [],
    usage_count: 0,
    file_type: 'gif',
    is_sticker: false,
    indexed: true,
    ...over,
  })
  const files = [
    ['wave.gif', { frames: 3, seed: 1 }, { tags: ['funny'] }],
    ['ghost.gif', { frames: 2, transparent: true, seed: 2 }, { tags: ['favorite'] }],
    ['spin.gif', { frames: 4, seed: 3 }, {}],
  ]
  const items = files.map(([name, opts, over], i) => {
    writeFileSync(join(gifs, name), gifBytes(opts))
    return item(i + 1, name, over)
  })
  for (let n = 0; n < extraItems; n++) items.push(item(100 + n, `generated-${n}.gif`, { tags: [`tag${n % 50}`] }))
  const snapshot = libraryRecord({ indexed_folders: [folder], gifs: items })
  mkdirSync(dataFolder(profile), { recursive: true })
  writeFileSync(libraryFile(profile), JSON.stringify(snapshot, null, 2))
  return snapshot
}

async function windows(app) {
  const r = await app.invoke('plugin:lk-test|windows')
  assert.equal(r.ok, true, r.error)
  return Object.fromEntries(r.value.map((w) => [w.label, w.visible]))
}

async function waitForHandOver(app) {
  await app.waitFor(async () => {
    // A probe can fail while the page is busy taking in a large library; it
    // just polls again.
    const w = await windows(app).catch(() => ({}))
    return w.main === true && !('splashscreen' in w)
  }, 30000, 'main shown and splash closed')
}

async function waitForStatus(app, status) {
  await app.waitFor(
    () => app.run(`try { return ${STORE}.libraryStatus === ${JSON.stringify(status)} } catch { return false }`),
    30000,
    `library ${status}`,
  )
}

/** The page's notice once its library failed to load. */
async function loadFailureNotice(app) {
  await waitForStatus(app, 'failed')
  const notice = await app.waitFor(
    () => app.run(`const n = document.querySelector('[role="alert"]'); return n ? n.textContent : null`),
    10000,
    'the error notice',
  )
  assert.match(notice, /Your library could not be loaded/)
  return notice
}

/** Counts the snapshot file being put in place (one per save). */
function countSaves(profile) {
  const dir = dataFolder(profile)
  const MARK = 'e2e-mark'
  let saves = 0
  let marked = () => {}
  const watcher = watch(dir, (type, name) => {
    if (name === MARK) marked()
    else if (type === 'rename' && name === LIBRARY_FILE_NAME && existsSync(join(dir, LIBRARY_FILE_NAME))) saves++
  })
  return {
    count: () => saves,
    /** Resolves once every change made in the folder so far has been seen: the watcher's events come in order. */
    caughtUp: () =>
      new Promise((resolve) => {
        marked = () => {
          marked = () => {}
          rmSync(join(dir, MARK), { force: true })
          resolve()
        }
        writeFileSync(join(dir, MARK), '')
      }),
    stop: () => watcher.close(),
  }
}

/**
 * Starts the program on the fixture library with 20,000 more items and tags
 * spin.gif "edited"; resolves with the app once the page has the edit (its
 * own save may still be on its way).
 */
async function startAndEdit(profile, env) {
  writeFixtureLibrary(profile, { extraItems: 20000 })
  const app = await startApp({ profile, env })
  try {
    await app.window('main')
    await waitForHandOver(app)
    await waitForStatus(app, 'ready')
    await app.run(`${STORE}.updateGifTags('00000000-0000-4000-8000-000000000003', ['edited'])`)
    await app.waitFor(() => app.run(`return ${STORE}.gifs.some((g) => g.tags.includes('edited'))`), 10000, 'the edit')
    return app
  } catch (error) {
    await app.stop()
    throw error
  }
}

/** The library file holds every item and the edit; the profile then goes. */
function assertEditKept(profile) {
  try {
    const stored = JSON.parse(readFileSync(libraryFile(profile), 'utf8'))
    assert.equal(stored.gifs.length, 20003)
    assert.deepEqual(stored.gifs.find((g) => g.file_name === 'spin.gif').tags, ['edited'])
  } finally {
    removeProfile(profile)
  }
}

describe('main window start-up', { concurrency: false }, () => {
  it('loads a library from disk, mounts the app and hands over; screenshots in both modes and sizes', async () => {
    const profile = freshProfile()
    writeFixtureLibrary(profile)
    const app = await startApp({ profile, env: { LANGUAGE: 'en_US', LANG: 'en_US.UTF-8', LC_ALL: '' } })
    try {
      await app.window('main')
      await waitForHandOver(app)
      await waitForStatus(app, 'ready')
      const state = await app.run(`const s = ${STORE}; return {
        count: document.querySelector('[data-testid="library-count"]').textContent.trim(),
        shell: !!document.querySelector('#app > #app.app-shell'),
        gifs: s.gifs.length, folders: s.indexedFolders.length, filtered: s.filteredGifs.map((g) => g.fileName),
        favorites: (s.search('tag:favorite'), s.filteredGifs.map((g) => g.fileName)),
        lang: document.documentElement.lang }`)
      await app.run(`${STORE}.search('')`)
      assert.deepEqual(state, {
        count: '3',
        shell: true,
        gifs: 3,
        folders: 1,
        filtered: ['spin.gif', 'ghost.gif', 'wave.gif'],
        favorites: ['ghost.gif'],
        lang: 'en',
      })
      // Linux is a Ctrl system: the settings' shortcut comes from the back end's defaults.
      assert.equal(await app.run(`return ${STORE}.appSettings.search_shortcut`), 'Ctrl+F')

      const setMode = async (mode) => {
        await app.run(`localStorage.setItem('theme-preference', '${mode}')`)
        await app.driver.navigate().refresh()
        await app.window('main')
        await waitForStatus(app, 'ready')
        await app.driver.executeAsyncScript('const done = arguments[0]; document.fonts.ready.then(() => requestAnimationFrame(() => done()))')
        assert.equal(await app.run("return document.documentElement.classList.contains('dark')"), mode === 'dark')
      }
      await inEachLook(app, async ({ mode, width, height }) => {
        await saveScreenshot(app.driver, shotsDir, `main-${mode}-${width}x${height}.png`)
      }, { setMode })
      await app.run("localStorage.removeItem('theme-preference')")
    } finally {
      await app.stop()
      removeProfile(profile)
    }
  })

  it('a library file the back end cannot read is reported, and left as it is after an edit and a close', async () => {
    const profile = freshProfile()
    mkdirSync(dataFolder(profile), { recursive: true })
    const broken = '{ "version": "V2", "gifs": [ { "id": 12 '
    const file = libraryFile(profile)
    writeFileSync(file, broken)
    const app = await startApp({ profile })
    try {
      await app.window('main')
      await waitForHandOver(app)
      const notice = await loadFailureNotice(app)
      assert.match(notice, /EOF while parsing|expected/)
      await saveScreenshot(app.driver, shotsDir, 'main-load-failed.png')

      // Edits are refused; nothing reaches the file.
      const refused = await app.driver.executeAsyncScript(
        `const done = arguments[0]; const s = ${STORE};
         s.viewMode = 'list';
         s.setSortOption('NameAscending').then(() => done('saved'), (e) => done(String(e)))`,
      )
      assert.match(refused, /not saved/)
      await app.invoke('plugin:lk-test|request_close', { label: 'main' }).catch(() => {})
      await app.waitFor(async () => {
        try {
          return !('main' in (await windows(app)))
        } catch {
          return true
        }
      }, 15000, 'the window to close')
    } finally {
      await app.stop()
    }
    try {
      assert.equal(readFileSync(file, 'utf8'), broken)
      // Beside it only the lock the program holds on the folder while it runs.
      assert.deepEqual(readdirSync(dataFolder(profile)).sort(), ['.loop-keep.lock', LIBRARY_FILE_NAME])
    } finally {
      removeProfile(profile)
    }
  })

  it('a library file that is a named pipe fails the load at once, the page says why and the pipe stays', async () => {
    const profile = freshProfile()
    mkdirSync(dataFolder(profile), { recursive: true })
    const file = libraryFile(profile)
    execFileSync('mkfifo', [file])
    const app = await startApp({ profile })
    try {
      await app.window('main')
      assert.match(await loadFailureNotice(app), /named pipe, not a regular file/)
      // The library lock is free again.
      assert.equal((await app.invoke('get_app_settings')).ok, true)
    } finally {
      await app.stop()
    }
    try {
      assert.ok(statSync(file).isFIFO())
    } finally {
      removeProfile(profile)
    }
  })

  it('two close requests give one save, then the window closes', async () => {
    const profile = freshProfile()
    const app = await startAndEdit(profile)
    let saves
    try {
      // The edit's own save is on disk (a large library takes a while on a busy machine).
      await app.waitFor(() => readFileSync(libraryFile(profile), 'utf8').includes('"edited"'), 60000, "the edit's own save")
      // Nothing else is writing: no pass runs and every write asked for has ended.
      await app.waitFor(() => app.run(`return ${STORE}.isIndexing === false`), 60000, 'no indexing pass')
      await app.driver.executeAsyncScript(`const done = arguments[0]; ${STORE}.runLibraryCommand(async () => {}).then(() => done(true), () => done(false))`)
      saves = countSaves(profile)
      await app.run(
        `const s = window.__LOOP_KEEP__;
         s.invoke('plugin:lk-test|request_close', { label: 'main' });
         s.invoke('plugin:lk-test|request_close', { label: 'main' });`,
      )
      await app.waitFor(async () => {
        try {
          return !('main' in (await windows(app)))
        } catch {
          return true
        }
      }, 20000, 'the window to close')
      await saves.caughtUp()
      assert.equal(saves.count(), 1)
    } finally {
      saves?.stop()
      await app.stop()
    }
    assertEditKept(profile)
  })

  // A logout or a shutdown sends SIGTERM; the edit's own save is still on
  // its way (a large library takes a while to write).
  it('an end signal at once after an edit: the page saves the library, then the program ends', async () => {
    const profile = freshProfile()
    const timeline = join(profile.dir, 'timeline.txt')
    const app = await startAndEdit(profile, { LOOPKEEP_TIMELINE: timeline })
    try {
      const [pid] = processesWith(timeline)
      assert.ok(pid, 'the program')
      process.kill(pid, 'SIGTERM')
      await app.waitFor(() => processesWith(timeline).length === 0, 30000, 'the program to end')
    } finally {
      await app.stop()
    }
    assertEditKept(profile)
  })
})
