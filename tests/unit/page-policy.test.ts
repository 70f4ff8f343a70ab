import { createHash } from 'node:crypto'
import { describe, expect, it } from 'vitest'
import { readFileSync } from 'node:fs'
import { dirname, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { analyticsOrigin, bundlePolicies, inlineSources, pagePolicy, scrollbarLibraryStyle } from '../../scripts/vite-page-policy.ts'

const sha = (text: string) => `'sha256-${createHash('sha256').update(text, 'utf8').digest('base64')}'`
const directive = (policy: string, name: string) =>
  policy
    .split('; ')
    .find((d) => d.startsWith(name + ' '))
    ?.split(' ')
    .slice(1)

describe('page policies', () => {
  const page = `<!doctype html><html style="background: #0e1117">
<head><script>(function(){document.documentElement.classList.add("dark")})()</script>
<script type="module" crossorigin src="/assets/main.js"></script>
<style>body{margin:0}</style></head>
<body><div style='color: &quot;red&quot;'></div></body></html>`

  it('finds the inline scripts, style elements and style attributes as the browser hashes them', () => {
    expect(inlineSources(page)).toEqual({
      scripts: ['(function(){document.documentElement.classList.add("dark")})()'],
      styles: ['body{margin:0}'],
      styleAttributes: ['background: #0e1117', 'color: "red"'],
    })
  })

  it('allows exactly our origin and those hashes for scripts and styles, and nothing for objects, bases, forms or frames', () => {
    const policy = pagePolicy(inlineSources(page), null)
    expect(directive(policy, 'script-src')).toEqual([
      "'self'",
      'loopkeep://localhost',
      sha('(function(){document.documentElement.classList.add("dark")})()'),
    ])
    expect(directive(policy, 'style-src')).toEqual([
      "'self'",
      'loopkeep://localhost',
      "'unsafe-hashes'",
      sha('body{margin:0}'),
      sha('background: #0e1117'),
      sha('color: "red"'),
    ])
    expect(directive(policy, 'img-src')).toEqual(["'self'", 'loopkeep://localhost', 'asset:', 'data:', 'blob:', 'https://*.giphy.com'])
    expect(directive(policy, 'connect-src')).toEqual(["'self'", 'loopkeep://localhost'])
    for (const name of ['object-src', 'base-uri', 'form-action', 'frame-ancestors']) expect(directive(policy, name)).toEqual(["'none'"])
    expect(policy).not.toMatch(/unsafe-inline|unsafe-eval|\*(?!\.giphy\.com)/)
  })

  it('a page without inline styles allows no style hashes at all', () => {
    const policy = pagePolicy(inlineSources('<html><head><link rel="stylesheet" href="/a.css"></head></html>'), null)
    expect(directive(policy, 'style-src')).toEqual(["'self'", 'loopkeep://localhost'])
    expect(directive(policy, 'script-src')).toEqual(["'self'", 'loopkeep://localhost'])
  })

  it.each([
    [{}, null],
    [{ LOOPKEEP_ANALYTICS_ENDPOINT: 'https://relay.example/ingest' }, null],
    [{ LOOPKEEP_ANALYTICS_TOKEN: 'phc_x' }, 'https://us.i.posthog.com'],
    [{ LOOPKEEP_ANALYTICS_TOKEN: ' phc_x ', LOOPKEEP_ANALYTICS_ENDPOINT: 'https://relay.example/ingest' }, 'https://relay.example'],
  ])('connections to the analytics host only when the build has a token: %j', (env, origin) => {
    expect(analyticsOrigin(env)).toBe(origin)
    const connect = directive(pagePolicy(inlineSources(page), analyticsOrigin(env)), 'connect-src')
    expect(connect).toEqual(["'self'", 'loopkeep://localhost', ...(origin ? [origin] : [])])
  })

  it('a relay that is not an address fails the build', () => {
    expect(() => analyticsOrigin({ LOOPKEEP_ANALYTICS_TOKEN: 't', LOOPKEEP_ANALYTICS_ENDPOINT: 'relay' })).toThrow(/not an address/)
  })

  it('names every page of the bundle by the path it is served at', () => {
    const bundle = {
      'index.html': { type: 'asset', fileName: 'index.html', source: '<script>a()</script>' },
      'help.html': { type: 'asset', fileName: 'help.html', source: new TextEncoder().encode('<script>b()</script>') },
      'assets/main.js': { type: 'chunk', fileName: 'assets/main.js', code: '' },
    } as unknown as Parameters<typeof bundlePolicies>[0]
    const policies = bundlePolicies(bundle, null)
    expect(Object.keys(policies).sort()).toEqual(['/help.html', '/index.html'])
    expect(directive(policies['/help.html'], 'script-src')).toContain(sha('b()'))
  })

  it('a bundle with the scrollbar library allows the style element it inserts, on every page', () => {
    const bundle = {
      'index.html': { type: 'asset', fileName: 'index.html', source: '<p></p>' },
      'assets/os.js': { type: 'chunk', fileName: 'assets/os.js', code: 'const c = "os-environment"' },
    } as unknown as Parameters<typeof bundlePolicies>[0]
    expect(directive(bundlePolicies(bundle, null, () => '.x{a:b}')['/index.html'], 'style-src')).toEqual(["'self'", 'loopkeep://localhost', sha('.x{a:b}')])
    expect(() => bundlePolicies(bundle, null, () => null)).toThrow(/no longer holds/)
  })

  it('reads that style from the library as its constants expand', () => {
    const source = 'const P = "os-environment";\nconst U = `${P}-scrollbar-hidden`;\nfunction f() {\n  const t = `.${P}{scroll-behavior:auto!important;overflow:scroll}.${U}{scrollbar-width:none!important}`;\n}\n'
    expect(scrollbarLibraryStyle(source)).toBe('.os-environment{scroll-behavior:auto!important;overflow:scroll}.os-environment-scrollbar-hidden{scrollbar-width:none!important}')
    expect(scrollbarLibraryStyle('const t = `.a{}`')).toBeNull()
    // The installed library's text: the probe's class and the rule that hides the native scrollbars.
    const installed = scrollbarLibraryStyle(readFileSync(resolve(dirname(fileURLToPath(import.meta.url)), '../../node_modules/overlayscrollbars/overlayscrollbars.mjs'), 'utf8'))
    expect(installed).toMatch(/^\.os-environment\{scroll-behavior:auto!important;/)
    expect(installed).toContain('.os-environment-scrollbar-hidden{scrollbar-width:none!important}')
  })
})
