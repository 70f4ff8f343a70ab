// One program per library, end to end: a second launch on a profile brings
// the first program's window forward and ends, a second profile runs a
// program of its own, a launch that cannot take the library's lock (held
// in another session, something in the lock's place, a first program that
// does not answer) leaves the library alone and says why in a window of
// its own, the main window's class is the desktop id, and relative
// base-folder variables are ignored by the web view as by the store.
// Pictures of the refusal land in build/release/e2e/.
//
//   xvfb-run -a node --test tests/e2e/instance.e2e.mjs   (scripts/e2e does this)
import { describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync, spawn } from 'node:child_process'
import { existsSync, mkdirSync, readFileSync, readdirSync, statSync, symlinkSync, writeFileSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { appPath, dataFolder, freshProfile, libraryFile, processesWith, profileEnv, removeProfile, root, sleep, startApp } from './lib/app.mjs'
import { milestones, spawnLaunch, startedDirectly, windowsOf, x11 } from './lib/direct.mjs'

const shotsDir = resolve(root, process.env.LOOPKEEP_BUILD ?? 'build/release', 'e2e')

const launch = (profile, env) => spawnLaunch(profile, env).ended

/** Waits until the launch shows its refusal window; resolves with the window's id. */
async function refusalWindow({ child, ended }) {
  let over = false
  ended.then(() => (over = true))
  const until = Date.now() + 30000
  for (;;) {
    const [id] = windowsOf(child.pid, 'Loop Keep')
    if (id) return id
    if (over) throw new Error(`the launch ended without a window: ${JSON.stringify(await ended)}`)
    assert.ok(Date.now() < until, 'the refusal window')
    await sleep(100)
  }
}

/** The environments of the program's helper processes (its web processes) whose environment names `marker`. */
function helperEnvironments(marker) {
  const out = []
  for (const pid of readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      const env = readFileSync(`/proc/${pid}/environ`).toString().split('\0')
      if (env.some((v) => v.includes(marker)) && /WebKit/.test(readFileSync(`/proc/${pid}/cmdline`).toString())) out.push(env)
    } catch {}
  }
  return out
}

// Starts the program on a profile with a timeline and waits for the hand-over.
async function started(profile) {
  const timeline = join(profile.dir, 'timeline.txt')
  const app = await startApp({ profile, env: { LOOPKEEP_TIMELINE: timeline } })
  await app.window('main')
  await app.waitFor(async () => {
    const r = await app.invoke('plugin:lk-test|windows')
    return r.ok && r.value.length === 1 && r.value[0].label === 'main' && r.value[0].visible
  }, 30000, 'the hand-over to the main window')
  return { app, timeline }
}

async function windows(app) {
  const r = await app.invoke('plugin:lk-test|windows')
  assert.equal(r.ok, true, r.error)
  return r.value.map((w) => w.label)
}

