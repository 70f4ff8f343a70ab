// Waits on states of the page rather than on the clock: a busy machine
// stretches every step, so a fixed delay is either too short there or
// wasted here.
//
//   await watchNotices(app)              // before the action that shows one
//   await waitNotice(app, 'Title | Message')
//   await resizeTo(app, 800, 600)        // the page laid out at the new size, still
//   await settle(app.driver)             // no transition or entrance still running
//   await openInspector(app)             // the grid's details toggle, as a user opens it
//   await closeTour(app)                 // the guided tour's Close, until the tour is gone
//   await chooseLanguage(app, 'de')      // the settings' language menu, as a user picks it
//   await readyWithoutTour(app)          // the library loaded, the guided tour put away for good
//   await addFolderAsUser(app, answerFile, folder, count)   // the sidebar's add button, then indexed

import { writeFileSync } from 'node:fs'
import { By } from 'selenium-webdriver'
import { STORE, waitLibrary } from './app.mjs'

/**
 * Starts (or restarts) recording every notification the page shows, as
 * "title | message", the moment it appears: a timed one can come and go
 * between two polls. A toast that goes on to an action's next step is
 * recorded again with each step. Call again after a reload (the record
 * lives in the page).
 */
export function watchNotices(app) {
  return app.run(`window.__lkNotices = [];
    if (!window.__lkNoticeWatch) {
      const shown = new WeakMap();
      window.__lkNoticeWatch = () => document.querySelectorAll('.lk-notification').forEach((n) => {
        const line = n.querySelector('.lk-notification-title').textContent.trim() + ' | ' + (n.querySelector('.lk-notification-message')?.textContent.trim() ?? '');
        if (shown.get(n) === line) return;
        shown.set(n, line);
        window.__lkNotices.push(line);
      });
      new MutationObserver(window.__lkNoticeWatch).observe(document.body, { subtree: true, childList: true, characterData: true });
    }
    window.__lkNoticeWatch()`)
}

/** Every notification recorded since watchNotices() or clearNotices(). */
export const notices = (app) => app.run('return window.__lkNotices ?? []')

/** Waits until a recorded notification is `line` (or matches it, a RegExp). */
export async function waitNotice(app, line, what = String(line)) {
  const fits = (n) => (line instanceof RegExp ? line.test(n) : n === line)
  try {
    return await app.waitFor(async () => (await notices(app)).find(fits), 30000, `the notification "${what}"`)
  } catch (error) {
    error.message += `; shown: ${JSON.stringify(await notices(app).catch(() => null))}`
    throw error
  }
}

/** Closes the notifications on screen (they cover the toolbar's right end) and forgets those recorded. */
export async function clearNotices(app) {
  await app.run(`document.querySelectorAll('[data-testid="notification-close"]').forEach((b) => b.click()); window.__lkNotices = []`)
  await app.waitFor(() => app.run(`return document.querySelectorAll('.lk-notification').length === 0`), 30000, 'the notifications to close')
}

/**
 * Resolves once the page's fonts are in and no short animation or
 * transition runs (an entrance, a panel gliding), two frames apart so one
 * that a layout change starts is caught. Endless ones (a spinner) and long
 * ones (a notification's timer bar) do not count: they are the state shown.
 */
export function settle(driver) {
  return driver.executeAsyncScript(`const done = arguments[0];
    const moving = () => document.getAnimations().some((a) => a.playState === 'running' && a.effect && a.effect.getComputedTiming().endTime <= 1500);
    const frames = (n, then) => requestAnimationFrame(() => (n > 1 ? frames(n - 1, then) : then()));
    const check = () => frames(2, () => (moving() ? setTimeout(check, 30) : done(true)));
    document.fonts.ready.then(check)`)
}

/** Sets the window's outer size and waits until the page has the matching viewport, then settles. */
export async function resizeTo(app, width, height) {
  const win = app.driver.manage().window()
  const [outer, inner] = await Promise.all([win.getRect(), app.run('return [innerWidth, innerHeight]')])
  // The size the window got (a minimum size can hold it larger), less its frame.
  const got = await win.setRect({ width, height })
  const want = [got.width - (outer.width - inner[0]), got.height - (outer.height - inner[1])]
  await app.waitFor(
    async () => {
      const [w, h] = await app.run('return [innerWidth, innerHeight]')
      return w === want[0] && h === want[1]
    },
    30000,
    `a ${want[0]}×${want[1]} viewport`,
  )
  await settle(app.driver)
}

