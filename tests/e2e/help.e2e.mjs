// The help window in the real program: opened from the main window's menu,
// titled by the language, its articles, the screenshot preview, outside
// links handed to the system's opener, a search that finds nothing saying
// so; screenshots in both colour modes.
//
//   node --test tests/e2e/help.e2e.mjs   (under xvfb-run, like scripts/e2e)
import { describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { existsSync, readFileSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { By } from 'selenium-webdriver'
import { freshProfile, removeProfile, root, sleep, startApp } from './lib/app.mjs'
import { resizeTo } from './lib/waits.mjs'
import { shotsInEachLook } from './lib/screenshot.mjs'

const shotsDir = resolve(root, process.env.LOOPKEEP_BUILD ?? 'build/release', 'e2e')
const ENV = { LANGUAGE: 'en_US', LANG: 'en_US.UTF-8', LC_ALL: '' }
const HELP_URL = 'loopkeep://localhost/help.html'

function hasWindowTitled(title) {
  try {
    execFileSync('xwininfo', ['-name', title], { stdio: 'ignore' })
    return true
  } catch {
    return false
  }
}

const exists = (app, selector) => app.run(`return !!document.querySelector(${JSON.stringify(selector)})`)
const click = async (app, selector) => {
  await app.run(`document.querySelector(${JSON.stringify(selector)}).scrollIntoView({ block: 'center' })`)
  await (await app.driver.findElement(By.css(selector))).click()
}
const pressEscape = (app) => app.driver.actions().sendKeys('\uE00C').perform()

const shots = (app, name) => shotsInEachLook(app, shotsDir, `help-${name}`)

describe('help window', { concurrency: false }, () => {
  it('opens from the menu titled by the language, previews a screenshot, hands outside links to the opener', async () => {
    const profile = freshProfile()
    const openLog = join(profile.dir, 'opened.log')
    const app = await startApp({ profile, env: { ...ENV, LOOPKEEP_TEST_OPEN_LOG: openLog } })
    try {
      await app.window('main')
      // The page is ready before the window is shown; a click needs it shown.
      await app.waitFor(() => app.run(`return document.visibilityState === 'visible'`), 30000, 'the main window shown')
      await app.waitFor(() => exists(app, '[data-testid="menu-button"]'), 30000, 'the toolbar')
      const settings = (await app.invoke('get_app_settings')).value
      assert.equal((await app.invoke('update_app_settings', { settings: { ...settings, language: 'sv' } })).ok, true)
      // A fresh library opens the guided tour over the toolbar.
      await app.waitFor(() => exists(app, '[data-testid="tour-close"]'), 30000, 'the tour')
      await app.run(`document.querySelector('[data-testid="tour-close"]').click()`)
      await app.waitFor(async () => !(await exists(app, '[data-testid="guided-tour"]')), 30000, 'the tour to close')
      await click(app, '[data-testid="menu-button"]')
      await click(app, '[data-menu="help"]')
      await app.waitFor(() => hasWindowTitled('Hjalp'), 10000, 'the help window titled Hjalp')
      assert.equal((await app.invoke('update_app_settings', { settings: { ...settings, language: 'en' } })).ok, true)
      await app.waitFor(() => hasWindowTitled('Help'), 10000, 'the help window titled Help')

      await app.window('help')
      await app.waitFor(() => exists(app, '.lk-help-article[data-article="overview"]'), 10000, 'the first article')
      assert.equal(await app.run('return document.title'), 'Help — Loop Keep')
      // The page's content policy refuses parsed style attributes; the icon sizes are set again.
      assert.equal(await app.run(`return getComputedStyle(document.querySelector('.lk-help-article .lk-md-icon')).fontSize`), '16px')
      await shots(app, 'overview')

      // A screenshot opens the preview; Escape closes it, and does nothing more after.
      const alt = await app.run(`return document.querySelector('.lk-help-image-link img').alt`)
      await click(app, '.lk-help-image-link')
      await app.waitFor(() => exists(app, '[data-testid="help-preview"]'), 30000, 'the preview')
      assert.equal(await app.run(`return document.querySelector('[data-testid="help-preview"]').getAttribute('aria-label')`), 'Image preview')
      assert.equal(await app.run(`return document.querySelector('[data-testid="help-preview"] img').alt`), alt)
      // A full-window screenshot takes a moment to decode.
      await app.waitFor(() => app.run(`const i = document.querySelector('[data-testid="help-preview"] img'); return i.complete && i.naturalWidth > 0`), 30000, 'the preview image to load')
      await resizeTo(app, 1200, 800)
      await shots(app, 'preview')
      await pressEscape(app)
      await app.waitFor(async () => !(await exists(app, '[data-testid="help-preview"]')), 30000, 'the preview to close')
      await pressEscape(app)
      assert.equal(await app.run('return location.href'), HELP_URL)
      assert.equal(await exists(app, '.lk-help-article[data-article="overview"]'), true)

      // Search lists every article with a screenshot.
      const search = await app.driver.findElement(By.css('[data-testid="help-search"]'))
      await search.sendKeys('png')
      await app.waitFor(() => exists(app, '[data-testid="help-results"]'), 30000, 'the results')
      assert.equal(await app.run(`return document.querySelectorAll('[data-testid="help-results"] li').length`), 21)
      await shots(app, 'search')
      assert.notEqual(await app.run(`const c = document.querySelector('[data-testid="help-content"]'); return (c.querySelector('[data-overlayscrollbars-viewport]') ?? c).scrollTop`), 0, 'scrolled down to the screenshot')
      await click(app, '[data-testid="help-results"] [data-article="refresh"]')
      await app.waitFor(() => exists(app, '.lk-help-article[data-article="refresh"]'), 30000, 'the chosen article')
      const contentScroll = `const c = document.querySelector('[data-testid="help-content"]'); return (c.querySelector('[data-overlayscrollbars-viewport]') ?? c).scrollTop`
      assert.equal(await app.run(contentScroll), 0)
      await shots(app, 'article')
      // A text no article holds says so under the empty list.
      await search.clear()
      await search.sendKeys('qqzx')
      await app.waitFor(() => exists(app, '[data-testid="help-no-results"]'), 30000, 'the empty results')
      assert.equal(await app.run(`return document.querySelectorAll('[data-testid="help-results"] li').length`), 0)
      assert.equal(await app.run(`return document.querySelector('[data-testid="help-no-results"]').textContent.trim()`), 'No articles match “qqzx”.')
      await shots(app, 'search-empty')
      await search.clear()
      await app.run(`const s = document.querySelector('[data-testid="help-search"]'); s.value = ''; s.dispatchEvent(new Event('input'))`)
      await app.waitFor(() => exists(app, '[data-section="terms-and-conditions"]'), 30000, 'the tree')

      // The terms' link to GIPHY goes to the opener; the window stays on the help page.
      await click(app, '[data-section="terms-and-conditions"]')
      await click(app, 'button[data-article="terms-and-conditions"]')
      await app.waitFor(() => exists(app, '.lk-help-article[data-article="terms-and-conditions"]'), 30000, 'the terms')
      const href = await app.run(`return [...document.querySelectorAll('.lk-help-article a')].find((a) => a.textContent.includes('Terms of Service')).href`)
      assert.equal(href, 'https://giphy.com/terms')
      await app.run(`[...document.querySelectorAll('.lk-help-article a')].find((a) => a.textContent.includes('Terms of Service')).click()`)
      await app.waitFor(() => existsSync(openLog) && readFileSync(openLog, 'utf8').includes(href), 30000, 'the address in the open log')
      // Time for a navigation the page failed to stop to show; nothing here marks its absence.
      await sleep(500)
      assert.equal(await app.run('return location.href'), HELP_URL)
      await shots(app, 'terms')
      // A screenshot whose file name holds blanks is served under its encoded name.
      await click(app, '[data-section="folders"]')
      await click(app, 'button[data-article="folders"]')
      await app.waitFor(
        () => app.run(`const i = document.querySelector('.lk-help-article[data-article="folders"] img'); return !!i && i.complete && i.naturalWidth > 0`),
        30000,
        'the folders screenshot',
      )
      assert.match(await app.run(`return document.querySelector('.lk-help-article img').getAttribute('src')`), /add-folder%20_%20folders/)
      // The page's one grant; everything else stays refused.
      for (const op of ['plugin:app|version', 'plugin:event|listen', 'plugin:window|close', 'plugin:dialog|open']) {
        const r = await app.invoke(op, { event: 'x', eventId: 1 })
        assert.deepEqual(r, { ok: false, error: `Command ${op} not allowed by ACL` })
      }
      const bad = await app.invoke('plugin:shell|open', { path: 'file:///etc/passwd' })
      assert.equal(bad.ok, false)
      assert.doesNotMatch(readFileSync(openLog, 'utf8'), /file:/)
    } finally {
      await app.stop()
      removeProfile(profile)
    }
  })
})
