// The program run directly, without a driver, as a desktop launcher runs
// it, and looked at from outside: its start-up timeline and its X windows.
// For what a driver cannot follow (a launch that is refused, a web process
// that ends, which ends the driver's session).
import assert from 'node:assert/strict'
import { execFileSync, spawn } from 'node:child_process'
import { existsSync, readFileSync } from 'node:fs'
import { join } from 'node:path'
import { appPath, profileEnv, sleep } from './app.mjs'

/** The names of the timeline's lines, in order (a name noted twice is listed twice). */
export const milestones = (timeline) =>
  existsSync(timeline) ? readFileSync(timeline, 'utf8').split('\n').map((l) => l.split(' ')[0]) : []

// The program started as a desktop launcher would, on a profile: the child,
// and `ended`, which resolves with its exit code and output.
export function spawnLaunch(profile, env = {}) {
  const child = spawn(appPath(), [], { env: { ...process.env, ...profileEnv(profile), ...env } })
  const ended = new Promise((resolve, reject) => {
    let stdout = ''
    let stderr = ''
    child.stdout.on('data', (d) => (stdout += d))
    child.stderr.on('data', (d) => (stderr += d))
    child.on('error', reject)
    child.on('exit', (code, signal) => resolve({ code, signal, stdout, stderr }))
  })
  return { child, ended }
}

export const x11 = (...args) => execFileSync(args[0], args.slice(1)).toString()

/** The mapped top-level X windows of process `pid` named `name`, by id. */
export function windowsOf(pid, name) {
  const ids = [...x11('xwininfo', '-root', '-children').matchAll(/^\s+(0x[0-9a-f]+) "([^"]*)"/gm)]
    .filter(([, , title]) => title === name)
    .map(([, id]) => id)
  return ids.filter((id) => {
    try {
      return x11('xprop', '-id', id, '_NET_WM_PID').includes(`= ${pid}`) && /IsViewable/.test(x11('xwininfo', '-id', id))
    } catch {
      return false // gone in between
    }
  })
}

/** Starts the program directly (no driver) on a profile and waits until its main window is shown; with the timeline's path. */
export async function startedDirectly(profile, env = {}) {
  const timeline = join(profile.dir, `timeline-${Date.now()}.txt`)
  const launched = spawnLaunch(profile, { LOOPKEEP_TIMELINE: timeline, ...env })
  const until = Date.now() + 30000
  while (!milestones(timeline).includes('main-shown')) {
    assert.ok(Date.now() < until && launched.child.exitCode === null, 'the main window shown')
    await sleep(100)
  }
  return { ...launched, timeline }
}

/**
 * The X window `id` ("root": the whole screen) as PNG bytes, once two
 * pictures in a row are the same: what it shows has come to rest (an
 * entrance over, a dialog drawn).
 */
export async function stillPicture(id, timeoutMs = 15000) {
  const end = Date.now() + timeoutMs
  let last = null
  for (;;) {
    const png = execFileSync('import', ['-window', id, 'png:-'])
    if (last && png.equals(last)) return png
    assert.ok(Date.now() < end, `the picture of ${id} to come to rest`)
    last = png
    await sleep(150)
  }
}
