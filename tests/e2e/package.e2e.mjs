// The program as the Debian package installs it: the package made from this
// build, its tree unpacked, and the program started from there. Its window
// must be the desktop entry's (WM_CLASS = StartupWMClass), and the autostart
// entry it writes must carry the desktop id and validate.
//   xvfb-run -a node --test tests/e2e/package.e2e.mjs   (scripts/e2e does this)
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, resolve } from 'node:path'
import { freshProfile, libraryFile, libraryRecord, removeProfile, root, startApp } from './lib/app.mjs'

const ID = 'com.loopkeep.loopkeep'
const build = resolve(root, process.env.LOOPKEEP_BUILD ?? 'build/release')

describe('the packaged program', { concurrency: false }, () => {
  let work
  let tree

  before(() => {
    work = mkdtempSync(join(tmpdir(), 'lk-package-'))
    execFileSync('cpack', ['--config', join(build, 'CPackConfig.cmake'), '-G', 'DEB', '-B', join(work, 'out')], {
      stdio: 'ignore',
    })
    const deb = readdirSync(join(work, 'out')).find((f) => f.endsWith('.deb'))
    assert.ok(deb, 'cpack made a .deb')
    tree = join(work, 'root')
    execFileSync('dpkg-deb', ['-x', join(work, 'out', deb), tree])
  })

  after(() => {
    if (work) rmSync(work, { recursive: true, force: true })
  })

  it("has the desktop entry's window class and writes an autostart entry of the desktop id", async () => {
    const desktopEntry = readFileSync(join(tree, 'usr/share/applications', `${ID}.desktop`), 'utf8')
    assert.match(desktopEntry, new RegExp(`^StartupWMClass=${ID.replaceAll('.', '\\.')}$`, 'm'))

    // A library whose settings have launch at login on: the page makes the
    // desktop's entry follow the stored setting once it has loaded.
    const profile = freshProfile()
    mkdirSync(join(profile.data, 'Loop Keep'), { recursive: true })
    const snapshot = libraryRecord({ settings: { autostart_enabled: true } })
    writeFileSync(libraryFile(profile), JSON.stringify(snapshot, null, 2))

    // startApp starts the program LOOPKEEP_APP names.
    const built = process.env.LOOPKEEP_APP
    process.env.LOOPKEEP_APP = join(tree, 'usr/lib/loop-keep/loop-keep')
    let app
    try {
      app = await startApp({ profile })
    } finally {
      if (built === undefined) delete process.env.LOOPKEEP_APP
      else process.env.LOOPKEEP_APP = built
    }
    try {
      await app.window('main')
      const wmClass = await app.waitFor(
        () => {
          try {
            return execFileSync('xprop', ['-name', 'Loop Keep', 'WM_CLASS'], { stdio: ['ignore', 'pipe', 'ignore'] })
              .toString()
              .trim()
          } catch {
            return null
          }
        },
        30000,
        'the main window on the X server',
      )
      assert.equal(wmClass, `WM_CLASS(STRING) = "${ID}", "${ID}"`)

      const autostart = join(profile.config, 'autostart', `${ID}.desktop`)
      await app.waitFor(() => existsSync(autostart), 30000, 'the autostart entry, named after the desktop id')
      const text = readFileSync(autostart, 'utf8')
      assert.match(text, new RegExp(`^Icon=${ID.replaceAll('.', '\\.')}$`, 'm'))
      assert.match(text, /^Exec=.*loop-keep/m)
      // desktop-file-validate is silent on a valid entry.
      assert.equal(execFileSync('desktop-file-validate', [autostart]).toString(), '')
    } finally {
      await app.stop()
      removeProfile(profile)
    }
  })
})
