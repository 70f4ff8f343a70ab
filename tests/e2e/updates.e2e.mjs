// The update commands in the real program, against the scripted HTTPS
// server (lk-fake-https) serving a manifest and a package signed with a key
// made for this run. A build run from its tree cannot install itself: it
// keeps the verified package and says where. A build without an update
// address answers a check with the updater's own words for that, which the
// page shows as "not configured" (see screens.e2e.mjs for the settings).
//
//   xvfb-run -a node --test tests/e2e/updates.e2e.mjs   (scripts/e2e does this)
import { spawn } from 'node:child_process'
import { createHash, generateKeyPairSync, sign } from 'node:crypto'
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { freshProfile, removeProfile, root, sleep, startApp } from './lib/app.mjs'
import { inEachLook, saveScreenshot } from './lib/screenshot.mjs'
import { resizeTo } from './lib/waits.mjs'

const shotsDir = resolve(root, process.env.LOOPKEEP_BUILD ?? 'build/release', 'e2e')

const b64 = (bytes) => Buffer.from(bytes).toString('base64')

// A minisign key pair: the public-key file and prehashed ("ED") signatures,
// each as the base64 text the updater is configured with.
function minisignKey() {
  const { publicKey, privateKey } = generateKeyPairSync('ed25519')
  const raw = Buffer.from(publicKey.export({ format: 'jwk' }).x, 'base64url')
  const keyId = Buffer.from('0102030405060708', 'hex')
  const keyFile = `untrusted comment: minisign public key\n${b64(Buffer.concat([Buffer.from('Ed'), keyId, raw]))}\n`
  return {
    publicKey: b64(keyFile),
    signature(data, trusted) {
      const digest = createHash('blake2b512').update(data).digest()
      const sig = sign(null, digest, privateKey)
      const global = sign(null, Buffer.concat([sig, Buffer.from(trusted)]), privateKey)
      const file =
        'untrusted comment: signature from minisign secret key\n' +
        `${b64(Buffer.concat([Buffer.from('ED'), keyId, sig]))}\n` +
        `trusted comment: ${trusted}\n${b64(global)}\n`
      return b64(file)
    },
  }
}

// Starts lk-fake-https in `dir` with `script`; resolves with its process and port.
async function startServer(dir, script) {
  const build = resolve(root, process.env.LOOPKEEP_BUILD ?? 'build/release')
  mkdirSync(dir, { recursive: true })
  const scriptFile = join(dir, 'script.json')
  writeFileSync(scriptFile, JSON.stringify(script))
  const child = spawn(join(build, 'bin/lk-fake-https'), [dir, scriptFile], { stdio: 'ignore' })
  for (let i = 0; i < 600 && !existsSync(join(dir, 'port')); i++) await sleep(50)
  if (!existsSync(join(dir, 'port'))) throw new Error('lk-fake-https did not start')
  return { child, port: Number(readFileSync(join(dir, 'port'), 'utf8')) }
}

const requestsOf = (dir) =>
  readFileSync(join(dir, 'requests.jsonl'), 'utf8')
    .trim()
    .split('\n')
    .map((line) => JSON.parse(line))

