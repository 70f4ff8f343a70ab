/// <reference types="vite/client" />
// Put in by the build from the VERSION file; read it through lib/version.ts.
declare const __LK_VERSION__: string
// The maker's web site, a build setting (lib/links.ts).
declare const __LK_WEBSITE_URL__: string
// The analytics settings of the build (scripts/analytics-build.mjs); read them
// through analytics/config.ts.
declare const __LK_ANALYTICS_TOKEN__: string
declare const __LK_ANALYTICS_ENDPOINT__: string
declare const __LK_ANALYTICS_SESSION_RECORDING__: boolean
declare module '*.vue' {
  import type { DefineComponent } from 'vue'
  const component: DefineComponent<object, object, unknown>
  export default component
}
// jsdom ships no types of its own; the tests use this much of it.
declare module 'jsdom' {
  export class JSDOM {
    constructor(html: string, options?: { url?: string; runScripts?: string; beforeParse?(window: Window): void })
    window: Window & typeof globalThis
  }
}
// The emoji sprite's parts, made by the build (scripts/vite-emoji-sprite.ts).
declare module 'virtual:emoji-sprite-parts' {
  /** Part names, in part order. */
  export const EMOJI_PART_NAMES: readonly string[]
  /** Each part's address, relative to the page. */
  export const EMOJI_PART_URLS: readonly string[]
  /** For each entry of the sprite's file-name list, the index of its part. */
  export const EMOJI_PART_OF_FILE: readonly number[]
}
