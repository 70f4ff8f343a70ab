// End-to-end harness: the real desktop program driven by WebKitWebDriver.
//
//   const app = await startApp()            // fresh XDG folders, --automation
//   await app.window('main')                // WebDriver focus on a window by label
//   await app.run('return document.title')  // script in that window
//   await app.invoke('plugin:app|version')  // a bridge call from that window's page
//   await app.stop()
//
// Needs a display (scripts/e2e runs everything under xvfb-run) and the
// built program (build/release/src/main/loop-keep, or LOOPKEEP_APP).
import { spawnSync, spawn } from 'node:child_process'
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs'
import { createServer } from 'node:net'
import { tmpdir } from 'node:os'
import { dirname, join, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { Builder } from 'selenium-webdriver'

export const root = resolve(dirname(fileURLToPath(import.meta.url)), '../../..')

export function appPath() {
  return process.env.LOOPKEEP_APP ?? resolve(root, process.env.LOOPKEEP_BUILD ?? 'build/release', 'src/main/loop-keep')
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms))

function freePort() {
  return new Promise((res, rej) => {
    const s = createServer()
    s.unref()
    s.on('error', rej)
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address()
      s.close(() => res(port))
    })
  })
}

/** The program's processes whose environment names `marker` (a timeline file, say). */
export function processesWith(marker) {
  const out = []
  for (const pid of readdirSync('/proc')) {
    if (!/^\d+$/.test(pid)) continue
    try {
      const env = readFileSync(`/proc/${pid}/environ`).toString()
      const exe = readFileSync(`/proc/${pid}/cmdline`).toString()
      if (env.includes(marker) && exe.includes('loop-keep')) out.push(Number(pid))
    } catch {}
  }
  return out
}

/** The program's own folder in a profile's data home: the library file, previews, imports. */
export function dataFolder(profile) {
  return join(profile.data, 'Loop Keep')
}

/** The library file's name, in `dataFolder(profile)`. */
export const LIBRARY_FILE_NAME = 'gif-library-snapshot.json'

/** The library file of a profile (where the program keeps the library). */
export function libraryFile(profile) {
  return join(dataFolder(profile), LIBRARY_FILE_NAME)
}

/** The library file of a profile, read. */
export function readLibrary(profile) {
  return JSON.parse(readFileSync(libraryFile(profile), 'utf8'))
}

/**
 * A page script's expression for one of the page's stores ("gif", the one
 * the screens use, unless named): `${store()}.gifs.length`. Pinia keeps its
 * stores in a map of its own; this is the one place that reaches into it.
 */
export const store = (name = 'gif') =>
  `document.getElementById('app').__vue_app__.config.globalProperties.$pinia._s.get(${JSON.stringify(name)})`

/** The "gif" store's expression, for page scripts. */
export const STORE = store()

/** Waits until the library's status is `status` ("ready" unless named): the page is up and its store made. */
export function waitLibrary(app, status = 'ready', timeoutMs = 30000) {
  return app.waitFor(
    () => app.run(`try { return ${STORE}.libraryStatus === arguments[0] } catch { return false }`, status),
    timeoutMs,
    `library ${status}`,
  )
}

/** The environment that points the program at a profile's folders. */
export function profileEnv(profile) {
  return { XDG_DATA_HOME: profile.data, XDG_CACHE_HOME: profile.cache, XDG_CONFIG_HOME: profile.config }
}

/** A whole library record as the program writes it, with `fields` over the defaults. */
export function libraryRecord(fields = {}) {
  return {
    version: 'V2',
    indexed_folders: [],
    gifs: [],
    sort_preference: 'DateAddedDescending',
    autoplay_enabled: true,
    view_mode: 'grid',
    view_preferences: {},
    query: '',
    filter_mode: 'All',
    tag_colors: {},
    settings: {},
    tag_sort_preference: 'name',
    ...fields,
  }
}

/**
 * `count` item records as the program writes them, for a library whose
 * files need not exist: clip-<n>.gif in /home/user/GIFs, each tagged
 * `tag<n % tagKinds>`.
 */
export function itemRecords(count, tagKinds = 20) {
  return Array.from({ length: count }, (_, n) => ({
    id: `00000000-0000-4000-8000-${String(n + 1).padStart(12, '0')}`,
    file_path: `/home/user/GIFs/clip-${n}.gif`,
    file_name: `clip-${n}.gif`,
    file_size: 1000 + n,
    date_added: '2024-05-01T10:00:00Z',
    title: `clip-${n}`,
    tags: [`tag${n % tagKinds}`],
    usage_count: n % 7,
    file_type: 'gif',
    is_sticker: false,
    indexed: true,
  }))
}

/** A fresh home for the program's data (local storage, snapshot, cache). */
export function freshProfile() {
  const dir = mkdtempSync(join(tmpdir(), 'lk-e2e-'))
  return { dir, data: join(dir, 'data'), cache: join(dir, 'cache'), config: join(dir, 'config') }
}