describe('updates', { concurrency: false }, () => {
  it('check_for_updates reads the manifest; install_update verifies the package and keeps it', async () => {
    const profile = freshProfile()
    const servers = []
    let app
    try {
      const key = minisignKey()
      const pkg = Buffer.from('!<arch>\ndebian-binary   1765800000  0     0     100644  4         `\n2.0\n')
      writeFileSync(join(profile.dir, 'package.deb'), pkg)
      const signature = key.signature(pkg, 'timestamp:1765800000\tfile:package.deb\tversion:1.27.0')
      // The package first, so that the manifest can name its address.
      const packageDir = join(profile.dir, 'packages')
      const packages = await startServer(packageDir, {
        replies: [{ status: 200, body_file: join(profile.dir, 'package.deb') }],
      })
      servers.push(packages.child)
      const manifest = JSON.stringify({
        version: 'v1.27.0',
        notes: 'Signed and served',
        platforms: {
          'linux-x86_64': { url: `https://127.0.0.1:${packages.port}/pkg/loop-keep.deb`, signature },
        },
      })
      const updatesDir = join(profile.dir, 'updates')
      const updates = await startServer(updatesDir, { default: { status: 200, body: manifest } })
      servers.push(updates.child)
      // One file of trusted certificates holds both servers' CAs.
      const caFile = join(profile.dir, 'ca.pem')
      writeFileSync(
        caFile,
        readFileSync(join(packageDir, 'ca.pem'), 'utf8') + readFileSync(join(updatesDir, 'ca.pem'), 'utf8'),
      )

      app = await startApp({
        profile,
        env: {
          LOOPKEEP_UPDATE_ENDPOINT: `https://127.0.0.1:${updates.port}/{{target}}/{{arch}}/{{current_version}}?k={{bundle_type}}`,
          LOOPKEEP_UPDATE_PUBLIC_KEY: key.publicKey,
          LOOPKEEP_EXTRA_CA_FILE: caFile,
        },
      })
      await app.window('main')
      assert.deepEqual(await app.invoke('check_for_updates'), {
        ok: true,
        value: { version: '1.27.0', releaseNotes: 'Signed and served' },
      })
      const kept = join(profile.cache, 'Loop Keep', 'updates', '1.27.0', 'loop-keep-1.27.0.deb')
      assert.deepEqual(await app.invoke('install_update'), {
        ok: false,
        error:
          'Failed to download and install update: this build cannot install updates itself; ' +
          `the verified package is at ${kept}`,
      })
      assert.deepEqual(readFileSync(kept), pkg)

      const version = readFileSync(join(root, 'VERSION'), 'utf8').trim()
      const checks = requestsOf(updatesDir)
      // The front end may check on its own at start-up: every check is the same request.
      assert.ok(checks.length >= 2)
      for (const r of checks) assert.equal(`${r.path}?${r.query}`, `/linux/x86_64/${version}?k=unknown`)
      const downloads = requestsOf(packageDir)
      assert.equal(downloads.length, 1)
      const accept = downloads[0].headers.find(([name]) => name.toLowerCase() === 'accept')
      assert.deepEqual(accept?.[1], 'application/octet-stream')
    } finally {
      if (app) await app.stop()
      for (const child of servers) child.kill()
      removeProfile(profile)
    }
  })

  it('a build without an update address answers a check with the updater words the page tells apart from a failed check', async () => {
    const profile = freshProfile()
    let app
    try {
      app = await startApp({ profile, env: { LOOPKEEP_UPDATE_ENDPOINT: '' } })
      await app.window('main')
      assert.deepEqual(await app.invoke('check_for_updates'), {
        ok: false,
        error: 'Failed to create updater: Updater does not have any endpoints set.',
      })
    } finally {
      if (app) await app.stop()
      removeProfile(profile)
    }
  })

  it('the Updates card shows the package coming; Cancel stops it and nothing is kept', async () => {
    const profile = freshProfile()
    const servers = []
    let app
    try {
      const key = minisignKey()
      // 2 MB, of which the first 400 kB come at once and the rest not for ten minutes.
      const pkg = Buffer.concat([Buffer.from('!<arch>\ndebian-binary   1765800000  0     0     100644  4         `\n2.0\n'), Buffer.alloc(2_000_000)])
      writeFileSync(join(profile.dir, 'package.deb'), pkg)
      const signature = key.signature(pkg, 'timestamp:1765800000\tfile:package.deb\tversion:1.27.0')
      const packageDir = join(profile.dir, 'packages')
      const packages = await startServer(packageDir, {
        default: { status: 200, body_file: join(profile.dir, 'package.deb'), pause_after: 400_000, pause_ms: 600_000 },
      })
      servers.push(packages.child)
      const manifest = JSON.stringify({
        version: '1.27.0',
        notes: 'Faster and smaller',
        platforms: { 'linux-x86_64': { url: `https://127.0.0.1:${packages.port}/pkg/loop-keep.deb`, signature } },
      })
      const updatesDir = join(profile.dir, 'updates')
      const updates = await startServer(updatesDir, { default: { status: 200, body: manifest } })
      servers.push(updates.child)
      const caFile = join(profile.dir, 'ca.pem')
      writeFileSync(caFile, readFileSync(join(packageDir, 'ca.pem'), 'utf8') + readFileSync(join(updatesDir, 'ca.pem'), 'utf8'))

      app = await startApp({
        profile,
        env: {
          LANGUAGE: 'en_US',
          LANG: 'en_US.UTF-8',
          LC_ALL: '',
          LOOPKEEP_UPDATE_ENDPOINT: `https://127.0.0.1:${updates.port}/{{target}}/{{arch}}/{{current_version}}`,
          LOOPKEEP_UPDATE_PUBLIC_KEY: key.publicKey,
          LOOPKEEP_EXTRA_CA_FILE: caFile,
        },
      })
      await app.driver.manage().window().setRect({ width: 1200, height: 800 })
      await app.window('main')
      const exists = (css) => app.run(`return !!document.querySelector(${JSON.stringify(css)})`)
      const text = (css) => app.run(`const e = document.querySelector(${JSON.stringify(css)}); return e ? e.textContent.trim() : null`)
      const click = (css) => app.driver.findElement({ css }).click()
      const section = async (id) => {
        await click(`.lk-settings-nav [data-section="${id}"]`)
        await app.waitFor(() => exists(`.lk-settings-scroll[data-section="${id}"]`), 10000, `section ${id}`)
      }
      await app.waitFor(() => exists('[data-testid="menu-button"]'), 30000, 'the main view')
      await app.run("localStorage.setItem('loop-keep-guided-tour-dismissed', 'true'); document.querySelector('[data-testid=\"tour-close\"]')?.click()")
      await click('[data-testid="menu-button"]')
      await app.waitFor(() => exists('.lk-app-menu [data-menu="settings"]'), 10000, 'the application menu')
      await click('.lk-app-menu [data-menu="settings"]')
      await app.waitFor(() => exists('[data-testid="settings"]'), 10000, 'settings open')
      await section('updates')
      await click('[data-testid="check-updates"]')
      await app.waitFor(() => exists('[data-testid="install-update"]'), 30000, 'the update found')
      await click('[data-testid="install-update"]')
      await app.waitFor(
        async () => /^Downloading the update… 390\.6\s?kB of 1\.9\s?MB$/.test((await text('[data-testid="update-status"]')) ?? ''),
        30000,
        'the package coming',
      )
      assert.equal(await app.run(`return document.querySelector('[data-testid="update-progress"]').getAttribute('aria-valuenow')`), '20')
      assert.ok(await exists('[data-testid="cancel-update"]'))
      await inEachLook(app, ({ mode, width, height }) => saveScreenshot(app.driver, shotsDir, `updates-downloading-${mode}-${width}x${height}.png`))
      await resizeTo(app, 1200, 800)

      // In German, still coming.
      await section('general')
      await app.run(`const s = document.querySelector('[data-testid="settings-language"]'); s.value = 'de'; s.dispatchEvent(new Event('change'))`)
      await app.waitFor(() => app.run(`return document.documentElement.lang === 'de'`), 30000, 'German')
      await section('updates')
      await app.waitFor(async () => /^Update wird heruntergeladen… 390,6\s?kB von 1,9\s?MB$/.test((await text('[data-testid="update-status"]')) ?? ''), 10000, 'the German progress')
      await saveScreenshot(app.driver, shotsDir, 'updates-downloading-de-light-1200x800.png')
      await section('general')
      await app.run(`const s = document.querySelector('[data-testid="settings-language"]'); s.value = ''; s.dispatchEvent(new Event('change'))`)
      await app.waitFor(() => app.run(`return document.documentElement.lang === 'en'`), 30000, 'English again')
      await section('updates')

      await click('[data-testid="cancel-update"]')
      await app.waitFor(
        async () => (await text('[data-testid="update-status"]')) === 'The update download was cancelled. Nothing was installed.',
        30000,
        'the cancel told',
      )
      assert.equal(await exists('[data-testid="update-progress"]'), false)
      assert.equal(await app.run(`return document.querySelector('[data-testid="install-update"]').disabled`), false)
      assert.equal(existsSync(join(profile.cache, 'Loop Keep', 'updates')), false)
      await saveScreenshot(app.driver, shotsDir, 'updates-cancelled-light-1200x800.png')
    } finally {
      if (app) await app.stop()
      for (const child of servers) child.kill()
      removeProfile(profile)
    }
  })
})
