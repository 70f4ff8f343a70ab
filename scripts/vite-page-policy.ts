// Vite plugin: the content-security policy of every built page. The pages'
// own inline scripts and styles (the pre-paint script, the splash page's
// texts and styles, the background a page paints before its styles load) are
// allowed by their hashes; anything else inline, or from elsewhere, is not.
// The build writes the policies to content-security-policy.json beside the
// pages; the program's page scheme sends each page's policy with the page.
import { createHash } from 'node:crypto'
import { readFileSync } from 'node:fs'
import { createRequire } from 'node:module'
import { dirname, join } from 'node:path'
import type { OutputAsset, OutputBundle } from 'rolldown'
import type { Plugin } from 'vite'
import { analyticsSettings } from './analytics-build.mjs'

export const POLICY_FILE = 'content-security-policy.json'

/** Where GIPHY serves its images and clips. */
const GIPHY_MEDIA = 'https://*.giphy.com'
/** The analytics service's address when a build has a token but names no relay. */
const DEFAULT_ANALYTICS_HOST = 'https://us.i.posthog.com'

export interface PageSources {
  scripts: string[]
  styles: string[]
  styleAttributes: string[]
}

function hash(text: string): string {
  return `'sha256-${createHash('sha256').update(text, 'utf8').digest('base64')}'`
}

function decodeAttribute(value: string): string {
  return value
    .replace(/&quot;/g, '"')
    .replace(/&#39;/g, "'")
    .replace(/&lt;/g, '<')
    .replace(/&gt;/g, '>')
    .replace(/&amp;/g, '&')
}

/** The inline scripts, style elements and style attributes of a page, as the browser hashes them. */
export function inlineSources(html: string): PageSources {
  const scripts: string[] = []
  for (const m of html.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script>/gi)) {
    if (!/\bsrc\s*=/i.test(m[1])) scripts.push(m[2])
  }
  const styles = [...html.matchAll(/<style\b[^>]*>([\s\S]*?)<\/style>/gi)].map((m) => m[1])
  const styleAttributes = [...html.matchAll(/<[a-z][^>]*?\sstyle\s*=\s*(?:"([^"]*)"|'([^']*)')/gi)].map((m) =>
    decodeAttribute(m[1] ?? m[2]),
  )
  return { scripts, styles, styleAttributes }
}

/** The class of the element the custom-scrollbar library measures the native scrollbars with. */
const SCROLLBAR_PROBE = 'os-environment'

/**
 * The style element that the custom-scrollbar library inserts at run time:
 * it measures the native scrollbars and holds the rule that hides them, so
 * refused, the native scrollbars show beside the custom ones. Its text is
 * read from the library's module, its constants expanded as the library
 * does; null when the module holds no such text.
 */
export function scrollbarLibraryStyle(source: string): string | null {
  const template = /`(\.\$\{\w+\}\{scroll-behavior:auto!important;[^`]*)`/.exec(source)
  if (!template) return null
  const constants = new Map<string, string>()
  for (const m of source.matchAll(/^const (\w+) = (?:"([^"]*)"|`([^`]*)`);$/gm)) {
    if (!constants.has(m[1])) constants.set(m[1], m[2] ?? m[3])
  }
  const expand = (text: string, depth: number): string =>
    text.replace(/\$\{(\w+)\}/g, (_, name: string) => {
      const value = constants.get(name)
      if (value === undefined || depth > 4) throw new Error(`the scrollbar library's style names ${name}, which it does not define`)
      return expand(value, depth + 1)
    })
  return expand(template[1], 0)
}

function installedScrollbarLibraryStyle(): string | null {
  const require = createRequire(import.meta.url)
  const dir = dirname(require.resolve('overlayscrollbars/package.json'))
  return scrollbarLibraryStyle(readFileSync(join(dir, 'overlayscrollbars.mjs'), 'utf8'))
}

/** The origin the analytics client sends to, when the build carries a token. */
export function analyticsOrigin(env: Record<string, string | undefined>): string | null {
  const { token, endpoint } = analyticsSettings(env)
  if (!token) return null
  try {
    return new URL(endpoint || DEFAULT_ANALYTICS_HOST).origin
  } catch {
    throw new Error(`LOOPKEEP_ANALYTICS_ENDPOINT is not an address: ${endpoint}`)
  }
}

const unique = (list: string[]) => [...new Set(list)]

/** One page's policy. Our origin is named as well as 'self', as the page scheme is our own. */
export function pagePolicy(sources: PageSources, analytics: string | null): string {
  const own = ["'self'", 'loopkeep://localhost']
  const styleHashes = unique([...sources.styles, ...sources.styleAttributes].map(hash))
  const directives = [
    ['default-src', ...own],
    ['script-src', ...own, ...unique(sources.scripts.map(hash))],
    ['style-src', ...own, ...(sources.styleAttributes.length ? ["'unsafe-hashes'"] : []), ...styleHashes],
    ['img-src', ...own, 'asset:', 'data:', 'blob:', GIPHY_MEDIA],
    ['media-src', ...own, 'asset:', 'blob:', GIPHY_MEDIA],
    ['font-src', ...own],
    // Our own origin: the shell's page script sends large calls there as requests.
    ['connect-src', ...own, ...(analytics ? [analytics] : [])],
    ['object-src', "'none'"],
    ['base-uri', "'none'"],
    ['form-action', "'none'"],
    ['frame-ancestors', "'none'"],
  ]
  return directives.map((d) => d.join(' ')).join('; ')
}

/** The policies of every page in a bundle, by the path the page is served at. */
export function bundlePolicies(
  bundle: OutputBundle,
  analytics: string | null,
  libraryStyle: () => string | null = installedScrollbarLibraryStyle,
): Record<string, string> {
  // The scrollbar library's style is inserted by a script, not written in a page.
  const usesScrollbars = Object.values(bundle).some((f) => f.type === 'chunk' && f.code.includes(SCROLLBAR_PROBE))
  const runtime = usesScrollbars ? libraryStyle() : null
  if (usesScrollbars && runtime === null) throw new Error('the scrollbar library no longer holds the style it inserts')
  const policies: Record<string, string> = {}
  for (const file of Object.values(bundle)) {
    if (file.type !== 'asset' || !file.fileName.endsWith('.html')) continue
    const source = (file as OutputAsset).source
    const html = typeof source === 'string' ? source : new TextDecoder().decode(source)
    const sources = inlineSources(html)
    if (runtime !== null) sources.styles.push(runtime)
    policies[`/${file.fileName}`] = pagePolicy(sources, analytics)
  }
  return policies
}

export function pagePolicies(): Plugin {
  return {
    name: 'lk-page-policy',
    apply: 'build',
    enforce: 'post',
    generateBundle(_options, bundle) {
      const policies = bundlePolicies(bundle, analyticsOrigin(process.env))
      this.emitFile({ type: 'asset', fileName: POLICY_FILE, source: JSON.stringify(policies, null, 2) + '\n' })
    },
  }
}