/** Removes a profile folder; web processes may still be finishing writes. */
export function removeProfile(profile) {
  try {
    rmSync(profile.dir, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 })
  } catch {}
}

async function waitForDriver(port, child) {
  // Up to 30 s: a busy machine takes a while to start it.
  for (let i = 0; i < 300; i++) {
    if (child.exitCode !== null) throw new Error('WebKitWebDriver exited early')
    try {
      const res = await fetch(`http://127.0.0.1:${port}/status`)
      if (res.ok) return
    } catch {}
    await sleep(100)
  }
  throw new Error('WebKitWebDriver did not start')
}

/**
 * Starts the program under WebDriver control.
 * options.profile: reuse a profile from freshProfile() (e.g. across a restart);
 * options.env: extra environment for the program (test switches);
 * options.keepProfile: leave the profile folder in place on stop();
 * options.onStderr: called with each piece of the program's error output
 *   (its web processes' included), which is then read instead of dropped.
 */
/**
 * Puts the X server's pointer in the screen's far corner, off every window:
 * a window mapped under it would have the card there hovered, and playing,
 * before any test moved a pointer.
 */
export function parkPointer() {
  spawnSync('xdotool', ['mousemove', '10000', '10000'], { stdio: 'ignore' })
}

export async function startApp(options = {}) {
  parkPointer()
  const profile = options.profile ?? freshProfile()
  const port = await freePort()
  const env = {
    ...process.env,
    ...profileEnv(profile),
    LOOPKEEP_AUTOMATION: '1',
    ...(options.env ?? {}),
  }
  const launchedAt = Date.now()
  const driverProc = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
    env,
    stdio: ['ignore', 'ignore', options.onStderr ? 'pipe' : process.env.LOOPKEEP_E2E_VERBOSE ? 'inherit' : 'ignore'],
  })
  if (options.onStderr) driverProc.stderr.on('data', (chunk) => options.onStderr(String(chunk)))
  let driver
  try {
    await waitForDriver(port, driverProc)
    driver = await new Builder()
      .usingServer(`http://127.0.0.1:${port}`)
      .withCapabilities({
        // WebKitWebDriver compares this with the name the program reports.
        browserName: 'Loop Keep',
        'webkitgtk:browserOptions': { binary: appPath(), args: ['--automation'] },
      })
      .build()
  } catch (error) {
    driverProc.kill('SIGKILL')
    if (!options.profile && !options.keepProfile) removeProfile(profile)
    throw error
  }
  await driver.manage().setTimeouts({ script: 30000 })

  const app = {
    driver,
    profile,
    launchedAt,
    /** Labels of the windows WebDriver sees, as their pages name them. */
    async labels() {
      const out = []
      for (const h of await driver.getAllWindowHandles()) {
        try {
          await driver.switchTo().window(h)
          const label = await driver.executeScript('return window.__LOOP_KEEP__ ? window.__LOOP_KEEP__.label : null')
          if (label) out.push(label)
        } catch {}
      }
      return out
    },
    /** Puts WebDriver on the window labelled `label` (waits up to timeoutMs for it). */
    async window(label, timeoutMs = 30000) {
      const until = Date.now() + timeoutMs
      for (;;) {
        for (const h of await driver.getAllWindowHandles()) {
          try {
            await driver.switchTo().window(h)
            const l = await driver.executeScript('return window.__LOOP_KEEP__ ? window.__LOOP_KEEP__.label : null')
            if (l === label) return h
          } catch {}
        }
        if (Date.now() > until) throw new Error(`no window labelled ${label}`)
        await sleep(200)
      }
    },
    /** Runs a script in the current window (WebDriver's executeScript). */
    run(script, ...args) {
      return driver.executeScript(script, ...args)
    },
    /**
     * Calls the bridge from the current window's page; resolves with
     * { ok: true, value } or { ok: false, error } (the rejection text).
     */
    invoke(cmd, args = {}) {
      return driver.executeAsyncScript(
        `const [cmd, args, done] = arguments;
         window.__LOOP_KEEP__.invoke(cmd, args).then(
           (text) => done({ ok: true, value: JSON.parse(text) }),
           (e) => done({ ok: false, error: e && e.message !== undefined ? e.message : String(e) }))`,
        cmd,
        args,
      )
    },
    /** Waits until fn() is truthy (polling), returning its value. */
    async waitFor(fn, timeoutMs = 30000, what = 'condition') {
      const until = Date.now() + timeoutMs
      for (;;) {
        // A page that is navigating away can fail a poll; that is a "not yet".
        let v, failure
        try {
          v = await fn()
        } catch (e) {
          failure = e
        }
        if (v) return v
        if (Date.now() > until) throw new Error(`timed out waiting for ${what}${failure ? `: ${failure.message}` : ''}`)
        await sleep(100)
      }
    },
    async stop() {
      try {
        await driver.quit()
      } catch {}
      driverProc.kill('SIGTERM')
      await new Promise((r) => (driverProc.exitCode !== null ? r() : driverProc.once('exit', r)))
      if (!options.profile && !options.keepProfile) removeProfile(profile)
    },
  }
  return app
}
