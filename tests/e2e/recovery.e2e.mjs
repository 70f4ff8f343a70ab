// The main window's page crashing or hanging, in the real program, run
// directly (a driver's session ends with the page): a killed web process is
// replaced, the page loaded afresh with the library from its file, and it
// says so; a page that stops answering is offered a reload, which goes away
// when it answers again and, taken, puts the page back the same way; an end
// signal right after a crash ends the program at once, the library file as
// it was. Pictures of the notice and of the offer, light in English and
// dark in German, land in build/release/e2e/ (recovery-*.png).
//
//   xvfb-run -a node --test tests/e2e/recovery.e2e.mjs   (scripts/e2e does this)
import { describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { dataFolder, freshProfile, itemRecords, libraryFile, libraryRecord, removeProfile, root, sleep } from './lib/app.mjs'
import { SIZES } from './lib/screenshot.mjs'
import { milestones, startedDirectly, stillPicture, windowsOf, x11 } from './lib/direct.mjs'

const shotsDir = resolve(root, process.env.LOOPKEEP_BUILD ?? 'build/release', 'e2e')
const COUNT = 40

const RUNS = [
  {
    look: 'light',
    offer: 'Loop Keep is not responding',
    // Waiting is tried first here: the page answering again takes the offer away.
    waitFirst: true,
    env: { LANGUAGE: 'en_US', LANG: 'en_US.UTF-8', LC_ALL: '' },
  },
  {
    look: 'dark-de',
    offer: 'Loop Keep reagiert nicht',
    waitFirst: false,
    env: { LANGUAGE: 'de_DE', LANG: 'de_DE.UTF-8', LC_ALL: '', GTK_THEME: 'Adwaita:dark' },
  },
]

function libraryText() {
  const gifs = itemRecords(COUNT, 5)
  // A folder of its own, so the guided tour for a first folder stays away.
  const folder = { id: '00000000-0000-4000-9000-000000000001', path: '/home/user/GIFs', date_added: '2024-05-01T10:00:00Z', last_scan: null, error: null }
  return JSON.stringify(libraryRecord({ gifs, indexed_folders: [folder] }), null, 2)
}

/** The parent process id of `pid`, or null once it is gone. */
function parentOf(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8')
    return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1])
  } catch {
    return null
  }
}

function alive(pid) {
  try {
    return !/^\d+ \(.*\) [ZX] /.test(readFileSync(`/proc/${pid}/stat`, 'utf8'))
  } catch {
    return false
  }
}

/** The web processes the program started and that still run (one per page it shows). */
function webProcessesOf(pid) {
  return readdirSync('/proc')
    .filter((name) => /^\d+$/.test(name) && parentOf(name) === pid && alive(name))
    .filter((name) => {
      try {
        return readFileSync(`/proc/${name}/cmdline`, 'utf8').includes('WebKitWebProcess')
      } catch {
        return false
      }
    })
    .map(Number)
}

/** Waits until `check()` gives something (a list: a list that is not empty). */
async function until(check, what, timeoutMs = 30000) {
  const end = Date.now() + timeoutMs
  for (;;) {
    const value = await check()
    if (Array.isArray(value) ? value.length > 0 : value) return value
    assert.ok(Date.now() < end, `timed out waiting for ${what}`)
    await sleep(100)
  }
}

const count = (timeline, name) => milestones(timeline).filter((m) => m === name).length

async function shoot(id, name) {
  const png = await stillPicture(id)
  mkdirSync(shotsDir, { recursive: true })
  writeFileSync(join(shotsDir, name), png)
}

describe("the main window's page crashing or hanging", { concurrency: false }, () => {
  for (const run of RUNS) {
    it(`${run.look}: a crash and a hang put the page back with the library; an end signal after a crash ends the program at once`, async () => {
      const profile = freshProfile()
      const folder = dataFolder(profile)
      const file = libraryFile(profile)
      mkdirSync(folder, { recursive: true })
      const text = libraryText()
      writeFileSync(file, text)
      const { child, ended, timeline } = await startedDirectly(profile, run.env)
      const program = child.pid
      try {
        const [main] = await until(() => windowsOf(program, 'Loop Keep'), 'the main window')
        // The splash's page goes with the splash: the one web process left is the main window's.
        const [first] = await until(() => (webProcessesOf(program).length === 1 ? webProcessesOf(program) : null), 'one web process')
        await until(() => milestones(timeline).includes('page-start:mounted'), "the page's start-up marks")

        // A crash: a new web process, the page loaded afresh with the library, noted on the timeline as it takes its notice.
        process.kill(first, 'SIGKILL')
        await until(() => count(timeline, 'main-page-back') === 1, 'the page put back')
        await until(() => milestones(timeline).slice(milestones(timeline).indexOf('main-page-back')).includes('page-load:applied'), "the new page's library load")
        const [second] = webProcessesOf(program)
        assert.ok(second && second !== first, 'a new web process')
        assert.equal(readFileSync(file, 'utf8'), text)
        for (const [width, height] of SIZES) {
          x11('xdotool', 'windowsize', '--sync', main, String(width), String(height))
          await shoot(main, `recovery-reloaded-${run.look}-${width}x${height}.png`)
        }
        x11('xdotool', 'windowsize', '--sync', main, '1200', '800')

        // A hang: a key pressed in the window finds the page not answering, and after a while the offer comes.
        const offered = () => windowsOf(program, run.offer)
        const press = () => x11('xdotool', 'windowfocus', '--sync', main, 'key', 'Down')
        process.kill(second, 'SIGSTOP')
        press()
        await until(offered, 'the offer to reload', 40000)
        await shoot('root', `recovery-offer-${run.look}.png`)
        if (run.waitFirst) {
          process.kill(second, 'SIGCONT')
          await until(() => offered().length === 0, 'the offer gone once the page answers')
          assert.equal(count(timeline, 'main-page-back'), 1)
          process.kill(second, 'SIGSTOP')
          press()
          await until(offered, 'the offer again', 40000)
        }
        // The offer taken (Reload is its default): the hung page's process ends and the page comes back.
        const [offer] = offered()
        x11('xdotool', 'windowfocus', '--sync', offer, 'key', 'Return')
        await until(() => count(timeline, 'main-page-back') === 2, 'the page put back after the hang')
        assert.equal(alive(second), false)
        assert.equal(readFileSync(file, 'utf8'), text)

        // An end signal right after another crash: the program ends at once, the file as it was.
        const [third] = await until(() => webProcessesOf(program), 'the third web process')
        process.kill(third, 'SIGKILL')
        const signalled = Date.now()
        process.kill(program, 'SIGTERM')
        const end = await ended
        const took = Date.now() - signalled
        assert.ok(took < 5000, `ended ${took} ms after the signal: ${JSON.stringify(end.signal ?? end.code)}`)
        assert.equal(JSON.parse(readFileSync(file, 'utf8')).gifs.length, COUNT)
      } finally {
        if (child.exitCode === null && child.signalCode === null) {
          child.kill('SIGKILL')
          await ended
        }
        removeProfile(profile)
      }
    })
  }
})