/**
 * Opens the inspector the way a user does, with the grid's details toggle,
 * unless it is open already (a selection leaves it as it was), and waits until
 * it is open and has settled.
 */
export async function openInspector(app) {
  const open = () => app.run(`return !!document.querySelector('.inspector-panel:not(.is-collapsed)')`)
  if (!(await open())) await app.driver.findElement(By.css('[data-testid="grid-toggle-inspector"]')).click()
  await app.waitFor(open, 30000, 'the inspector open')
  await settle(app.driver)
}

/**
 * Closes the guided tour with its Close button, as a user does. Its card may
 * still be gliding to its target, so that a click misses: it clicks until
 * the tour is gone.
 */
export async function closeTour(app) {
  await app.waitFor(
    async () => {
      const open = await app.run(`return !!document.querySelector('[data-testid="tour-close"]')`)
      if (open) await app.driver.findElement(By.css('[data-testid="tour-close"]')).click().catch(() => {})
      return !open
    },
    10000,
    'the tour to close',
  )
}

/**
 * Picks the page's language in the settings' General section, as a user
 * does ('' follows the system), and waits until the page is in it. Settings
 * that were closed are opened for it and closed again; open ones are left
 * on the section they showed.
 */
export async function chooseLanguage(app, code) {
  const settingsOpen = () => app.run(`return !!document.querySelector('[data-testid="settings"]')`)
  const wasOpen = await settingsOpen()
  if (!wasOpen) {
    await app.driver.findElement(By.css('[data-testid="menu-button"]')).click()
    await app.waitFor(() => app.run(`return !!document.querySelector('.lk-app-menu [data-menu="settings"]')`), 30000, 'the application menu')
    await app.driver.findElement(By.css('.lk-app-menu [data-menu="settings"]')).click()
    await app.waitFor(settingsOpen, 30000, 'the settings')
  }
  const section = await app.run(`return document.querySelector('.lk-settings-scroll')?.dataset.section ?? 'general'`)
  const showSection = async (id) => {
    await app.driver.findElement(By.css(`.lk-settings-nav [data-section="${id}"]`)).click()
    await app.waitFor(() => app.run(`return document.querySelector('.lk-settings-scroll')?.dataset.section === arguments[0]`, id), 30000, `the ${id} section`)
  }
  await showSection('general')
  await app.run(`const s = document.querySelector('[data-testid="settings-language"]'); s.value = arguments[0]; s.dispatchEvent(new Event('change'))`, code)
  await app.waitFor(() => app.run(`return document.documentElement.lang === arguments[0]`, code || 'en'), 30000, `the page in "${code || 'en'}"`)
  if (wasOpen) await showSection(section)
  else {
    await app.driver.findElement(By.css('[data-testid="settings-close"]')).click()
    await app.waitFor(async () => !(await settingsOpen()), 30000, 'the settings to close')
  }
  await settle(app.driver)
}

/** Waits until the main window's library is loaded, then puts the guided tour away for good. */
export async function readyWithoutTour(app) {
  await waitLibrary(app)
  await app.run("localStorage.setItem('loop-keep-guided-tour-dismissed', 'true'); document.querySelector('[data-testid=\"tour-close\"]')?.click()")
}

/**
 * Adds `folder` with the sidebar's add button, as a user does (the folder
 * dialog answered through `answerFile`), and waits until the library holds
 * its `count` items, indexed with their previews, and the indexing has ended.
 */
export async function addFolderAsUser(app, answerFile, folder, count) {
  writeFileSync(answerFile, JSON.stringify(folder))
  await app.driver.findElement(By.css('[data-testid="add-folder"]')).click()
  await app.waitFor(() => app.run(`return ${STORE}.gifs.length === ${count} && ${STORE}.gifs.every((g) => g.indexed && g.previewPath)`), 60000, 'the folder indexed')
  await app.waitFor(() => app.run(`return ${STORE}.isIndexing === false`), 60000, 'indexing to end')
}
