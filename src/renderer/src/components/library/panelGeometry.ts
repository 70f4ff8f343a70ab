// The side panels' widths: lengths from the design tokens, their bounds at
// the current window size, and the widths kept in local storage.

export interface PanelTokens {
  sidebarMin: number
  sidebarDefault: number
  gridMin: number
  detailsMin: number
  detailsDefault: number
}

export const TOKEN_FALLBACKS: PanelTokens = {
  sidebarMin: 180,
  sidebarDefault: 240,
  gridMin: 320,
  detailsMin: 250,
  detailsDefault: 360,
}

const TOKEN_NAMES: Record<keyof PanelTokens, string> = {
  sidebarMin: '--sidebar-min-width',
  sidebarDefault: '--sidebar-width',
  gridMin: '--grid-min-width',
  detailsMin: '--details-min-width',
  detailsDefault: '--details-width',
}

const PX = /^(-?\d+(?:\.\d+)?)px$/

/**
 * A length token of the root element in px. A value that is not plain
 * pixels (a calc(), another unit) is measured on a hidden element whose width
 * is set to it; the fallback when that gives nothing either.
 */
export function readLengthToken(name: string, fallback: number, root: HTMLElement | null = document.documentElement): number {
  if (!root || typeof getComputedStyle === 'undefined') return fallback
  const raw = getComputedStyle(root).getPropertyValue(name).trim()
  const px = PX.exec(raw)
  if (px) return Number(px[1])
  if (!raw) return fallback
  const probe = document.createElement('div')
  probe.style.position = 'absolute'
  probe.style.visibility = 'hidden'
  probe.style.pointerEvents = 'none'
  probe.style.width = `var(${name})`
  try {
    ;(document.body ?? root).appendChild(probe)
    const width = probe.getBoundingClientRect().width
    return Number.isFinite(width) && width > 0 ? width : fallback
  } catch {
    return fallback
  } finally {
    probe.remove()
  }
}

export function readPanelTokens(root?: HTMLElement | null): PanelTokens {
  const out = { ...TOKEN_FALLBACKS }
  for (const key of Object.keys(TOKEN_NAMES) as (keyof PanelTokens)[]) {
    out[key] = readLengthToken(TOKEN_NAMES[key], TOKEN_FALLBACKS[key], root)
  }
  return out
}

export interface Bounds {
  min: number
  max: number
}

/** The sidebar: at least its minimum, at most 400 and what leaves room for the grid and the inspector. */
export function sidebarBounds(windowWidth: number, t: PanelTokens): Bounds {
  const min = t.sidebarMin
  return { min, max: Math.max(min, Math.min(400, windowWidth - t.gridMin - t.detailsMin)) }
}

/** The inspector: at least its minimum, at most 500 and what leaves room for the grid. */
export function inspectorBounds(mainContentWidth: number, t: PanelTokens): Bounds {
  const min = t.detailsMin
  return { min, max: Math.max(min, Math.min(500, mainContentWidth - t.gridMin)) }
}

export function clampWidth(width: number, b: Bounds): number {
  return Math.min(Math.max(width, b.min), b.max)
}

/** A stored width is taken only when it is a whole number within the bounds. */
export function storedWidth(text: string | null | undefined, b: Bounds): number | null {
  if (typeof text !== 'string' || !/^\s*-?\d+\s*$/.test(text)) return null
  const n = Number(text)
  return n >= b.min && n <= b.max ? n : null
}

export const SIDEBAR_WIDTH_KEY = 'loop-keep-left-sidebar-width'
export const INSPECTOR_WIDTH_KEY = 'loop-keep-right-sidebar-width'
