// Puts emoji symbols into the page as they are needed. The sprite is served
// in parts (see sprite-parts.ts); a page loads only the parts of the emoji
// it draws, into one hidden root <svg id="emoji-symbol-sprite"> in the body,
// so the page's document holds only what it loaded.
import { reactive } from 'vue'
import { EMOJI_PART_NAMES, EMOJI_PART_OF_FILE, EMOJI_PART_URLS } from 'virtual:emoji-sprite-parts'
import { EMOJI_FILE_NAMES, EMOJI_SPRITE_ROOT_ID } from '../assets/emoji/index.ts'
import { symbolStemFor } from './symbols.ts'

const SVG_NS = 'http://www.w3.org/2000/svg'
/** Pages without an address of their own (blank, or none) fetch from here. */
export const FALLBACK_BASE = 'http://localhost/'
export const NO_ROOT_ERROR = 'Emoji sprite did not contain a root svg element'
const ROOT_STYLE = 'position:absolute;width:0;height:0;overflow:hidden;pointer-events:none'

const partOfStem: ReadonlyMap<string, number> = new Map(
  EMOJI_FILE_NAMES.map((file, i) => [file.replace(/\.svg$/, ''), EMOJI_PART_OF_FILE[i]]),
)

/** Parts now in the page, by index. Reactive: icons redraw when theirs arrives. */
const inPage = reactive(new Set<number>())
const loading = new Map<number, Promise<boolean>>()
let root: Element | null = null

/** The part that holds a symbol stem, or undefined. */
export function partOfSymbol(stem: string): number | undefined {
  const part = partOfStem.get(stem)
  return part === undefined || part < 0 ? undefined : part
}

/** Names of the parts in the page, in the order they arrived (for checks and measurements). */
export function loadedPartNames(): string[] {
  return [...inPage].map((i) => EMOJI_PART_NAMES[i])
}

function spriteRoot(): Element {
  if (root && root.isConnected) return root
  const existing = document.getElementById(EMOJI_SPRITE_ROOT_ID)
  if (existing && existing !== root) {
    root = existing
    return root
  }
  // A new root: whatever was loaded before went with the old one.
  inPage.clear()
  loading.clear()
  root = document.createElementNS(SVG_NS, 'svg')
  root.id = EMOJI_SPRITE_ROOT_ID
  root.setAttribute('aria-hidden', 'true')
  root.setAttribute('width', '0')
  root.setAttribute('height', '0')
  root.setAttribute('style', ROOT_STYLE)
  document.body.appendChild(root)
  return root
}

function pageBase(): string {
  const href = typeof location === 'undefined' ? '' : location.href
  return href === '' || href === 'about:blank' ? FALLBACK_BASE : href
}

async function fetchPart(index: number): Promise<boolean> {
  const response = await fetch(new URL(EMOJI_PART_URLS[index], pageBase()).href)
  if (!response.ok) throw new Error(`HTTP ${response.status}`)
  const text = await response.text()
  const doc = new DOMParser().parseFromString(text, 'image/svg+xml')
  const svg = doc.documentElement
  if (svg.namespaceURI !== SVG_NS || svg.localName !== 'svg') throw new Error(NO_ROOT_ERROR)
  const holder = spriteRoot()
  // Moved, not copied: the part's tree becomes one group of the root.
  const group = document.createElementNS(SVG_NS, 'g')
  group.setAttribute('data-emoji-part', EMOJI_PART_NAMES[index])
  while (svg.firstChild) group.appendChild(document.adoptNode(svg.firstChild))
  holder.appendChild(group)
  inPage.add(index)
  return true
}

/**
 * Loads one part into the page (once; concurrent callers share the load).
 * Resolves false when it failed; a failed load is forgotten, so the next
 * caller tries again.
 */
export function loadSpritePart(index: number): Promise<boolean> {
  if (typeof document === 'undefined' || index < 0 || index >= EMOJI_PART_URLS.length) return Promise.resolve(false)
  spriteRoot()
  if (inPage.has(index)) return Promise.resolve(true)
  let pending = loading.get(index)
  if (!pending) {
    pending = fetchPart(index).catch((error: unknown) => {
      console.error('Failed to load emoji sprite:', error)
      return false
    })
    pending.finally(() => loading.delete(index))
    loading.set(index, pending)
  }
  return pending
}

/** True when the symbol `stem` is in the page (reactive). */
export function isSymbolInPage(stem: string): boolean {
  const part = partOfSymbol(stem)
  if (part === undefined || !inPage.has(part)) return false
  // The root may have been removed from the page since.
  return root !== null && root.isConnected
}

/** Loads the symbol for `stem`; resolves whether it is now in the page. */
export function loadSymbol(stem: string): Promise<boolean> {
  const part = partOfSymbol(stem)
  return part === undefined ? Promise.resolve(false) : loadSpritePart(part)
}

/** Loads the parts needed to draw every emoji given (such as a picker category). */
export async function preloadEmojis(emojis: Iterable<string>): Promise<void> {
  const parts = new Set<number>()
  for (const emoji of emojis) {
    const stem = symbolStemFor(emoji)
    const part = stem === null ? undefined : partOfSymbol(stem)
    if (part !== undefined) parts.add(part)
  }
  await Promise.all([...parts].map((p) => loadSpritePart(p)))
}

/** Forgets every loaded part and removes the root (tests). */
export function resetEmojiSprite(): void {
  root?.remove()
  root = null
  inPage.clear()
  loading.clear()
}
