/// <reference types="vitest/config" />
import { fileURLToPath } from 'node:url'
import { existsSync, readFileSync } from 'node:fs'
import { resolve } from 'node:path'
import { defineConfig, type Plugin } from 'vite'
import vue from '@vitejs/plugin-vue'
import tailwindcss from '@tailwindcss/vite'
import { PREPAINT_SCRIPT } from './src/renderer/src/styles/prepaint.ts'
import { productVersion } from './scripts/product-version.mjs'
import { analyticsDefines } from './scripts/analytics-build.mjs'
import { emojiSpriteParts } from './scripts/vite-emoji-sprite.ts'
import { iconFontSubset } from './scripts/vite-icon-font.ts'
import { pagePolicies } from './scripts/vite-page-policy.ts'
import { helpArticles } from './scripts/vite-help-articles.ts'
import { thirdPartyLicenses } from './scripts/vite-third-party-licenses.ts'

// The maker's web site, opened from the application menu.
const DEFAULT_WEBSITE_URL = 'https://loopkeep.app/'
function websiteUrl(): string {
  const url = (process.env.LOOPKEEP_WEBSITE_URL ?? '').trim() || DEFAULT_WEBSITE_URL
  if (!/^https:\/\/[^/\s]+/.test(url)) throw new Error(`LOOPKEEP_WEBSITE_URL must be an https:// address, not "${url}"`)
  return url
}

// The maker's feedback page, linked from the help's terms: LOOPKEEP_FEEDBACK_PAGE_URL
// (an https:// address), or the web site's "feedback" page.
function feedbackPageUrl(): string {
  const given = (process.env.LOOPKEEP_FEEDBACK_PAGE_URL ?? '').trim()
  if (!given) return new URL('feedback', websiteUrl()).href
  if (!/^https:\/\/[^/\s]+/.test(given)) throw new Error(`LOOPKEEP_FEEDBACK_PAGE_URL must be an https:// address, not "${given}"`)
  return given
}

const projectRoot = fileURLToPath(new URL('.', import.meta.url))
const rendererRoot = resolve(projectRoot, 'src/renderer')

// Every page applies the saved colour mode before its first paint: the
// script goes first in <head>, ahead of any style sheet or module.
function prepaint(): Plugin {
  return {
    name: 'lk-prepaint',
    transformIndexHtml: {
      order: 'pre',
      handler: () => [{ tag: 'script', children: PREPAINT_SCRIPT, injectTo: 'head-prepend' }],
    },
  }
}

// The catalogs also lie as JSON at their source path: the splash page
// fetches the Swedish, Spanish and German ones, and the back end reads the
// few texts of its own windows from any of the eight.
const EMBEDDED_CATALOGS = ['en', 'da', 'de', 'es', 'fi', 'fr', 'nb', 'sv']
function splashCatalogs(): Plugin {
  return {
    name: 'lk-splash-catalogs',
    apply: 'build',
    generateBundle() {
      for (const code of EMBEDDED_CATALOGS) {
        const rel = `src/renderer/src/i18n/locales/${code}.json`
        const file = resolve(projectRoot, rel)
        if (!existsSync(file)) continue
        // Parsed and written back compact: a broken catalog fails the build.
        const source = JSON.stringify(JSON.parse(readFileSync(file, 'utf8')))
        this.emitFile({ type: 'asset', fileName: rel, source })
      }
    },
  }
}

// The pages live in src/renderer; the build lands in dist/ at the project
// root, which the back-end build packs into the program.
export default defineConfig({
  root: rendererRoot,
  base: '/',
  publicDir: resolve(rendererRoot, 'public'),
  plugins: [prepaint(), vue(), tailwindcss(), splashCatalogs(), emojiSpriteParts(), pagePolicies(), helpArticles(feedbackPageUrl()),
    // The icon font of the style sheet (styles/fonts.css), made under build/.
    iconFontSubset({ dir: resolve(projectRoot, 'build/icon-font') }),
    // The emoji sprite is generated into the sources from @iconify-json/noto,
    // the icon font's subset from material-symbols; material-symbols names no
    // holder of the font it ships, which is Google's.
    thirdPartyLicenses({
      nodeModules: resolve(projectRoot, 'node_modules'),
      alsoFrom: ['@iconify-json/noto', 'material-symbols'],
      holders: { 'material-symbols': 'Google LLC' },
    }),
  ],
  // The product version for the pages (src/renderer/src/lib/version.ts) and
  // the analytics settings of this build (src/renderer/src/analytics/config.ts)
  // and the maker's web site (src/renderer/src/lib/links.ts), build settings.
  define: {
    __LK_VERSION__: JSON.stringify(productVersion(projectRoot)),
    __LK_WEBSITE_URL__: JSON.stringify(websiteUrl()),
    ...analyticsDefines(),
  },
  resolve: {
    alias: { '@': resolve(rendererRoot, 'src') },
  },
  build: {
    outDir: resolve(projectRoot, 'dist'),
    emptyOutDir: true,
    // The web view is a current WebKitGTK; no legacy transforms needed.
    target: 'es2022',
    // Everything is served from inside the program: inline nothing so each
    // asset keeps its own entry in the table.
    assetsInlineLimit: 0,
    rolldownOptions: {
      input: {
        main: resolve(rendererRoot, 'index.html'),
        splashscreen: resolve(rendererRoot, 'splashscreen.html'),
        help: resolve(rendererRoot, 'help.html'),
      },
    },
  },
  test: {
    root: projectRoot,
    include: ['src/renderer/**/*.test.ts', 'tests/unit/**/*.test.ts'],
    environment: 'jsdom',
    // CI machines are shared and some tests build real artefacts.
    testTimeout: 30000,
  },
})
