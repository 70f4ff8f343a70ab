// The desktop shell end to end: the real program, its two windows, the
// splash hand-over and its 12 s fallback, the bridge both ways, shared and
// kept local storage, and pages that stay on the app's own origin.
//
//   xvfb-run -a node --test tests/e2e/shell.e2e.mjs   (scripts/e2e does this)
import { after, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { mkdirSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { productVersion } from '../../scripts/product-version.mjs'
import { freshProfile, removeProfile, root, sleep, startApp } from './lib/app.mjs'
import { MODES } from './lib/screenshot.mjs'
import { settle } from './lib/waits.mjs'

const shotsDir = resolve(root, process.env.LOOPKEEP_BUILD ?? 'build/release', 'e2e')

// A picture of the on-screen window of that size, taken from the X server
// (WebDriver's own screenshot does not cover an undecorated splash window).
function screenshotWindow(width, height, file) {
  const tree = execFileSync('xwininfo', ['-root', '-tree']).toString()
  const m = new RegExp(`\\s${width}x${height}\\+(-?\\d+)\\+(-?\\d+)\\s+\\+(-?\\d+)\\+(-?\\d+)`).exec(tree)
  if (!m) throw new Error(`no ${width}x${height} window on screen`)
  execFileSync('import', ['-window', 'root', '-crop', `${width}x${height}+${m[3]}+${m[4]}`, '+repage', file])
}

async function windows(app) {
  const r = await app.invoke('plugin:lk-test|windows')
  assert.equal(r.ok, true, r.error)
  return Object.fromEntries(r.value.map((w) => [w.label, w.visible]))
}

async function timeline(app) {
  const r = await app.invoke('plugin:lk-test|timeline')
  assert.equal(r.ok, true, r.error)
  return r.value
}

// Listens in the current page, then makes the back end emit; resolves with
// what the page received.
function emitAndReceive(app, event, payloadText, { listenFirst = true } = {}) {
  return app.driver.executeAsyncScript(
    `const [event, payloadText, listenFirst, done] = arguments;
     const s = window.__LOOP_KEEP__;
     const id = Math.floor(Math.random() * 1e9);
     const timer = setTimeout(() => done({ timeout: true }), 10000);
     const listen = () => { s.on(event, id, (e) => { clearTimeout(timer); done({ payload: e.payload, event: e.event }); });
                            return s.invoke('plugin:event|listen', { event, eventId: id }); };
     const emit = () => s.invoke('plugin:lk-test|emit', { event, payload: payloadText });
     (listenFirst ? listen().then(emit) : emit().then(() => new Promise((r) => setTimeout(r, 300))).then(listen))
       .catch((e) => { clearTimeout(timer); done({ error: String(e && e.message || e) }); });`,
    event,
    payloadText,
    listenFirst,
  )
}

describe('desktop shell', { concurrency: false }, () => {
  const profile = freshProfile()
  after(() => removeProfile(profile))

  it('hands over from the splash to the main window no earlier than 1.5 s after start', async () => {
    const tl = join(profile.dir, 'timeline-a.txt')
    const app = await startApp({ env: { LOOPKEEP_TIMELINE: tl } })
    try {
      await app.window('main')
      await app.waitFor(async () => {
        const w = await windows(app)
        return w.main === true && !('splashscreen' in w)
      }, 30000, 'main shown and splash closed')
      const t = await timeline(app)
      assert.ok(t['main-shown'] - t.launch >= 1500, `main shown ${t['main-shown'] - t.launch} ms after launch`)
      assert.ok(t['splashscreen-closed'] - t['main-shown'] >= 45, 'the splash closes after the settle pause')

      // Bridge: one call resolves with a value, another rejects with its text.
      assert.deepEqual(await app.invoke('plugin:app|version'), { ok: true, value: productVersion(root) })
      assert.deepEqual(await app.invoke('open_main_window'), { ok: true, value: null })
      assert.deepEqual(await app.invoke('no_such_command', { a: 1 }), {
        ok: false,
        error: 'Command no_such_command not found',
      })
      // The program's own commands answer through the same bridge.
      const settings = await app.invoke('get_app_settings')
      assert.equal(settings.ok, true)
      assert.equal(settings.value.search_shortcut, 'Ctrl+F')
      assert.deepEqual(await app.invoke('export_library'), {
        ok: false,
        error: 'invalid args `filePath` for command `export_library`: command export_library missing required key filePath',
      })
      // After the hand-over close_splashscreen still answers null.
      assert.deepEqual(await app.invoke('close_splashscreen'), { ok: true, value: null })
      // The module the pages use: rejects with the plain text.
      const viaModule = await app.driver.executeAsyncScript(
        `const done = arguments[0];
         window.__LOOP_KEEP__.invoke('nope_either', {}).then(() => done('resolved'), (e) => done(e.message))`,
      )
      assert.equal(viaModule, 'Command nope_either not found')

      // Events: payloads arrive as JSON values, markup and quotes intact.
      const tricky = JSON.stringify({ text: "</script><b>'\"\\ ${x}` \u2028", n: 3, list: [true, null] })
      const got = await emitAndReceive(app, 'e2e-event', tricky)
      assert.deepEqual(got, { event: 'e2e-event', payload: JSON.parse(tricky) })
      // An event sent before the page listens is held for it.
      const early = await emitAndReceive(app, 'e2e-early', '{"early":true}', { listenFirst: false })
      assert.deepEqual(early, { event: 'e2e-early', payload: { early: true } })
      assert.equal((await app.invoke('plugin:lk-test|emit', { event: 'bad name!', payload: 'null' })).ok, false)

      // Pages stay on the app's own origin: navigation elsewhere and new
      // windows are refused.
      const before = await app.driver.getAllWindowHandles()
      await app.run("location.href = 'https://example.com/'")
      await app.run("window.open('https://example.com/', '_blank')")
      await app.run("const a = document.createElement('a'); a.href = 'http://example.org/'; a.target = '_blank'; document.body.append(a); a.click()")
      await sleep(1500)
      assert.equal(await app.run('return location.href'), 'loopkeep://localhost/index.html')
      assert.equal((await app.driver.getAllWindowHandles()).length, before.length)
      assert.equal(await app.run('return typeof window.__LOOP_KEEP__.invoke'), 'function')
    } finally {
      await app.stop()
    }
  })

  it('starts with exactly the visible splash and the hidden main window, and falls back after 12 s', async () => {
    const tl = join(profile.dir, 'timeline-b.txt')
    const app = await startApp({ profile, env: { LOOPKEEP_TIMELINE: tl, LOOPKEEP_TEST_SKIP_CLOSE_SPLASHSCREEN: '1' } })
    try {
      await app.window('main')
      // The splash shows once its page has drawn.
      await app.waitFor(async () => (await windows(app)).splashscreen === true, 30000, 'the splash shown')
      assert.deepEqual(await windows(app), { main: false, splashscreen: true })
      assert.deepEqual((await app.labels()).sort(), ['main', 'splashscreen'])

      // Written here, read after a restart below.
      await app.run("localStorage.setItem('e2e-shared', 'from main')")

      // Nobody calls close_splashscreen: the back end's fallback swaps at 12 s.
      await app.window('main')
      await app.waitFor(async () => {
        const w = await windows(app)
        return w.main === true && !('splashscreen' in w)
      }, 40000, 'the fallback hand-over')
      const t = await timeline(app)
      assert.ok(t['main-shown'] - t.launch >= 12000, `fallback after ${t['main-shown'] - t.launch} ms`)
    } finally {
      await app.stop()
    }
  })

  it('shares local storage between windows, keeps it across a restart, and paints the splash in both colour modes', async () => {
    const app = await startApp({
      profile,
      env: {
        LOOPKEEP_TEST_SKIP_CLOSE_SPLASHSCREEN: '1',
        LOOPKEEP_TEST_NO_SPLASH_FALLBACK: '1',
        LANGUAGE: 'en_US',
        LANG: 'en_US.UTF-8',
        LC_ALL: '',
      },
    })
    try {
      await app.window('main')
      assert.equal(await app.run("return localStorage.getItem('e2e-shared')"), 'from main')
      await app.run("localStorage.setItem('e2e-other', 'written in main')")
      // Local storage is one store for every window of the app.
      await app.window('splashscreen')
      assert.equal(await app.run("return localStorage.getItem('e2e-other')"), 'written in main')

      // Splash in both colour modes (pictures for a person to look at).
      mkdirSync(shotsDir, { recursive: true })
      for (const mode of MODES) {
        await app.run(`localStorage.setItem('theme-preference', '${mode}')`)
        await app.driver.navigate().refresh()
        await app.window('splashscreen')
        await app.waitFor(() => app.run('return document.readyState === "complete"'), 10000, 'splash loaded')
        await settle(app.driver)
        const dark = await app.run("return document.documentElement.classList.contains('dark')")
        assert.equal(dark, mode === 'dark')
        const bg = await app.run('return getComputedStyle(document.documentElement).backgroundColor')
        assert.equal(bg, mode === 'dark' ? 'rgb(14, 17, 23)' : 'rgb(244, 246, 250)')
        assert.equal(await app.run("return document.querySelector('.title').textContent"), 'Loop Keep')
        assert.equal(await app.run("return document.querySelector('.logo').naturalWidth > 0"), true)
        screenshotWindow(420, 320, join(shotsDir, `splash-${mode}.png`))
      }
      await app.run("localStorage.removeItem('theme-preference')")

      assert.equal(await app.run("return document.documentElement.lang"), 'en')
    } finally {
      await app.stop()
    }
  })

  it('shows the splash in the browser language: Swedish for sv-SE, English for fr-FR', async () => {
    for (const [locale, want] of [
      ['sv_SE', { lang: 'sv', title: 'Loop Keep - Laddar', subtitle: 'Förbereder ditt bibliotek...', loading: 'Laddar…' }],
      ['fr_FR', { lang: 'en', title: 'Loop Keep - Loading', subtitle: 'Preparing your library...', loading: 'Loading' }],
    ]) {
      const app = await startApp({
        env: {
          LOOPKEEP_TEST_SKIP_CLOSE_SPLASHSCREEN: '1',
          LOOPKEEP_TEST_NO_SPLASH_FALLBACK: '1',
          LANGUAGE: locale,
          LANG: `${locale}.UTF-8`,
          LC_ALL: '',
        },
      })
      try {
        await app.window('splashscreen')
        assert.match(await app.run('return navigator.language'), new RegExp('^' + locale.slice(0, 2), 'i'))
        await app.waitFor(async () => (await app.run('return document.documentElement.lang')) === want.lang, 10000, `${want.lang} splash`)
        await app.waitFor(async () => (await app.run('return document.title')) === want.title, 10000, 'title')
        assert.equal(await app.run("return document.querySelector('.subtitle').textContent"), want.subtitle)
        assert.equal(await app.run("return document.querySelector('.spinner').getAttribute('aria-label')"), want.loading)
        assert.equal(await app.run("return document.querySelector('.logo').alt"), 'Loop Keep')
      } finally {
        await app.stop()
      }
    }
  })
})
