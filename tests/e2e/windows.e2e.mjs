// What pages may do through the shell, end to end: the built-in operations
// each window is granted, opening addresses, the file dialogs' test answers,
// the main window's held close request and its time limit, the help window,
// window icons and restarting.
//
//   xvfb-run -a node --test tests/e2e/windows.e2e.mjs   (scripts/e2e does this)
import { describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { createHash } from 'node:crypto'
import { existsSync, mkdirSync, readFileSync, symlinkSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { productVersion } from '../../scripts/product-version.mjs'
import { freshProfile, processesWith, removeProfile, root, startApp } from './lib/app.mjs'

const refused = (op) => ({ ok: false, error: `Command ${op} not allowed by ACL` })

function xprop(title, ...props) {
  return execFileSync('xprop', ['-name', title, ...props]).toString()
}

function windowSize(title) {
  const info = execFileSync('xwininfo', ['-name', title]).toString()
  return [Number(/Width: (\d+)/.exec(info)[1]), Number(/Height: (\d+)/.exec(info)[1])]
}

/** A window titled `title` is on screen (a window waiting for its page to draw exists unmapped). */
function hasWindowTitled(title) {
  try {
    return /Map State: IsViewable/.test(execFileSync('xwininfo', ['-name', title], { stdio: ['ignore', 'pipe', 'ignore'] }).toString())
  } catch {
    return false
  }
}

/** The events the main window's page follows. */
async function mainListens(app) {
  const r = await app.invoke('plugin:lk-test|windows')
  assert.equal(r.ok, true, r.error)
  return r.value.find((w) => w.label === 'main')?.listens ?? []
}

async function labels(app) {
  const r = await app.invoke('plugin:lk-test|windows')
  assert.equal(r.ok, true, r.error)
  return r.value.map((w) => w.label).sort()
}

describe('window permissions', { concurrency: false }, () => {
  it('main is granted its operations and refused the rest, each by name; splash is refused every one', async () => {
    const profile = freshProfile()
    const app = await startApp({
      profile,
      env: { LOOPKEEP_TEST_SKIP_CLOSE_SPLASHSCREEN: '1', LOOPKEEP_TEST_NO_SPLASH_FALLBACK: '1' },
    })
    try {
      await app.window('main')
      assert.deepEqual(await app.invoke('plugin:app|version'), { ok: true, value: productVersion(root) })
      for (const op of ['plugin:window|destroy', 'plugin:window|hide', 'plugin:fs|read_text_file', 'plugin:http|fetch'])
        assert.deepEqual(await app.invoke(op, { label: 'main', path: '/etc/passwd', url: 'https://example.com' }), refused(op))
      // Window operations act on the caller only.
      const other = await app.invoke('plugin:window|close', { label: 'splashscreen' })
      assert.equal(other.ok, false)
      assert.match(other.error, /may act only on itself/)
      assert.deepEqual(await labels(app), ['main', 'splashscreen'])

      await app.window('splashscreen')
      for (const op of ['plugin:app|version', 'plugin:event|listen', 'plugin:window|show', 'plugin:window|close',
                        'plugin:dialog|open', 'plugin:dialog|save', 'plugin:shell|open'])
        assert.deepEqual(await app.invoke(op, { event: 'x', eventId: 1, path: 'https://example.com' }), refused(op))
      const settings = await app.invoke('get_app_settings')
      assert.equal(settings.ok, true, settings.error)
      assert.deepEqual(await labels(app), ['main', 'splashscreen'])
    } finally {
      await app.stop()
      removeProfile(profile)
    }
  })

  it('opens only mailto:, tel: and web addresses; the dialogs answer from the test hook', async () => {
    const profile = freshProfile()
    const openLog = join(profile.dir, 'opened.txt')
    const answer = join(profile.dir, 'dialog-answer.json')
    const app = await startApp({
      profile,
      env: { LOOPKEEP_TEST_OPEN_LOG: openLog, LOOPKEEP_TEST_DIALOG_ANSWER_FILE: answer },
    })
    try {
      await app.window('main')
      for (const address of ['file:///etc/passwd', 'javascript:alert(1)', 'https://', 'ftp://example.com']) {
        const r = await app.invoke('plugin:shell|open', { path: address })
        assert.equal(r.ok, false, address)
        assert.match(r.error, /^Address refused/)
      }
      assert.equal(existsSync(openLog), false, 'nothing was opened')
      assert.deepEqual(await app.invoke('plugin:shell|open', { path: 'https://example.com/a b' }), { ok: true, value: null })
      assert.deepEqual(await app.invoke('plugin:shell|open', { path: 'mailto:me@example.com' }), { ok: true, value: null })
      assert.equal(readFileSync(openLog, 'utf8'), 'https://example.com/a b\nmailto:me@example.com\n')

      // No answer file yet: the dialog counts as cancelled.
      const options = { defaultPath: 'loop-keep-library.json', filters: [{ name: 'JSON', extensions: ['json'] }] }
      assert.deepEqual(await app.invoke('plugin:dialog|save', { options }), { ok: true, value: null })
      writeFileSync(answer, JSON.stringify('/tmp/exported library.json'))
      assert.deepEqual(await app.invoke('plugin:dialog|save', { options }), { ok: true, value: '/tmp/exported library.json' })
      writeFileSync(answer, JSON.stringify(['/a', '/b']))
      assert.deepEqual(await app.invoke('plugin:dialog|open', { options: { multiple: true } }), { ok: true, value: ['/a', '/b'] })
      const asked = await app.invoke('plugin:lk-test|dialog_requests')
      assert.deepEqual(asked.value.map((r) => r.kind), ['save', 'save', 'open'])
      assert.deepEqual(asked.value[1].options, options)
    } finally {
      await app.stop()
      removeProfile(profile)
    }
  })
})

// 1×1 images, as small as they come.
const GIF = Buffer.from('R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==', 'base64')
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64')

// Loads an asset address in the current page; resolves 'loaded' or 'failed'.
function loadImage(app, path) {
  return app.driver.executeAsyncScript(
    `const [path, done] = arguments; const img = new Image();
     img.onload = () => done('loaded'); img.onerror = () => done('failed');
     img.src = 'asset://localhost/' + encodeURIComponent(path) + '?n=' + Math.random();`,
    path,
  )
}

describe('local files', { concurrency: false }, () => {
  it('loads library and preview files, follows the folder list, refuses the rest', async () => {
    const profile = freshProfile()
    const lib = join(profile.dir, 'gifs')
    const sibling = join(profile.dir, 'gifs-old')
    const previews = join(profile.data, 'Loop Keep', 'previews')
    for (const d of [lib, sibling, previews]) mkdirSync(d, { recursive: true })
    writeFileSync(join(lib, 'a b#1.gif'), GIF)
    writeFileSync(join(sibling, 'x.gif'), GIF)
    writeFileSync(join(profile.dir, 'outside.gif'), GIF)
    symlinkSync(join(profile.dir, 'outside.gif'), join(lib, 'link.gif'))
    writeFileSync(join(previews, 'p.png'), PNG)
    const app = await startApp({ profile })
    try {
      await app.window('main')
      const snapshot = (await app.invoke('load_snapshot')).value
      const folder = { id: '7a4a8f64-5d2c-4b1a-9a51-0c6c1f2b3d4e', path: lib, date_added: new Date().toISOString() }
      assert.equal((await app.invoke('save_snapshot', { snapshot: { ...snapshot, indexed_folders: [folder] } })).ok, true)
      assert.equal(await loadImage(app, join(lib, 'a b#1.gif')), 'loaded')
      assert.equal(await loadImage(app, join(previews, 'p.png')), 'loaded')
      for (const path of [join(lib, '..', 'outside.gif'), join(sibling, 'x.gif'), join(lib, 'link.gif'), '/'])
        assert.equal(await loadImage(app, path), 'failed', path)

      assert.equal((await app.invoke('save_snapshot', { snapshot: { ...snapshot, indexed_folders: [] } })).ok, true)
      assert.equal(await loadImage(app, join(lib, 'a b#1.gif')), 'failed', 'refused once the folder left the library')
      assert.equal(await loadImage(app, join(previews, 'p.png')), 'loaded')
    } finally {
      await app.stop()
      removeProfile(profile)
    }
  })
})

describe('closing the main window', { concurrency: false }, () => {
  it('the page holds the close request, then closes its window; the process ends with it', async () => {
    const profile = freshProfile()
    const timeline = join(profile.dir, 'timeline.txt')
    const app = await startApp({ profile, env: { LOOPKEEP_TIMELINE: timeline } })
    try {
      await app.window('main')
      await app.waitFor(async () => !(await labels(app)).includes('splashscreen'), 20000, 'the hand-over')
      // The page subscribes once started; its close then goes through it.
      await app.waitFor(async () => (await mainListens(app)).includes('window-close-requested'), 30000, 'the page to follow close requests')
      await app.invoke('plugin:lk-test|request_close', { label: 'main' }).catch(() => {})
      await app.waitFor(() => existsSync(timeline) && readFileSync(timeline, 'utf8').includes('main-closed'), 10000, 'main to close')
      await app.waitFor(() => processesWith(timeline).length === 0, 10000, 'the process to end')
    } finally {
      await app.stop()
      removeProfile(profile)
    }
  })

  it('a page that holds the close and never closes loses its window after the time limit', async () => {
    const profile = freshProfile()
    const timeline = join(profile.dir, 'timeline.txt')
    const app = await startApp({
      profile,
      env: { LOOPKEEP_TIMELINE: timeline, LOOPKEEP_TEST_CLOSE_GRACE_MS: '2000' },
    })
    try {
      await app.window('main')
      await app.waitFor(async () => !(await labels(app)).includes('splashscreen'), 20000, 'the hand-over')
      // A page of our own in the main window that listens and does nothing.
      await app.run(`location.href = 'loopkeep://localhost/help.html'`)
      await app.waitFor(() => app.run(`return location.pathname === '/help.html' && document.readyState === 'complete'`), 10000, 'the page')
      const held = await app.driver.executeAsyncScript(
        `const done = arguments[0]; const s = window.__LOOP_KEEP__;
         s.on('window-close-requested', 7, () => {});
         s.invoke('plugin:event|listen', { event: 'window-close-requested', eventId: 7 }).then(() => done(true), (e) => done(String(e.message || e)))`,
      )
      assert.equal(held, true)
      // Held: the window goes when the time limit is up, not at the request.
      // Timed from here on the clock the timeline uses; the window may be
      // gone before WebDriver answers on a busy machine.
      const asked = Date.now()
      await app.invoke('plugin:lk-test|request_close', { label: 'main' }).catch(() => {})
      const closed = await app.waitFor(() => /^main-closed (\d+)$/m.exec(readFileSync(timeline, 'utf8')), 30000, 'the time limit')
      assert.ok(Number(closed[1]) - asked >= 2000, `held for the time limit: closed ${Number(closed[1]) - asked} ms after the request`)
    } finally {
      await app.stop()
      removeProfile(profile)
    }
  })
})

describe('help window, icons and restart', { concurrency: false }, () => {
  it('opens the help window at its size, titled by the language, retitled by the settings', async () => {
    const profile = freshProfile()
    const app = await startApp({ profile })
    try {
      await app.window('main')
      const settings = (await app.invoke('get_app_settings')).value
      assert.equal((await app.invoke('update_app_settings', { settings: { ...settings, language: 'sv' } })).ok, true)
      assert.deepEqual(await app.invoke('open_help_window'), { ok: true, value: null })
      await app.waitFor(() => hasWindowTitled('Hjalp'), 10000, 'the help window')
      assert.deepEqual(windowSize('Hjalp'), [980, 720])
      assert.match(xprop('Hjalp', 'WM_NORMAL_HINTS'), /minimum size: 720 by 480/)
      await app.window('help')
      assert.equal(await app.run('return location.href'), 'loopkeep://localhost/help.html')
      for (const op of ['plugin:app|version', 'plugin:event|listen', 'plugin:window|close'])
        assert.deepEqual(await app.invoke(op, { event: 'x', eventId: 1, path: 'https://example.com' }), refused(op))
      assert.equal((await app.invoke('get_app_settings')).ok, true)

      await app.window('main')
      assert.equal((await app.invoke('update_app_settings', { settings: { ...settings, language: 'en' } })).ok, true)
      await app.waitFor(() => hasWindowTitled('Help'), 10000, 'the new title')
      assert.deepEqual(await app.invoke('open_help_window'), { ok: true, value: null })
      // The splash screen may still be up on a slow machine; only the help windows count here.
      assert.deepEqual((await labels(app)).filter((l) => l !== 'splashscreen'), ['help', 'main'], 'still one help window')

      // The calling window gets the icon: the help page's call changes the help window.
      await app.window('help')
      assert.deepEqual(await app.invoke('set_window_icon', { isDark: true }), { ok: true, value: null })
      const icon = () => xprop('Help', '-f', '_NET_WM_ICON', '32c', '=$0+\n', '_NET_WM_ICON')
      // The X property follows once GDK flushes; the window had no icon before.
      await app.waitFor(() => /^_NET_WM_ICON\(CARDINAL\)=256, 256, /.test(icon()), 10000, 'a 256×256 icon')
      const hash = (s) => createHash('sha256').update(s).digest('hex')
      const dark = hash(icon())
      assert.deepEqual(await app.invoke('set_window_icon', { isDark: false }), { ok: true, value: null })
      await app.waitFor(() => hash(icon()) !== dark, 10000, 'the light icon')
      assert.match(icon(), /^_NET_WM_ICON\(CARDINAL\)=256, 256, /)
      const bad = await app.invoke('set_window_icon', { isDark: 'true' })
      assert.equal(bad.ok, false)
      assert.match(bad.error, /^invalid args `isDark` for command `set_window_icon`/)
    } finally {
      await app.stop()
      removeProfile(profile)
    }
  })

  it('restart_app starts the program again as a new process', async () => {
    const profile = freshProfile()
    const timeline = join(profile.dir, 'timeline.txt')
    const app = await startApp({ profile, env: { LOOPKEEP_TIMELINE: timeline } })
    let restarted = []
    try {
      await app.window('main')
      const before = processesWith(timeline)
      assert.equal(before.length, 1)
      // The process may be gone before WebDriver answers this.
      await app
        .run(`window.__LOOP_KEEP__.invoke('restart_app', {}).then(() => { document.title = 'replied' }); return true`)
        .catch(() => {})
      await app.waitFor(() => {
        restarted = processesWith(timeline).filter((p) => !before.includes(p))
        return restarted.length > 0 && !existsSync(`/proc/${before[0]}`)
      }, 20000, 'a new process in place of the old one')
      // Past the library's lock: the old process let it go before it started the new one.
      await app.waitFor(() => (readFileSync(timeline, 'utf8').match(/^gtk-ready /gm) ?? []).length === 2, 10000, 'the new launch')
    } finally {
      for (const pid of processesWith(timeline)) {
        try {
          process.kill(pid, 'SIGTERM')
        } catch {}
      }
      await app.stop()
      removeProfile(profile)
    }
  })
})
