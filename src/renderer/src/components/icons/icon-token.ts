// The icon token of help articles: "[icon:" name, optional blank-separated
// key:value attributes, "]". The Markdown extension that finds tokens in the
// text calls parseIconToken at the token's start and inserts
// renderIconToken's HTML.
import { defaultFillFor, glyphNameFor, isSpriteIconName } from './icons'

export interface IconToken {
  /** The matched source text, "[icon:...]". */
  raw: string
  name: string
  /** From the attribute filled:1 / filled:0. */
  fill?: 0 | 1
  /** Pixels, from size:<1-3 digits>; 16 otherwise. */
  size: number
}

const DEFAULT_SIZE = 16
// Name up to the first blank or "]"; then attributes, each up to a blank or "]".
const TOKEN = /^\[icon:([^\s\]]+)((?:\s+[^\s\]]+)*)\s*\]/

export function parseIconToken(text: string): IconToken | null {
  const m = TOKEN.exec(text)
  if (!m) return null
  const token: IconToken = { raw: m[0], name: m[1], size: DEFAULT_SIZE }
  for (const attr of m[2].trim().split(/\s+/).filter(Boolean)) {
    const colon = attr.indexOf(':')
    if (colon <= 0) continue
    const key = attr.slice(0, colon)
    const value = attr.slice(colon + 1)
    if (key === 'filled' && (value === '0' || value === '1')) token.fill = value === '1' ? 1 : 0
    else if (key === 'size' && /^\d{1,3}$/.test(value)) token.size = Number(value)
  }
  return token
}

const ESCAPES: Record<string, string> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }
export function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (c) => ESCAPES[c])
}

export function renderIconToken(token: IconToken): string {
  const name = escapeHtml(token.name)
  if (isSpriteIconName(token.name)) {
    return (
      `<svg class="lk-md-icon icon icon-${name}" width="${token.size}" height="${token.size}" role="img" aria-label="">` +
      `<use href="#icon-${name}"></use></svg>`
    )
  }
  const fill = token.fill ?? defaultFillFor(token.name) ?? 0
  return (
    `<span class="lk-md-icon material-symbols-rounded material-icon" style="font-size:${token.size}px;--material-fill:${fill}"` +
    ` role="img" aria-label="">${escapeHtml(glyphNameFor(token.name))}</span>`
  )
}
