// The pages' content-security policy in the real program: each page is
// served with its policy, the pages' own inline pre-paint scripts still run,
// and a script, style or image a page did not ship is refused.
//
//   xvfb-run -a node --test tests/e2e/policy.e2e.mjs   (scripts/e2e does this)
import { describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { startApp } from './lib/app.mjs'

const LIGHT_BG = 'rgb(244, 246, 250)'

/** The policy the page scheme sends with a page, read the way the page itself would. */
async function servedPolicy(app, path) {
  return app.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1]
     fetch(${JSON.stringify(path)}).then((r) => done(r.headers.get('content-security-policy')), (e) => done('failed: ' + e))`,
  )
}

/** Tries what an attacker's text could do in a page; says what ran and what was refused. */
async function tryInjections(app) {
  return app.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1]
    const refused = []
    document.addEventListener('securitypolicyviolation', (e) => refused.push(e.effectiveDirective || e.violatedDirective))
    const s = document.createElement('script')
    s.textContent = 'window.__injected = true'
    document.head.append(s)
    const holder = document.createElement('div')
    holder.innerHTML = '<img src="x" onerror="window.__handler = true"><p style="color: rgb(1, 2, 3)">t</p>'
    // Both images fail; their handler attribute has had its turn once the page's own listener runs.
    const failed = new Set()
    holder.querySelector('img').addEventListener('error', () => failed.add('handler'))
    document.body.append(holder)
    const img = new Image()
    img.addEventListener('error', () => failed.add('image'))
    img.src = 'https://example.invalid/pixel.png'
    // Reports come as tasks of their own: wait until each kind is in (or long enough that it never comes).
    const until = Date.now() + 20000
    const poll = setInterval(() => {
      const reported = ['img-src', 'script-src', 'style-src'].every((d) => refused.some((r) => r.startsWith(d)))
      if (!(failed.size === 2 && reported) && Date.now() < until) return
      clearInterval(poll)
      const color = getComputedStyle(holder.querySelector('p')).color
      holder.remove()
      done({ injected: window.__injected === true, handler: window.__handler === true, styled: color === 'rgb(1, 2, 3)', refused: [...new Set(refused)].sort() })
    }, 50)
  `)
}

describe('content-security policy', () => {
  it('every page carries its policy, runs its own pre-paint script and refuses injected scripts, styles and images', async () => {
    const app = await startApp()
    try {
      await app.window('main')
      await app.waitFor(() => app.run(`return document.getElementById('app')?.childElementCount > 0`), 30000, 'the app to mount')
      for (const page of ['/index.html', '/splashscreen.html', '/help.html']) {
        const policy = await servedPolicy(app, page)
        assert.match(policy ?? '', /script-src 'self' loopkeep:\/\/localhost 'sha256-[A-Za-z0-9+/=]+'/, page)
        for (const d of ["object-src 'none'", "base-uri 'none'", "frame-ancestors 'none'"]) assert.ok(policy.includes(d), `${page}: ${d}`)
        assert.doesNotMatch(policy, /unsafe-inline|unsafe-eval/, page)
      }

      // The pre-paint script is inline: it runs only if its hash is allowed.
      await app.run(`localStorage.setItem('theme-preference', 'light'); location.reload()`)
      await app.waitFor(
        async () => {
          try {
            return await app.run(`return document.readyState === 'complete' && document.documentElement.style.backgroundColor`)
          } catch {
            return false
          }
        },
        20000,
        'the reloaded page',
      )
      assert.equal(await app.run(`return document.documentElement.style.backgroundColor`), LIGHT_BG)
      await app.waitFor(() => app.run(`return document.getElementById('app')?.childElementCount > 0`), 30000, 'the app to mount again')

      const main = await tryInjections(app)
      assert.deepEqual(
        { injected: main.injected, handler: main.handler, styled: main.styled },
        { injected: false, handler: false, styled: false },
      )
      for (const d of ['img-src', 'script-src', 'style-src']) assert.ok(main.refused.some((r) => r.startsWith(d)), `${d} in ${main.refused}`)

      assert.deepEqual(await app.invoke('open_help_window'), { ok: true, value: null })
      await app.window('help')
      await app.waitFor(() => app.run(`return document.readyState === 'complete'`), 20000, 'the help page')
      assert.equal(await app.run(`return document.documentElement.style.backgroundColor`), LIGHT_BG)
      const help = await tryInjections(app)
      assert.equal(help.injected, false)
      assert.equal(help.handler, false)
    } finally {
      await app.stop()
    }
  })
})
