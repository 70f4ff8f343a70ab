// Notices in the real program, on a desktop with no file manager: a
// session bus of our own on which nothing owns FileManager1, and data
// folders without the desktop entries, so no application opens folders.
// "Show in folder" says that it failed, from the inspector, a list row and
// the duplicates view; the first add-folder tells one story in one toast,
// beside the guided tour's card; and a notice raised over the page, each
// dialog and the settings leaves every control of that layer where a click
// reaches it. Then, over a library whose folders go missing: a refresh
// (Ctrl+R) and Settings → Reindex end in a warning naming each folder not
// read and why, in English and German, the sidebar marks their rows; an
// added folder without an animated file says so; "Open folder" and "Show in
// folder" whose opener exits with status 3 say so; and a notice lies over
// the view's corner without changing the grid's size, standing on the
// duplicates view's footer. Screenshots of the notices over each layer,
// light and dark at 1200×800 and 800×600, land in build/release/e2e/
// (notices-*.png).
//
//   xvfb-run -a node --test tests/e2e/notices.e2e.mjs   (scripts/e2e does this)
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { spawn } from 'node:child_process'
import { existsSync, mkdirSync, readdirSync, renameSync, rmSync, symlinkSync, writeFileSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { By, Key } from 'selenium-webdriver'
import { freshProfile, libraryRecord, removeProfile, root, startApp } from './lib/app.mjs'
import { saveScreenshot } from './lib/screenshot.mjs'
import { chooseLanguage, clearNotices, closeTour, openInspector, resizeTo, settle, waitNotice, watchNotices } from './lib/waits.mjs'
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

describe('notices', { concurrency: false }, () => {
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
          // The settings' own notice beside the page's: an export to where a file stands in for a folder.
          writeFileSync(answer(), JSON.stringify(join(folder, 'party.gif', 'library.json')))
          await click(app, '[data-testid="export-button"]')
          await app.waitFor(() => app.run(`return [...document.querySelectorAll('.lk-notification-title')].some((t) => t.textContent === 'Export Failed')`), 30000, 'the settings notice')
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

/**
 * The system's data folders with one application for folders: a program
 * that ends with status 3 at once, as xdg-open does when it finds no tool.
 */
function dataDirsWithFailingOpener(dir) {
  const share = dataDirsWithoutApplications(dir)
  const apps = join(share, 'applications')
  mkdirSync(apps, { recursive: true })
  const opener = join(dir, 'failing-opener.sh')
  writeFileSync(opener, '#!/bin/sh\nexit 3\n', { mode: 0o755 })
  writeFileSync(
    join(apps, 'lk-failing-opener.desktop'),
    `[Desktop Entry]\nType=Application\nName=Failing opener\nExec=${opener} %U\nMimeType=inode/directory;\nNoDisplay=true\n`,
  )
  writeFileSync(join(apps, 'mimeapps.list'), '[Default Applications]\ninode/directory=lk-failing-opener.desktop\n')
  return share
}

// Folders a pass cannot read. The tests run as root, whom a folder without
// read permission (chmod 000) does not stop, so the folder that cannot be
// read here is one replaced by a file; the other is gone (moved away).
describe('folders a pass cannot read, and where notices lie', { concurrency: false }, () => {
  let profile
  let bus
  let app
  let library
  const answer = () => join(profile.dir, 'dialog-answer.json')
  const path = (name) => join(library, name)
  const row = (name) => `[data-entry-id="folder:${path(name)}"]`
  const GONE = 'This folder was not found: is its drive connected? Its GIFs are kept until it can be read; remove the folder to drop them.'
  const NOT_A_FOLDER = 'This is no longer a folder: a file has its name. Its GIFs are kept until it can be read; remove the folder to drop them.'
  const WARNING = `2 folders could not be read | Camera: ${GONE}\nPhone: ${NOT_A_FOLDER}`
  const WARNING_DE =
    '2 Ordner konnten nicht gelesen werden | Camera: Dieser Ordner wurde nicht gefunden: Ist sein Laufwerk angeschlossen? Seine GIFs bleiben erhalten, bis er gelesen werden kann; entferne den Ordner, um sie zu verwerfen.\n' +
    'Phone: Das ist kein Ordner mehr: Eine Datei trägt seinen Namen. Seine GIFs bleiben erhalten, bis er gelesen werden kann; entferne den Ordner, um sie zu verwerfen.'
  const refresh = () => app.driver.actions().keyDown(Key.CONTROL).sendKeys('r').keyUp(Key.CONTROL).perform()
  const idle = () => app.waitFor(() => app.run(`return !${STORE}.isIndexing`), 60000, 'the pass to end')
  // The sidebar's rows of the folders with an error: the mark and the text under the name, each on show and on top.
  const markedRows = () =>
    app.run(`return [...document.querySelectorAll('[data-section="folders"] [data-entry-id^="folder:"]')].map((r) => {
      const mark = r.querySelector('[data-testid="folder-error-mark"]');
      const box = (mark ?? r).getBoundingClientRect();
      const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
      return { name: r.querySelector('.lk-sidebar-label, .label, span')?.textContent.trim(), mark: !!mark,
        error: r.querySelector('[data-testid="folder-error"]')?.textContent.trim() ?? null,
        onShow: box.top >= 0 && box.bottom <= innerHeight && !!hit && r.contains(hit) } })`)

  before(async () => {
    profile = freshProfile()
    library = join(profile.dir, 'Library')
    const write = (name, n, seed) => {
      mkdirSync(path(name), { recursive: true })
      for (let i = 0; i < n; i++) writeFileSync(join(path(name), `${name.toLowerCase()}-${i}.gif`), gifBytes({ width: 40 + i, height: 30, frames: 3, seed: seed + i }))
    }
    write('Camera', 2, 10)
    write('Phone', 2, 20)
    write('Stash', 14, 30)
    // Two copies of one picture, for the duplicates view's footer.
    writeFileSync(join(path('Stash'), 'twin.gif'), gifBytes({ width: 50, height: 50, frames: 4, seed: 99 }))
    writeFileSync(join(path('Stash'), 'twin copy.gif'), gifBytes({ width: 50, height: 50, frames: 4, seed: 99 }))
    for (const empty of ['Empty', 'Leer']) {
      mkdirSync(path(empty), { recursive: true })
      writeFileSync(join(path(empty), 'notes.txt'), 'no pictures here\n')
    }
    mkdirSync(join(profile.data, 'Loop Keep'), { recursive: true })
    const folders = ['Camera', 'Phone', 'Stash'].map((name, i) => ({
      id: `00000000-0000-4000-8000-00000000010${i}`,
      path: path(name),
      date_added: '2024-01-01T00:00:00Z',
      last_scan: null,
      error: null,
    }))
    writeFileSync(join(profile.data, 'Loop Keep', 'gif-library-snapshot.json'), JSON.stringify(libraryRecord({ indexed_folders: folders })))
    bus = await startBareBus(profile.dir)
    app = await startApp({
      profile,
      env: {
        ...ENV,
        LOOPKEEP_TEST_DIALOG_ANSWER_FILE: answer(),
        DBUS_SESSION_BUS_ADDRESS: bus.address,
        XDG_DATA_DIRS: dataDirsWithFailingOpener(profile.dir),
      },
    })
    await app.driver.manage().window().setRect({ width: 1200, height: 800 })
    await app.window('main')
    await app.waitFor(() => app.run(`try { return ${STORE}.libraryStatus === 'ready' } catch { return false }`), 30000, 'library ready')
    await closeTour(app)
    // The first refresh finds every file.
    await refresh()
    await app.waitFor(() => app.run(`return ${STORE}.gifs.length === 20 && ${STORE}.gifs.every((g) => g.indexed)`), 60000, 'the folders indexed')
    await idle()
  })

  after(async () => {
    await app?.stop()
    bus?.stop()
    if (profile) removeProfile(profile)
  })

  it('a refresh and a reindex with one folder gone and one replaced by a file end in a warning naming both, their rows marked', async () => {
    renameSync(path('Camera'), path('Camera (moved)'))
    rmSync(path('Phone'), { recursive: true })
    writeFileSync(path('Phone'), 'a file where the folder was\n')
    await clearNotices(app)
    await watchNotices(app)
    await refresh()
    await waitNotice(app, WARNING)
    await idle()
    // Nothing is dropped of what could not be read.
    assert.equal(await app.run(`return ${STORE}.gifs.length`), 20)
    const rows = await markedRows()
    assert.deepEqual(
      rows.map(({ mark, error, onShow }) => ({ mark, error, onShow })),
      [
        { mark: true, error: GONE, onShow: true },
        { mark: true, error: NOT_A_FOLDER, onShow: true },
        { mark: false, error: null, onShow: true },
      ],
      JSON.stringify(rows),
    )
    // The warning stays until it is closed, in view and on top.
    await shots(app, 'unread-folders', async (what) => {
      const seen = await app.run(`const n = [...document.querySelectorAll('.lk-notification')].find((n) => n.querySelector('.lk-notification-title').textContent.trim() === '2 folders could not be read');
        if (!n) return null; const r = n.getBoundingClientRect(); const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
        return r.top >= 0 && r.bottom <= innerHeight && n.contains(hit)`)
      assert.equal(seen, true, `${what}: the warning in view, on top`)
    })

    // In German: the stored sentences are told from the catalog.
    await clearNotices(app)
    await chooseLanguage(app, 'de')
    await watchNotices(app)
    await refresh()
    await waitNotice(app, WARNING_DE)
    await idle()
    await shots(app, 'unread-folders-de')
    await clearNotices(app)
    await chooseLanguage(app, '')

    // Settings → Reindex ends with the same warning, and says so where it was asked for.
    await watchNotices(app)
    await click(app, '[data-testid="menu-button"]')
    await click(app, '.lk-app-menu [data-menu="settings"]')
    await app.waitFor(() => app.run(`return !!document.querySelector('[data-testid="settings"]')`), 30000, 'the settings')
    await click(app, '[data-testid="reindex-button"]')
    await click(app, '[data-testid="reindex-accept"]')
    await waitNotice(app, WARNING)
    await app.waitFor(
      () => app.run(`return document.querySelector('[data-testid="reindex-progress"]')?.textContent.trim() === 'Reindex done, except for the folders that could not be read (2): the notice names them.'`),
      60000,
      'the reindex to say what it could not read',
    )
    await idle()
    // The line under the reindex row in view, as the user left it.
    await shots(app, 'reindex-unread', () => app.run(`document.querySelector('[data-testid="reindex-progress"]').scrollIntoView({ block: 'nearest' })`))
    await clearNotices(app)
    await click(app, '[data-testid="settings-close"]')
    await app.waitFor(() => app.run(`return !document.querySelector('[data-testid="settings"]')`), 30000, 'the settings to close')
  })

  it('an added folder that holds no animated file says so', async () => {
    for (const [name, language, notice] of [
      ['Empty', '', 'No GIFs in this folder | “Empty” holds no GIF or animated WebP file. Put some in it, then refresh with Ctrl+R.'],
      ['Leer', 'de', 'Keine GIFs in diesem Ordner | „Leer“ enthält keine GIF- oder animierten WebP-Dateien. Lege welche hinein und aktualisiere dann mit Strg+R.'],
    ]) {
      if (language) await chooseLanguage(app, language)
      await clearNotices(app)
      await watchNotices(app)
      writeFileSync(answer(), JSON.stringify(path(name)))
      await click(app, '[data-testid="add-folder"]')
      await waitNotice(app, notice)
      await idle()
      await shots(app, `folder-holds-none${language ? `-${language}` : ''}`)
    }
    await clearNotices(app)
    await chooseLanguage(app, '')
  })

  it('"Open folder" whose opener fails says so, as "Show in folder" does', async () => {
    await clearNotices(app)
    await watchNotices(app)
    await app.driver.actions().contextClick(await app.driver.findElement(By.css(row('Stash')))).perform()
    await click(app, '[data-testid="context-open-folder"]')
    await waitNotice(app, 'Failed to open folder | Failed to open folder: the application that opens folders exited with status exit code: 3')
    await shots(app, 'open-folder-failed')
    await clearNotices(app)
    const item = await app.run(`return ${STORE}.gifs.find((g) => g.fileName === 'stash-0.gif').id`)
    await click(app, `.lk-card[data-id="${item}"]`)
    await openInspector(app)
    await click(app, '.lk-inspector-actions [data-action="reveal"]')
    await waitNotice(app, 'Could not show file in folder | The file manager exited with status exit code: 3')
    await clearNotices(app)
  })

  it("a notice lies over the view's corner: the grid keeps its size and its columns, the docked footer its buttons", async () => {
    await click(app, '[data-entry-id="all"]')
    await app.waitFor(() => app.run(`return document.querySelectorAll('.lk-card').length > 0`), 30000, 'the grid')
    const layout = () =>
      app.run(`const g = document.querySelector('[data-testid="grid-scroll"]').getBoundingClientRect();
        return { grid: [g.left, g.top, g.width, g.height], columns: [...new Set([...document.querySelectorAll('.lk-card')].map((c) => Math.round(c.getBoundingClientRect().left)))] }`)
    for (const [width, height] of SIZES) {
      await resizeTo(app, width, height)
      await clearNotices(app)
      const without = await layout()
      await app.run(`${NOTICES}.add({ type: 'warning', title: 'A folder could not be read', message: 'Camera: ${GONE}', duration: 0 })`)
      await app.waitFor(() => app.run(`return !!document.querySelector('.lk-notification')`), 30000, 'the notice')
      await settle(app.driver)
      assert.deepEqual(await layout(), without, `${width}×${height}: the grid as it was`)
      // In the view's bottom corner, clear of the toolbar, the view's header and the panels beside it.
      const place = await app.run(`const n = document.querySelector('.lk-notification').getBoundingClientRect();
        const body = document.querySelector('.lk-content-body').getBoundingClientRect();
        const clear = ['.toolbar-area', '.lk-view-header', '.lk-sidebar', '.inspector-panel'].every((s) => [...document.querySelectorAll(s)].every((e) => {
          const r = e.getBoundingClientRect(); return r.width === 0 || n.bottom <= r.top || n.top >= r.bottom || n.right <= r.left || n.left >= r.right }));
        return { inside: n.left >= body.left && n.right <= body.right && n.bottom <= body.bottom, cornered: body.right - n.right < 40 && body.bottom - n.bottom < 40, clear }`)
      assert.deepEqual(place, { inside: true, cornered: true, clear: true }, `${width}×${height}`)
    }
    await shots(app, 'over-the-grid')
    // The duplicates view's footer stays in reach: the notice stands on it.
    await click(app, '[data-tour-target="manage-duplicates"]')
    await app.waitFor(() => app.run(`return document.querySelector('[data-testid="duplicates-results"]')?.dataset.state === 'groups'`), 30000, 'the groups')
    await shots(app, 'over-duplicates', async (what) => {
      const seen = await app.run(`const n = [...document.querySelectorAll('.lk-notification')].at(-1).getBoundingClientRect();
        const f = document.querySelector('.lk-duplicates-footer').getBoundingClientRect();
        const b = document.querySelector('[data-testid="duplicates-delete"]').getBoundingClientRect();
        const hit = document.elementFromPoint(b.left + b.width / 2, b.top + b.height / 2);
        return { above: n.bottom <= f.top, reached: !!hit && !!hit.closest('[data-testid="duplicates-delete"]') }`)
      assert.deepEqual(seen, { above: true, reached: true }, what)
    })
    await clearNotices(app)
    await click(app, '[data-entry-id="all"]')
  })
})
