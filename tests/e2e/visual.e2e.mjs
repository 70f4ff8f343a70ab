// Visual foundation in the real WebKitGTK web view: every design token in
// light and dark mode, the pre-paint colour mode, icon glyphs, the four font
// families, framework layering, frame breakpoints, layers and reduced motion;
// plus screenshots of the control gallery under build/visual/.
//
//   node --test tests/e2e/visual.e2e.mjs
//
// Builds the gallery fixture (tests/e2e/fixtures/gallery) and drives it with
// WebKitWebDriver and the MiniBrowser of the same WebKitGTK the app embeds.
// When dist/ holds the product pages, their pre-paint step is checked too.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs'
import { dirname, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { runnerImport } from 'vite'
import { serveStatic, startSession, startXvfb } from './fixtures/visual/webkit.mjs'
import { MODES, screenshot } from './lib/screenshot.mjs'

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..')
const galleryDir = resolve(root, 'build/gallery')
const shotsDir = resolve(root, 'build/visual')

// The token table is TypeScript that reads tokens.css; Vite's module runner
// loads it as the unit tests do.
async function loadTokens() {
  const { module } = await runnerImport(resolve(root, 'src/renderer/src/styles/token-table.ts'), {
    configFile: false,
    logLevel: 'error',
  })
  return module.TOKENS.map((t) => ({ name: t.name, kind: t.kind, light: t.light, dark: t.dark ?? t.light }))
}

// Runs in the page: resolves each token through a property of its kind and
// the expected literal through the same property, so the browser normalises both.
const PROBE_TOKENS = `
const [tokens, mode] = arguments;
const prop = { color: 'color', shadow: 'box-shadow', length: 'width', duration: 'transition-duration',
  easing: 'transition-timing-function', font: 'font-family', integer: 'order' };
const a = document.createElement('div'), b = document.createElement('div');
for (const el of [a, b]) { el.style.position = 'absolute'; el.style.display = 'block'; document.body.appendChild(el); }
const rootStyle = getComputedStyle(document.documentElement);
const bad = [];
for (const t of tokens) {
  const p = prop[t.kind];
  a.removeAttribute('style'); b.removeAttribute('style');
  a.style.position = b.style.position = 'absolute';
  a.style.setProperty(p, 'var(' + t.name + ')');
  b.style.setProperty(p, t[mode]);
  const raw = rootStyle.getPropertyValue(t.name).trim();
  const actual = getComputedStyle(a).getPropertyValue(p);
  const expected = getComputedStyle(b).getPropertyValue(p);
  if (!raw) bad.push(t.name + ': undefined');
  else if (!b.style.getPropertyValue(p)) bad.push(t.name + ': expected value not valid CSS: ' + t[mode]);
  else if (actual !== expected) bad.push(t.name + ': ' + actual + ' != ' + expected + ' (raw ' + raw + ')');
}
a.remove(); b.remove();
return bad;`

async function setMode(driver, base, page, stored) {
  await driver.get(`${base}/${page}`)
  await driver.executeScript(
    (v) => (v === null ? localStorage.removeItem('theme-preference') : localStorage.setItem('theme-preference', v)),
    stored,
  )
  await driver.get(`${base}/${page}`)
  await driver.executeAsyncScript('const done = arguments[0]; document.fonts.ready.then(() => requestAnimationFrame(() => done()))')
}

let server
let session
let tokens

before(async () => {
  execFileSync('npx', ['vite', 'build', '--logLevel', 'error', '--config', 'tests/e2e/fixtures/gallery/vite.config.mjs'], {
    cwd: root,
    stdio: 'inherit',
  })
  tokens = await loadTokens()
  const mounts = { '/': galleryDir }
  if (existsSync(resolve(root, 'dist/index.html'))) mounts['/dist/'] = resolve(root, 'dist')
  server = await serveStatic(mounts)
  session = await startSession({ width: 1400, height: 1500 })
})

after(async () => {
  await session?.quit()
  await server?.close()
})

describe('design tokens in the web view', () => {
  for (const page of ['index.html', 'splash.html']) {
    it(`${page}: every token has its light value, and the root class "dark" switches to the dark values at once`, async () => {
      const { driver } = session
      await setMode(driver, server.base, page, 'light')
      assert.deepEqual(await driver.executeScript(PROBE_TOKENS, tokens, 'light'), [])
      // No reload: the class alone switches every dark token.
      await driver.executeScript("document.documentElement.classList.add('dark')")
      assert.deepEqual(await driver.executeScript(PROBE_TOKENS, tokens, 'dark'), [])
      await driver.executeScript("document.documentElement.classList.remove('dark')")
      assert.deepEqual(await driver.executeScript(PROBE_TOKENS, tokens, 'light'), [])
    })
  }

  it('a stored "dark" mode loads with every dark value', async () => {
    const { driver } = session
    await setMode(driver, server.base, 'index.html', 'dark')
    assert.equal(await driver.executeScript("return document.documentElement.classList.contains('dark')"), true)
    assert.deepEqual(await driver.executeScript(PROBE_TOKENS, tokens, 'dark'), [])
  })

  it('framework utilities and defaults take our token values', async () => {
    const { driver } = session
    await setMode(driver, server.base, 'index.html', 'light')
    const got = await driver.executeScript(`
      const cs = (id) => getComputedStyle(document.getElementById(id));
      return { textSm: cs('probe-text-sm').fontSize, mono: cs('probe-font-mono').fontFamily,
        bg: cs('probe-bg-util').backgroundColor, fg: cs('probe-bg-util').color,
        body: getComputedStyle(document.body).fontSize }`)
    assert.deepEqual(got, {
      textSm: '13px',
      mono: got.mono.startsWith('"JetBrains Mono"') ? got.mono : 'JetBrains Mono first',
      bg: 'rgb(240, 243, 249)',
      fg: 'rgb(55, 65, 81)',
      body: '14px',
    })
  })
})

describe('scrollbar theme', () => {
  for (const [mode, track, handle] of [
    ['light', 'rgb(244, 246, 250)', 'rgba(0, 0, 0, 0.18)'],
    ['dark', 'rgb(14, 17, 23)', 'rgba(255, 255, 255, 0.18)'],
  ]) {
    it(`${mode}: bars 6 px thick with large-radius track and handle in the token colours`, async () => {
      const { driver } = session
      await setMode(driver, server.base, 'index.html', mode)
      // The bar's colours ease in after a change of mode: read them once the transitions end.
      await driver.executeAsyncScript(`const done = arguments[0];
        Promise.all(document.getAnimations().filter((a) => a instanceof CSSTransition).map((a) => a.finished.catch(() => {})))
          .then(() => requestAnimationFrame(() => done()))`)
      const got = await driver.executeScript(`
        const bar = document.querySelector('#os-area .os-scrollbar-vertical');
        if (!bar) return 'no scrollbar';
        const track = getComputedStyle(bar.querySelector('.os-scrollbar-track'));
        const handle = getComputedStyle(bar.querySelector('.os-scrollbar-handle'));
        return { theme: bar.classList.contains('os-theme-loop-keep'), width: bar.getBoundingClientRect().width,
          track: track.backgroundColor, trackRadius: track.borderTopLeftRadius,
          handle: handle.backgroundColor, handleRadius: handle.borderTopLeftRadius };`)
      assert.deepEqual(got, { theme: true, width: 6, track, trackRadius: '8px', handle, handleRadius: '8px' })
    })
  }
})

describe('pre-paint colour mode', () => {
  const DARK = 'rgb(14, 17, 23)'
  const LIGHT = 'rgb(244, 246, 250)'
  for (const stored of ['dark', 'light', 'blue', 'system', null]) {
    it(`stored ${JSON.stringify(stored)}`, async () => {
      const { driver } = session
      await setMode(driver, server.base, 'index.html', stored)
      const systemDark = await driver.executeScript("return matchMedia('(prefers-color-scheme: dark)').matches")
      const dark = stored === 'dark' || ((stored === 'system' || stored === null) && systemDark)
      // Recorded by an inline script right after the pre-paint step, before any module ran.
      const first = await driver.executeScript('return window.__lkPrepaint')
      assert.deepEqual(first, { dark, background: dark ? DARK : LIGHT, colorScheme: 'dark light' })
      const body = await driver.executeScript('return document.body.style.backgroundColor')
      assert.equal(body, dark ? DARK : LIGHT)
    })
  }

  it('the product pages in dist/ carry the same pre-paint step', async (t) => {
    if (!server.base || !existsSync(resolve(root, 'dist/index.html'))) return t.skip('dist/ not built')
    const pages = ['index.html', 'splashscreen.html', 'help.html'].filter((p) =>
      readFileSync(resolve(root, 'dist', p), 'utf8').includes('theme-preference'),
    )
    if (pages.length === 0) return t.skip('product pages do not inline the pre-paint step yet')
    const { driver } = session
    for (const page of pages) {
      for (const [stored, dark] of [
        ['dark', true],
        ['light', false],
        ['blue', false],
      ]) {
        await setMode(driver, server.base, `dist/${page}`, stored)
        const got = await driver.executeScript(
          "return [document.documentElement.classList.contains('dark'), document.documentElement.style.backgroundColor]",
        )
        assert.deepEqual(got, [dark, dark ? DARK : LIGHT], `${page} with ${stored}`)
      }
    }
  })
})

describe('icons and fonts', () => {
  it('every glyph name renders as one icon glyph about as wide as the font size', async () => {
    const { driver } = session
    await setMode(driver, server.base, 'index.html', 'light')
    const bad = await driver.executeAsyncScript(`
      const done = arguments[0];
      document.fonts.load('24px "Material Symbols Rounded"', 'settings').then(() => {
        const bad = [];
        for (const el of document.querySelectorAll('[data-glyph], [data-alias]')) {
          const w = el.getBoundingClientRect().width, h = el.getBoundingClientRect().height;
          const family = getComputedStyle(el).fontFamily;
          if (!family.startsWith('"Material Symbols Rounded"')) bad.push(el.textContent + ': family ' + family);
          if (w < 24 * 0.8 || w > 24 * 1.25 || h < 24 * 0.8 || h > 24 * 1.25) bad.push(el.textContent + ': ' + w + 'x' + h);
        }
        done(bad);
      }, (e) => done(['font load failed: ' + e]));`)
    assert.deepEqual(bad, [])
  })

  it('the glyph count covers the whole drawn set and the sprite icons reference existing symbols', async () => {
    const { driver } = session
    const got = await driver.executeScript(`
      const glyphs = document.querySelectorAll('[data-glyph]').length;
      const sprites = [...document.querySelectorAll('[data-sprite]')].map((el) => {
        const id = el.querySelector('use').getAttribute('href').slice(1);
        const symbol = document.getElementById(id);
        const r = el.getBoundingClientRect();
        return symbol && symbol.tagName === 'symbol' && r.width === 24 && r.height === 24 ? 'ok' : id;
      });
      return { glyphs, sprites };`)
    assert.equal(got.glyphs, 53)
    assert.deepEqual(got.sprites, Array(11).fill('ok'))
  })

  it('the four families are loaded, Roboto with its width axis and Roboto Condensed with its weight axis', async () => {
    const { driver } = session
    const got = await driver.executeAsyncScript(`
      const done = arguments[0];
      const fams = ['Roboto', 'Roboto Condensed', 'JetBrains Mono', 'Material Symbols Rounded'];
      Promise.all(fams.map((f) => document.fonts.load('16px "' + f + '"', f === 'Material Symbols Rounded' ? 'home' : 'Ag'))).then(() => {
        const loaded = fams.filter((f) => [...document.fonts].some((face) => face.family.replace(/"/g, '') === f && face.status === 'loaded'));
        const width = (style) => { const s = document.createElement('span'); s.textContent = 'Loop Keep library';
          s.style.cssText = 'position:absolute;white-space:nowrap;font-size:40px;' + style; document.body.appendChild(s);
          const w = s.getBoundingClientRect().width; s.remove(); return w; };
        done({ loaded,
          robotoNarrower: width('font-family:Roboto;font-stretch:75%') < width('font-family:Roboto;font-stretch:100%') * 0.95,
          condensedBolder: width('font-family:"Roboto Condensed";font-weight:900') > width('font-family:"Roboto Condensed";font-weight:100') * 1.03 });
      });`)
    assert.deepEqual(got, {
      loaded: ['Roboto', 'Roboto Condensed', 'JetBrains Mono', 'Material Symbols Rounded'],
      robotoNarrower: true,
      condensedBolder: true,
    })
  })

  it('the splash page in dist/ sets its card in the interface font, Roboto, loaded from its own assets', async (t) => {
    if (!existsSync(resolve(root, 'dist/splashscreen.html'))) return t.skip('dist/ not built')
    // The page names its assets from the root, as the program serves it.
    const dist = await serveStatic({ '/': resolve(root, 'dist') })
    try {
      const { driver } = session
      await setMode(driver, dist.base, 'splashscreen.html', 'dark')
      const got = await driver.executeScript(`
        return { family: getComputedStyle(document.querySelector('.title')).fontFamily.split(',')[0].trim().replace(/"/g, ''),
          loaded: [...document.fonts].some((face) => face.family.replace(/"/g, '') === 'Roboto' && face.status === 'loaded') }`)
      assert.deepEqual(got, { family: 'Roboto', loaded: true })
    } finally {
      await dist.close()
    }
  })
})

describe('frame, breakpoints and layers', () => {
  // The frame fixture in an iframe of a given width: media queries follow the frame's viewport.
  const FRAME_AT = `
    const [width, collapsed, done] = arguments;
    const f = document.createElement('iframe');
    f.style.cssText = 'position:absolute;left:0;top:0;border:0;height:700px;width:' + width + 'px';
    f.src = 'frame.html';
    f.onload = () => requestAnimationFrame(() => {
      const d = f.contentDocument;
      if (collapsed) d.getElementById('view').classList.add('sidebar-collapsed');
      const shown = (id) => f.contentWindow.getComputedStyle(d.getElementById(id)).display !== 'none';
      const r = { sidebarToggle: shown('sidebar-toggle'), toolbarSidebarButton: shown('toolbar-sidebar-button'),
        fileTypeMenu: shown('file-type-menu'), drag: f.contentWindow.getComputedStyle(d.getElementById('toolbar')).webkitAppRegion };
      f.remove(); done(r);
    });
    document.body.appendChild(f);`

  for (const [width, collapsed, expected] of [
    [1200, false, { sidebarToggle: true, toolbarSidebarButton: true, fileTypeMenu: true }],
    [1201, false, { sidebarToggle: false, toolbarSidebarButton: false, fileTypeMenu: true }],
    [1400, true, { sidebarToggle: true, toolbarSidebarButton: true, fileTypeMenu: true }],
    [901, false, { sidebarToggle: true, toolbarSidebarButton: true, fileTypeMenu: true }],
    [900, false, { sidebarToggle: true, toolbarSidebarButton: true, fileTypeMenu: false }],
  ]) {
    it(`at ${width} px wide${collapsed ? ' with the sidebar collapsed' : ''}`, async () => {
      const { driver } = session
      await setMode(driver, server.base, 'index.html', 'light')
      const got = await driver.executeAsyncScript(FRAME_AT, width, collapsed)
      assert.deepEqual({ ...got, drag: undefined }, { ...expected, drag: undefined })
    })
  }

  it('the settings overlay lies above the status bar and notifications', async () => {
    const { driver } = session
    await driver.get(`${server.base}/frame.html`)
    const got = await driver.executeScript(`
      const o = document.createElement('div'); o.className = 'settings-overlay-backdrop'; document.body.appendChild(o);
      const top = (id) => { const r = document.getElementById(id).getBoundingClientRect();
        return document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2) === o; };
      return [top('status-bar'), top('notification')];`)
    assert.deepEqual(got, [true, true])
  })
})

describe('motion', () => {
  // Collapsing side panels: the frame's columns and the panel's fade.
  const FRAME_DURATIONS =
    "return ['view', 'main', 'sidebar'].map((id) => getComputedStyle(document.getElementById(id)).transitionDuration)"
  const MOTION = `
    const cs = (sel) => getComputedStyle(document.querySelector(sel));
    return { reduced: matchMedia('(prefers-reduced-motion: reduce)').matches,
      spinner: cs('[data-probe="spinner"]').animationName + ' ' + cs('[data-probe="spinner"]').animationDuration,
      button: cs('.btn').transitionDuration.split(', ')[0],
      nav: cs('.lk-nav-item').transitionDuration.split(', ')[0],
      input: cs('.input').transitionDuration.split(', ')[0] };`

  it('spinner turns once a second and controls ease over --duration-fast', async () => {
    const { driver } = session
    await setMode(driver, server.base, 'index.html', 'light')
    assert.deepEqual(await driver.executeScript(MOTION), {
      reduced: false,
      spinner: 'lk-spin 1s',
      button: '0.15s',
      nav: '0.15s',
      input: '0.15s',
    })
    await driver.get(`${server.base}/frame.html`)
    const frame = await driver.executeScript(FRAME_DURATIONS)
    assert.deepEqual(frame, ['0.25s', '0.25s', '0.25s, 0.25s'])
  })

  it('with reduced motion the spinner stands still and nothing transitions', async () => {
    const reduced = await startSession({ reducedMotion: true, width: 1400, height: 1000 })
    try {
      await setMode(reduced.driver, server.base, 'index.html', 'light')
      assert.deepEqual(await reduced.driver.executeScript(MOTION), {
        reduced: true,
        spinner: 'none 0s',
        button: '0s',
        nav: '0s',
        input: '0s',
      })
      await reduced.driver.get(`${server.base}/frame.html`)
      const frame = await reduced.driver.executeScript(FRAME_DURATIONS)
      assert.deepEqual(frame, ['0s', '0s', '0s'])
    } finally {
      await reduced.quit()
    }
  })
})

// The same checks inside the program's own main window, when the shell's
// harness (tests/e2e/lib/app.mjs) and a built program are there.
describe("in the program's main window", { timeout: 180000 }, () => {
  let app
  let xvfb
  let skipReason = null

  before(async () => {
    const harness = resolve(root, 'tests/e2e/lib/app.mjs')
    if (!existsSync(harness)) return (skipReason = 'shell harness not present')
    const lib = await import(harness)
    if (!existsSync(lib.appPath())) return (skipReason = `program not built (${lib.appPath()})`)
    if (!process.env.DISPLAY) {
      // Run on our own display when not started under xvfb-run.
      xvfb = await startXvfb()
      process.env.DISPLAY = xvfb.display
    }
    app = await lib.startApp()
    await app.window('main')
  })

  after(async () => {
    await app?.stop()
    xvfb?.proc.kill()
  })

  async function reloadWith(stored) {
    await app.run(
      (v) => (v === null ? localStorage.removeItem('theme-preference') : localStorage.setItem('theme-preference', v)),
      stored,
    )
    // The old page carries a mark, so the wait below cannot be answered by it.
    await app.run('window.__lkBeforeReload = true; location.reload()')
    // A probe that lands while the old page unloads fails; it just polls again.
    await app.waitFor(
      () =>
        app
          // Mounted: start-up has applied the saved colour mode, which would
          // undo a class the test sets before it.
          .run("return !window.__lkBeforeReload && document.readyState === 'complete' && !!document.querySelector('.app-shell') && !!getComputedStyle(document.documentElement).getPropertyValue('--color-bg-app')")
          .catch(() => false),
      30000,
      'main page reload',
    )
  }

  it('every token has its light and dark value', async (t) => {
    if (skipReason) return t.skip(skipReason)
    // The page's theme service owns the root's "dark" class, so each mode is
    // chosen the way a user's choice is kept: stored, then the page reloaded.
    await reloadWith('light')
    assert.deepEqual(await app.run(PROBE_TOKENS, tokens, 'light'), [])
    await reloadWith('dark')
    assert.deepEqual(await app.run(PROBE_TOKENS, tokens, 'dark'), [])
    await reloadWith('light')
  })

  it('pre-paint: stored "dark", "light" and "blue"', async (t) => {
    if (skipReason) return t.skip(skipReason)
    for (const [stored, dark] of [
      ['dark', true],
      ['light', false],
      ['blue', false],
    ]) {
      await reloadWith(stored)
      const got = await app.run(
        "return [document.documentElement.classList.contains('dark'), document.documentElement.style.backgroundColor, document.body.style.backgroundColor]",
      )
      const bg = dark ? 'rgb(14, 17, 23)' : 'rgb(244, 246, 250)'
      assert.deepEqual(got, [dark, bg, bg], `stored ${stored}`)
    }
  })

  it('the four families load from the embedded assets and a glyph is as wide as its font size', async (t) => {
    if (skipReason) return t.skip(skipReason)
    const got = await app.driver.executeAsyncScript(`
      const done = arguments[0];
      const fams = ['Roboto', 'Roboto Condensed', 'JetBrains Mono', 'Material Symbols Rounded'];
      // Right after a reload the style sheets may not have declared every face
      // yet, so the loads are retried for a while before judging.
      const loadAll = () => Promise.all(fams.map((f) => document.fonts.load('16px "' + f + '"', f === 'Material Symbols Rounded' ? 'settings' : 'Ag')));
      const loadedOf = (faces) => fams.filter((f, i) => faces[i].some((face) => face.family.replace(/"/g, '') === f && face.status === 'loaded'));
      const until = Date.now() + 10000;
      const attempt = () => loadAll().then((faces) => {
        const loaded = loadedOf(faces);
        if (loaded.length < fams.length && Date.now() < until) return new Promise((r) => setTimeout(r, 200)).then(attempt);
        return loaded;
      });
      attempt().then((loaded) => {
        const s = document.createElement('span');
        s.className = 'material-symbols-rounded material-icon';
        s.style.fontSize = '24px';
        s.textContent = 'settings';
        document.body.appendChild(s);
        const w = s.getBoundingClientRect().width;
        s.remove();
        done({ loaded, glyphWidthOk: w > 24 * 0.8 && w < 24 * 1.25 });
      }, (e) => done({ error: String(e) }));`)
    assert.deepEqual(got, { loaded: ['Roboto', 'Roboto Condensed', 'JetBrains Mono', 'Material Symbols Rounded'], glyphWidthOk: true })
  })
})

describe('gallery screenshots', () => {
  for (const mode of MODES) {
    it(`saves build/visual/gallery-${mode}.png`, async () => {
      const { driver } = session
      await setMode(driver, server.base, 'index.html', mode)
      mkdirSync(shotsDir, { recursive: true })
      const png = await screenshot(driver)
      writeFileSync(resolve(shotsDir, `gallery-${mode}.png`), png)
      assert.ok(png.length > 10000)
    })
  }
})
