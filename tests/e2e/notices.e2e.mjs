// Notices in the real program, on a desktop with no file manager: a
// session bus of our own on which nothing owns FileManager1, and data
// folders without the desktop entries, so no application opens folders.
// "Show in folder" says that it failed, from the inspector, a list row and
// the duplicates view; the first add-folder tells one story in one toast,
// beside the guided tour's card; and a notice raised over the page, each
// dialog and the settings leaves every control of that layer where a click
// reaches it. Screenshots of the notices over each layer, light and dark at
// 1200×800 and 800×600, land in build/release/e2e/ (notices-*.png).
//
//   xvfb-run -a node --test tests/e2e/notices.e2e.mjs   (scripts/e2e does this)
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { spawn } from 'node:child_process'
import { existsSync, mkdirSync, readdirSync, symlinkSync, writeFileSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { By, Key } from 'selenium-webdriver'
import { freshProfile, removeProfile, root, startApp } from './lib/app.mjs'
import { saveScreenshot } from './lib/screenshot.mjs'
import { clearNotices, closeTour, openInspector, resizeTo, settle, waitNotice, watchNotices } from './lib/waits.mjs'
import { gifBytes } from '../support/gif.mjs'

const shotsDir = resolve(root, process.env.LOOPKEEP_BUILD ?? 'build/release', 'e2e')
const STORE = `document.getElementById('app').__vue_app__.config.globalProperties.$pinia._s.get('gif')`
const NOTICES = `document.getElementById('app').__vue_app__.config.globalProperties.$pinia._s.get('notifications')`
const ENV = { LANGUAGE: 'en_US', LANG: 'en_US.UTF-8', LC_ALL: '' }
const SIZES = [
  [1200, 800],
  [800, 600],
]
const GIFS = ['party.gif', 'party copy.gif', 'wave.gif', 'alone.gif', 'other.gif']
const DEFAULT_RULES = ['same_frames', 'same_dimensions', 'same_length', 'same_file_size', 'same_file_type']

/** A session bus that starts no service: no file manager can own FileManager1 on it. */
function startBareBus(dir) {
  const conf = join(dir, 'bus.conf')
  writeFileSync(
    conf,
    `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN" "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:dir=${dir}</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy></busconfig>\n`,
  )
  const bus = spawn('dbus-daemon', [`--config-file=${conf}`, '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'ignore'] })
  return new Promise((res, rej) => {
    let out = ''
    bus.once('error', rej)
    bus.stdout.on('data', (chunk) => {
      out += chunk
      if (out.includes('\n')) res({ address: out.split('\n')[0], stop: () => bus.kill('SIGTERM') })
    })
  })
}

/** The system's data folders without their desktop entries: GIO finds no application for folders. */
function dataDirsWithoutApplications(dir) {
  const share = join(dir, 'share')
  mkdirSync(share, { recursive: true })
  for (const base of ['/usr/local/share', '/usr/share']) {
    if (!existsSync(base)) continue
    for (const entry of readdirSync(base)) {
      if (entry !== 'applications' && !existsSync(join(share, entry))) symlinkSync(join(base, entry), join(share, entry))
    }
  }
  return share
}

async function click(app, css) {
  try {
    await app.driver.findElement(By.css(css)).click()
  } catch (error) {
    error.message = `clicking ${css}: ${error.message}`
    throw error
  }
}

/**
 * What a click at the centre of each control of the topmost `scope` reaches,
 * and whether each notice can be read. A control is on show when its centre
 * is in the window and inside every box that clips it (one scrolled out of
 * its panel is not); it is reached when the point hits it, its content or
 * its label. A layer of its own (a dialog, the tour's card) must have every
 * control on show and reached; the page, whose panels overlap by design (a
 * panel's sticky footer over its scrolled content), must have every control
 * reached that is reached with the notices out of sight.
 */
const HITS = `
  const [scopeSelector, ownLayer] = arguments;
  const scopes = [...document.querySelectorAll(scopeSelector)];
  const scope = scopes[scopes.length - 1];
  const inNotice = (el) => !!el.closest('[data-testid="notification-layer"]');
  const centre = (el) => { const r = el.getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2, r]; };
  const onShow = (el) => {
    const [x, y, r] = centre(el);
    if (r.width === 0 || r.height === 0 || x < 0 || y < 0 || x >= innerWidth || y >= innerHeight) return false;
    for (let a = el.parentElement; a; a = a.parentElement) {
      const s = getComputedStyle(a);
      if (s.overflowX === 'visible' && s.overflowY === 'visible') continue;
      const b = a.getBoundingClientRect();
      if (x < b.left || x >= b.right || y < b.top || y >= b.bottom) return false;
    }
    return true;
  };
  const name = (c) => (c.getAttribute('aria-label') || c.textContent.trim() || c.getAttribute('placeholder') || c.tagName).replace(/\\s+/g, ' ').slice(0, 40);
  const all = [...scope.querySelectorAll('button, input:not([type="hidden"]), select, textarea, a[href], [role="switch"], [tabindex]:not([tabindex="-1"])')]
    .filter((c) => !inNotice(c) && c.getClientRects().length > 0);
  const controls = all.filter(onShow);
  const hitOf = (c) => { const [x, y] = centre(c); return document.elementFromPoint(x, y); };
  const reached = (c) => { const hit = hitOf(c); const label = c.closest('label'); return !!hit && (c.contains(hit) || (!!label && label.contains(hit))); };
  const layers = [...document.querySelectorAll('[data-testid="notification-layer"]')];
  const reachedWithout = new Set();
  if (!ownLayer) {
    for (const l of layers) l.style.visibility = 'hidden';
    for (const c of controls) if (reached(c)) reachedWithout.add(c);
    for (const l of layers) l.style.visibility = '';
  }
  const missed = controls.filter((c) => !reached(c) && (ownLayer || reachedWithout.has(c))).map((c) => {
    const hit = hitOf(c); return name(c) + ' under ' + (!hit ? 'nothing' : inNotice(hit) ? 'a notice' : hit.className || hit.tagName); });
  const notices = [...document.querySelectorAll('.lk-notification')].map((n) => {
    const [x, y, r] = centre(n);
    const hit = document.elementFromPoint(x, y);
    return { text: n.querySelector('.lk-notification-title').textContent.trim(),
      readable: r.left >= 0 && r.top >= 0 && r.right <= innerWidth + 0.5 && r.bottom <= innerHeight + 0.5 && !!hit && n.contains(hit) };
  });
  return { controls: controls.length, hidden: all.filter((c) => !onShow(c)).map(name), missed, notices };`

/**
 * Asserts every control of the topmost `scope` is reached (see HITS), none
 * of a layer of its own out of view, and every notice (at least one) read.
 */
async function assertClearOf(app, scope, what, ownLayer = true) {
  await settle(app.driver)
  const seen = await app.run(HITS, scope, ownLayer)
  assert.ok(seen.controls > 0, `${what}: controls to check`)
  assert.deepEqual(seen.missed, [], `${what}: every control reached (${seen.controls} checked)`)
  if (ownLayer) assert.deepEqual(seen.hidden, [], `${what}: every control on show`)
  assert.ok(seen.notices.length > 0, `${what}: a notice on show`)
  assert.deepEqual(seen.notices.filter((n) => !n.readable), [], `${what}: every notice in view, on top`)
}

/** Screenshots of the window in both modes and sizes, with `check` run at each. */
async function shots(app, name, check = async () => {}) {
  for (const mode of ['light', 'dark']) {
    await app.run(`document.documentElement.classList.toggle('dark', ${mode === 'dark'})`)
    for (const [width, height] of SIZES) {
      await resizeTo(app, width, height)
      await check(`${name}, ${mode}, ${width}×${height}`)
      await settle(app.driver)
      await saveScreenshot(app.driver, shotsDir, `notices-${name}-${mode}-${width}x${height}.png`)
    }
  }
  await app.run("document.documentElement.classList.remove('dark')")
  await resizeTo(app, 1200, 800)
}

let profile
let bus
let app
let folder
const answer = () => join(profile.dir, 'dialog-answer.json')

before(async () => {
  profile = freshProfile()
  folder = join(profile.dir, 'Stash')
  mkdirSync(folder, { recursive: true })
  const same = gifBytes({ width: 64, height: 48, frames: 4, seed: 3 })
  writeFileSync(join(folder, 'party.gif'), same)
  writeFileSync(join(folder, 'party copy.gif'), same)
  writeFileSync(join(folder, 'wave.gif'), gifBytes({ width: 40, height: 40, frames: 6, seed: 1 }))
  writeFileSync(join(folder, 'alone.gif'), gifBytes({ width: 30, height: 20, frames: 3, seed: 4 }))
  writeFileSync(join(folder, 'other.gif'), gifBytes({ width: 20, height: 30, frames: 5, seed: 5 }))
  bus = await startBareBus(profile.dir)
  app = await startApp({
    profile,
    env: {
      ...ENV,
      LOOPKEEP_TEST_DIALOG_ANSWER_FILE: answer(),
      DBUS_SESSION_BUS_ADDRESS: bus.address,
      XDG_DATA_DIRS: dataDirsWithoutApplications(profile.dir),
    },
  })
  await app.driver.manage().window().setRect({ width: 1200, height: 800 })
  await app.window('main')
  await app.waitFor(() => app.run(`try { return ${STORE}.libraryStatus === 'ready' } catch { return false }`), 30000, 'library ready')
})

after(async () => {
  await app?.stop()
  bus?.stop()
  if (profile) removeProfile(profile)
})

describe('notices', { concurrency: false }, () => {
  it('the first add-folder tells one story in one toast beside the tour card, which stays in reach; nothing comes back', async () => {
    await app.waitFor(() => app.run(`return !!document.querySelector('.lk-tour-card')`), 10000, 'the guided tour')
    await resizeTo(app, 800, 600)
    // Every text any toast shows, in order, once per change; and the most toasts on show at once.
    await app.run(`const log = (window.__lkStory = { lines: [], most: 0 });
      const last = new WeakMap();
      const record = () => {
        const shown = [...document.querySelectorAll('.lk-notification')].filter((n) => !/-leave-/.test(n.className));
        log.most = Math.max(log.most, shown.length);
        for (const n of shown) {
          const line = n.querySelector('.lk-notification-title').textContent.trim() + ' | ' + (n.querySelector('.lk-notification-message')?.textContent.trim() ?? '');
          if (last.get(n) !== line) { last.set(n, line); log.lines.push(line); }
        }
      };
      new MutationObserver(record).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true, attributeFilter: ['class'] })`)
    writeFileSync(answer(), JSON.stringify(folder))
    await click(app, '[data-testid="add-folder"]')
    await app.waitFor(() => app.run(`return !!document.querySelector('.lk-notification')`), 30000, 'the first notice')
    await assertClearOf(app, '.lk-tour-card', 'the tour while the folder is added')
    await app.waitFor(() => app.run(`return ${STORE}.gifs.length === ${GIFS.length} && ${STORE}.gifs.every((g) => g.indexed)`), 60000, 'the folder indexed')
    await app.waitFor(() => app.run(`return ${STORE}.isIndexing === false`), 60000, 'indexing to end')
    // Once the last step has gone, nothing is left that could come back.
    await app.waitFor(() => app.run(`return ${NOTICES}.notifications.length === 0 && !document.querySelector('.lk-notification')`), 60000, 'the story to end')
    const { lines, most } = await app.run('return window.__lkStory')
    const story = [
      `Indexing new folder in background... | ${folder}`,
      'Folder Added | Indexing will run in the background.',
      `New GIFs indexed | Found ${GIFS.length} new GIFs`,
      'Indexing new GIFs | Generating previews and metadata...',
      `Indexing complete | Indexed ${GIFS.length} GIFs`,
    ]
    assert.equal(most, 1, `one toast at a time: ${JSON.stringify(lines)}`)
    assert.equal(new Set(lines).size, lines.length, `no step shown twice: ${JSON.stringify(lines)}`)
    // Steps that follow at once may never be drawn; those drawn are the story's, in its order, first to last.
    assert.deepEqual(lines, story.filter((s) => lines.includes(s)), JSON.stringify(lines))
    assert.equal(lines[0], story[0])
    assert.equal(lines.at(-1), story.at(-1))

    // For the pictures: a lasting step of the story, the tour at the step the folder led to.
    await app.run(`${NOTICES}.add({ type: 'success', title: 'Indexing complete', message: 'Indexed ${GIFS.length} GIFs', duration: 0, story: 'add-folder' })`)
    await shots(app, 'tour', (what) => assertClearOf(app, '.lk-tour-card', what))
    await app.run(`${NOTICES}.clear()`)
    await closeTour(app)
  })

  it('"Show in folder" with no file manager says why, alike from the inspector, a list row and the duplicates view', async () => {
    await app.run(`return ${STORE}.updateAppSettings({ duplicate_rules: Object.fromEntries(Object.keys(${STORE}.appSettings.duplicate_rules).map((k) => [k, ${JSON.stringify(DEFAULT_RULES)}.includes(k)])) })`)
    const wave = await app.run(`return ${STORE}.gifs.find((g) => g.fileName === 'wave.gif').id`)
    const places = [
      [
        'the inspector',
        async () => {
          await app.run(`${STORE}.viewMode = 'grid'`)
          await click(app, `.lk-card[data-id="${wave}"]`)
          await openInspector(app)
          await click(app, '.lk-inspector-actions [data-action="reveal"]')
        },
      ],
      [
        'a list row',
        async () => {
          await app.run(`${STORE}.viewMode = 'list'`)
          await app.waitFor(() => app.run(`return !!document.querySelector('.lk-list-row[data-id="${wave}"] [data-testid="row-actions"]')`), 30000, 'the list')
          await app.run(`document.querySelector('.lk-list-row[data-id="${wave}"] [data-testid="row-actions"]').click()`)
          await app.waitFor(() => app.run(`return !!document.querySelector('[data-testid="row-menu"]')`), 30000, 'the row menu')
          await app.driver.findElement(By.xpath(`//*[@data-testid="row-menu"]//button[contains(., "Show in folder")]`)).click()
        },
      ],
      [
        'the duplicates view',
        async () => {
          await click(app, '[data-tour-target="manage-duplicates"]')
          await app.waitFor(() => app.run(`return document.querySelector('[data-testid="duplicates-results"]')?.dataset.state === 'groups'`), 30000, 'the groups')
          await click(app, '[data-testid="duplicates-reveal"]')
        },
      ],
    ]
    const told = []
    for (const [place, reveal] of places) {
      await clearNotices(app)
      await watchNotices(app)
      await reveal()
      told.push(await waitNotice(app, /^Could not show file in folder \| /, `the failure from ${place}`))
    }
    assert.match(told[0], /^Could not show file in folder \| Failed to open in the file manager: \S.+/)
    assert.deepEqual(told, [told[0], told[0], told[0]], 'the same words from every place')
    await clearNotices(app)
    await app.run(`${STORE}.viewMode = 'grid'`)
    await click(app, '[data-entry-id="all"]')
    await app.waitFor(() => app.run(`return !document.querySelector('[data-testid="duplicates-area"]')`), 30000, 'the library again')
  })

  it('a notice over the page, each dialog and the settings leaves every control of that layer in reach', async () => {
    const wave = await app.run(`return ${STORE}.gifs.find((g) => g.fileName === 'wave.gif').id`)
    const exported = join(profile.dir, 'library.json')
    const raise = (over) => app.run(`${NOTICES}.error('Something failed', ${JSON.stringify(`A notice raised over ${over}`)}, 0)`)
    const openSettings = async () => {
      await click(app, '[data-testid="menu-button"]')
      await click(app, '.lk-app-menu [data-menu="settings"]')
      await app.waitFor(() => app.run(`return !!document.querySelector('[data-testid="settings"]')`), 30000, 'the settings')
    }
    const closeSettings = async () => {
      await click(app, '[data-testid="settings-close"]')
      await app.waitFor(() => app.run(`return !document.querySelector('[data-testid="settings"]')`), 30000, 'the settings to close')
    }
    const escape = async () => app.driver.actions().sendKeys(Key.ESCAPE).perform()
    const gone = (css) => app.waitFor(() => app.run(`return !document.querySelector(${JSON.stringify(css)})`), 30000, `${css} to close`)
    const shown = (css) => app.waitFor(() => app.run(`return !!document.querySelector(${JSON.stringify(css)})`), 30000, css)
    const layers = [
      {
        name: 'page',
        scope: '.gif-library-view',
        ownLayer: false,
        open: async () => {
          await shown(`.lk-card[data-id="${wave}"]`)
          await settle(app.driver)
          await click(app, `.lk-card[data-id="${wave}"]`)
          await openInspector(app)
          // The copied card's own notice: its buttons and the inspector stay in reach.
          await app.run(`document.querySelector('.lk-card[data-id="${wave}"] [aria-label="Copy to clipboard"]').click()`)
          await app.waitFor(() => app.run(`return [...document.querySelectorAll('.lk-notification-title')].some((t) => t.textContent === 'Copied to clipboard')`), 30000, 'the copy notice')
        },
        close: async () => {},
      },
      {
        name: 'delete',
        scope: '.lk-dialog',
        open: async () => {
          await click(app, '.lk-inspector-delete')
          await shown('.lk-dialog')
        },
        close: async () => {
          await escape()
          await gone('.lk-dialog')
        },
      },
      {
        name: 'confirm',
        scope: '.lk-dialog',
        open: async () => {
          const el = await app.driver.findElement(By.css(`[data-entry-id="folder:${folder}"]`))
          await app.driver.actions().contextClick(el).perform()
          await click(app, '[data-testid="context-remove"]')
          await shown('[data-testid="confirm-dialog"]')
        },
        close: async () => {
          await click(app, '[data-testid="confirm-cancel"]')
          await gone('.lk-dialog')
        },
      },
      {
        name: 'feedback',
        scope: '.lk-dialog',
        open: async () => {
          await click(app, '[data-testid="menu-button"]')
          await click(app, '.lk-app-menu [data-menu="feedback"]')
          await shown('[data-testid="feedback-dialog"]')
        },
        close: async () => {
          await click(app, '[data-testid="feedback-dialog"] [data-testid="dialog-close"]')
          await gone('.lk-dialog')
        },
      },
      {
        name: 'settings',
        scope: '.settings-overlay-panel',
        // Its content scrolls: what is scrolled away is not on show.
        ownLayer: false,
        open: async () => {
          await openSettings()
          // The settings' own notice beside the page's.
          await click(app, '.lk-settings-nav [data-section="updates"]')
          await click(app, '[data-testid="check-updates"]')
          await app.waitFor(() => app.run(`return [...document.querySelectorAll('.lk-notification-title')].some((t) => t.textContent === 'Update Check Failed')`), 30000, 'the settings notice')
          await click(app, '.lk-settings-nav [data-section="general"]')
        },
        close: closeSettings,
      },
      {
        name: 'reindex',
        scope: '.lk-dialog',
        open: async () => {
          await openSettings()
          await click(app, '[data-testid="reindex-button"]')
          await shown('.lk-dialog')
        },
        close: async () => {
          await escape()
          await gone('.lk-dialog')
          await closeSettings()
        },
      },
      {
        name: 'import',
        scope: '.lk-dialog',
        open: async () => {
          await app.run(`return ${STORE}.saveSnapshot()`)
          writeFileSync(exported, JSON.stringify({ version: 'V2', indexed_folders: [], gifs: [] }))
          writeFileSync(answer(), JSON.stringify(exported))
          await openSettings()
          await click(app, '[data-testid="import-button"]')
          await shown('.lk-dialog')
        },
        close: async () => {
          await click(app, '.lk-dialog [data-testid="dialog-close"]')
          await gone('.lk-dialog')
          await closeSettings()
        },
      },
      {
        name: 'duplicates-preview',
        scope: '.lk-dialog',
        open: async () => {
          await click(app, '[data-tour-target="manage-duplicates"]')
          await app.waitFor(() => app.run(`return document.querySelector('[data-testid="duplicates-results"]')?.dataset.state === 'groups'`), 30000, 'the groups')
          // One click, as a user's, once the groups have settled; a click the
          // view loses is a fault, not a reason to click again.
          await settle(app.driver)
          await click(app, '[data-testid="duplicates-preview"]')
          await shown('[data-testid="duplicates-preview-dialog"]')
        },
        close: async () => {
          await escape()
          await gone('.lk-dialog')
        },
      },
      {
        name: 'duplicates-confirm',
        scope: '.lk-dialog',
        open: async () => {
          await click(app, '[data-testid="duplicates-select"]')
          await click(app, '[data-testid="duplicates-delete"]')
          await shown('[data-testid="duplicates-confirm"]')
        },
        close: async () => {
          await click(app, '[data-testid="duplicates-confirm-cancel"]')
          await gone('.lk-dialog')
          await click(app, '[data-entry-id="all"]')
        },
      },
    ]
    for (const layer of layers) {
      await clearNotices(app)
      await layer.open()
      await raise(`the ${layer.name}`)
      await shots(app, layer.name, (what) => assertClearOf(app, layer.scope, what, layer.ownLayer ?? true))
      await clearNotices(app)
      await layer.close()
    }
  })
})