describe('one program per library', { concurrency: false }, () => {
  it('a second launch on the profile brings the main window forward and exits 0; its class is the desktop id', async () => {
    const profile = freshProfile()
    const { app, timeline } = await started(profile)
    try {
      const wmClass = execFileSync('xprop', ['-name', 'Loop Keep', 'WM_CLASS']).toString()
      assert.equal(wmClass.trim(), 'WM_CLASS(STRING) = "com.loopkeep.loopkeep", "com.loopkeep.loopkeep"')
      assert.equal(processesWith(timeline).length, 1)

      const second = await launch(profile, { LOOPKEEP_TIMELINE: join(profile.dir, 'second.txt') })
      assert.equal(second.code, 0, second.stderr)
      assert.match(second.stdout, /Loop Keep is already running with this library/)
      await app.waitFor(() => milestones(timeline).includes('brought-forward'), 10000, 'the first program asked forward')
      assert.equal(processesWith(timeline).length, 1)
      assert.equal(processesWith(join(profile.dir, 'second.txt')).length, 0)
      assert.deepEqual(await windows(app), ['main'])
    } finally {
      await app.stop()
      removeProfile(profile)
    }
  })

  it('two profiles give two programs, and each answers only a launch on its own', async () => {
    const one = freshProfile()
    const two = freshProfile()
    const first = await started(one)
    let second
    try {
      second = await started(two)
      const [a] = processesWith(first.timeline)
      const [b] = processesWith(second.timeline)
      assert.ok(a && b && a !== b, `${a} ${b}`)
      assert.deepEqual(await windows(second.app), ['main'])

      const again = await launch(two)
      assert.equal(again.code, 0, again.stderr)
      await second.app.waitFor(() => milestones(second.timeline).includes('brought-forward'), 10000, 'the second asked')
      assert.equal(milestones(first.timeline).includes('brought-forward'), false)
    } finally {
      await second?.app.stop()
      await first.app.stop()
      removeProfile(one)
      removeProfile(two)
    }
  })

  // The holder as a program in another session would be (no one answers for
  // it on this bus), or something in the lock file's place that no program
  // can lock: two programs would each save over the other's library. That
  // one is named, with why it cannot be opened and what to do, and no other
  // session is blamed.
  const busy = /Loop Keep is already running with this library/
  const unopenable = /Loop Keep cannot tell whether another Loop Keep is using this library: Its lock file .*\/\.loop-keep\.lock cannot be opened: /
  const remedy = /If no Loop Keep is running, remove the lock file/
  const refusals = [
    { holder: 'a program in another session', kind: 'flock', dialog: 'refusal-light.png', title: busy, says: /another desktop session/ },
    { holder: 'a folder in the lock file’s place', kind: 'folder', dialog: 'refusal-dark.png', env: { GTK_THEME: 'Adwaita:dark' }, title: unopenable, says: /: it is a folder\. .*If no Loop Keep is running, remove the lock file/ },
    { holder: 'a link that leads nowhere in the lock file’s place', kind: 'dangling', dialog: 'refusal-lock-link.png', title: unopenable, says: /: it is a link to \/nonexistent\/lock, which leads nowhere\. / },
    // No display: standard error alone, and the launch still ends.
    { holder: 'a program in another session, with no display', kind: 'flock', env: { DISPLAY: '', WAYLAND_DISPLAY: '' }, title: busy, says: /message bus|another desktop session/ },
  ]
  for (const c of refusals) {
    it(`a launch refused by ${c.holder} says why${c.dialog ? ' in a window of its own' : ''}, exits 2 and leaves the library alone`, async () => {
      const profile = freshProfile()
      const folder = dataFolder(profile)
      mkdirSync(folder, { recursive: true })
      const library = libraryFile(profile)
      writeFileSync(library, '{"not":"read"}')
      const before = statSync(library).mtimeMs
      const lockFile = join(folder, '.loop-keep.lock')
      let holder, launched
      try {
        if (c.kind === 'folder') mkdirSync(lockFile)
        else if (c.kind === 'dangling') symlinkSync('/nonexistent/lock', lockFile)
        else {
          // In a process group of its own: flock forks the sleep, which must go
          // with it, or its open output keeps this test file from ending.
          holder = spawn('flock', ['-n', lockFile, '-c', 'echo held; exec sleep 600'], { detached: true })
          await new Promise((resolve, reject) => {
            holder.stdout.on('data', (d) => String(d).includes('held') && resolve())
            holder.on('exit', (code) => reject(new Error(`flock ended with ${code}`)))
          })
        }
        launched = spawnLaunch(profile, c.env)
        if (c.dialog) {
          const id = await refusalWindow(launched)
          assert.match(x11('xprop', '-id', id, '_NET_WM_WINDOW_TYPE'), /_NET_WM_WINDOW_TYPE_DIALOG/)
          assert.match(x11('xprop', '-id', id, 'WM_CLASS'), /"com\.loopkeep\.loopkeep"/)
          mkdirSync(shotsDir, { recursive: true })
          execFileSync('import', ['-window', id, join(shotsDir, c.dialog)])
          // A logout while it is up ends it as its Close button does.
          launched.child.kill('SIGTERM')
        }
        const r = await launched.ended
        assert.equal(r.code, 2, r.stdout + r.stderr)
        assert.match(r.stderr, c.title)
        assert.match(r.stderr, c.says)
        if (c.title === unopenable) {
          assert.match(r.stderr, remedy)
          assert.doesNotMatch(r.stderr, /another desktop session|already running/)
        }
        // Plain sentences: no D-Bus error names.
        assert.doesNotMatch(r.stderr, /GDBus|org\.freedesktop/)
        assert.equal(readFileSync(library, 'utf8'), '{"not":"read"}')
        assert.equal(statSync(library).mtimeMs, before)
        // Nothing of the web view's was made either.
        assert.equal(existsSync(join(profile.data, 'com.loopkeep.loopkeep')), false)
      } finally {
        // A launch that ran after all is not left behind.
        if (launched?.child.exitCode === null) launched.child.kill('SIGKILL')
        if (holder) {
          try {
            process.kill(-holder.pid, 'SIGKILL')
          } catch {}
          holder.stdout.destroy()
        }
        removeProfile(profile)
      }
    })
  }

  it('a launch while the first program is stopped gives up after a short wait, says so and exits 2', async () => {
    const profile = freshProfile()
    const first = await startedDirectly(profile)
    let second
    try {
      process.kill(first.child.pid, 'SIGSTOP')
      second = spawnLaunch(profile)
      await refusalWindow(second)
      second.child.kill('SIGTERM')
      const r = await second.ended
      assert.equal(r.code, 2, r.stdout + r.stderr)
      assert.match(r.stderr, /Loop Keep is already running with this library .*It did not answer within 2 seconds/)
    } finally {
      if (second?.child.exitCode === null) second.child.kill('SIGKILL')
      process.kill(first.child.pid, 'SIGCONT')
      first.child.kill('SIGTERM')
      await first.ended
      removeProfile(profile)
    }
  })

  it('relative base-folder variables are ignored: the web view keeps its data under HOME, not the working folder', async () => {
    const profile = freshProfile()
    const work = join(profile.dir, 'work')
    mkdirSync(work)
    const timeline = join(profile.dir, 'timeline.txt')
    // Started directly: a driver in between would read the variables itself.
    const child = spawn(appPath(), [], {
      cwd: work,
      stdio: 'ignore',
      env: {
        ...process.env,
        ...profileEnv(profile),
        HOME: profile.dir,
        XDG_DATA_HOME: 'reldata',
        XDG_CACHE_HOME: 'relcache',
        XDG_CONFIG_HOME: 'relconfig',
        // GLib would keep dconf's files in ./relrun.
        XDG_RUNTIME_DIR: 'relrun',
        LOOPKEEP_TIMELINE: timeline,
      },
    })
    try {
      const until = Date.now() + 30000
      while (!['main-shown', 'main-loaded'].every((m) => milestones(timeline).includes(m))) {
        assert.ok(Date.now() < until && child.exitCode === null, 'the main window shown and its page loaded')
        await new Promise((r) => setTimeout(r, 100))
      }
      assert.equal(existsSync(join(profile.dir, '.local/share/com.loopkeep.loopkeep')), true)
      assert.equal(existsSync(join(profile.dir, '.local/share/Loop Keep/.loop-keep.lock')), true)
      assert.deepEqual(readdirSync(work), [])
      // The web processes were started without them.
      const web = helperEnvironments(timeline)
      assert.ok(web.length > 0, 'the web processes')
      for (const env of web) assert.deepEqual(env.filter((v) => /^XDG_(DATA|CACHE|CONFIG)_HOME=|^XDG_RUNTIME_DIR=/.test(v)), [])
    } finally {
      child.kill('SIGTERM')
      await new Promise((r) => (child.exitCode !== null || child.signalCode !== null ? r() : child.once('exit', r)))
      removeProfile(profile)
    }
  })
})
