// The guided tour's geometry: the dimming around the target, the highlight
// frame, where the card goes and where notices go while the tour shows.

export interface Box {
  left: number
  top: number
  width: number
  height: number
}

export interface Size {
  width: number
  height: number
}

export const CARD_WIDTH = 320
export const CARD_HEIGHT = 240
const MARGIN = 16
const DIM_GROW = 14
const HIGHLIGHT_GROW = 10
/** Used when the window's size cannot be read. */
export const DEFAULT_WINDOW: Size = { width: 1280, height: 800 }

/** The window size, or the default when either side is missing or not positive. */
export function knownWindow(size: Partial<Size> | null | undefined): Size {
  const w = size?.width
  const h = size?.height
  if (typeof w !== 'number' || typeof h !== 'number' || !(w > 0) || !(h > 0)) return DEFAULT_WINDOW
  return { width: w, height: h }
}

function grow(box: Box, by: number): Box {
  return { left: box.left - by, top: box.top - by, width: box.width + 2 * by, height: box.height + 2 * by }
}

const clampBetween = (v: number, lo: number, hi: number) => Math.min(Math.max(v, lo), Math.max(lo, hi))

/** A left edge between 16 and width − 336 (at least 16); a top between 16 and height − 256. */
export function clampCard(left: number, top: number, win: Size): { left: number; top: number } {
  return {
    left: clampBetween(left, MARGIN, win.width - CARD_WIDTH - MARGIN),
    top: clampBetween(top, MARGIN, win.height - CARD_HEIGHT - MARGIN),
  }
}

function overlaps(a: Box, b: Box): boolean {
  return a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height && b.top < a.top + a.height
}

export type CardSide = 'right' | 'left' | 'below' | 'above' | 'corner' | 'centre'

/** Where the card goes: right, left, below or above the target, the first that keeps clear of it. */
export function cardPlacement(target: Box | null, windowSize: Partial<Size> | null | undefined): { left: number; top: number; side: CardSide } {
  const win = knownWindow(windowSize)
  if (!target) {
    const c = clampCard((win.width - CARD_WIDTH) / 2, (win.height - CARD_HEIGHT) / 2, win)
    return { ...c, side: 'centre' }
  }
  const right = target.left + target.width
  const bottom = target.top + target.height
  const middleY = target.top + target.height / 2 - CARD_HEIGHT / 2
  const middleX = target.left + target.width / 2 - CARD_WIDTH / 2
  const candidates: [CardSide, number, number][] = [
    ['right', right + MARGIN, middleY],
    ['left', target.left - CARD_WIDTH - MARGIN, middleY],
    ['below', middleX, bottom + MARGIN],
    ['above', middleX, target.top - CARD_HEIGHT - MARGIN],
  ]
  const keepClear = grow(target, MARGIN)
  for (const [side, l, t] of candidates) {
    const c = clampCard(l, t, win)
    if (!overlaps({ ...c, width: CARD_WIDTH, height: CARD_HEIGHT }, keepClear)) return { ...c, side }
  }
  return { ...clampCard(right + MARGIN, bottom + MARGIN, win), side: 'corner' }
}

/** The four dimming rectangles around the target grown by 14 px, each clipped to the window. */
export function dimmingRects(target: Box, windowSize: Partial<Size> | null | undefined): Box[] {
  const win = knownWindow(windowSize)
  const g = grow(target, DIM_GROW)
  const top = Math.max(0, Math.min(g.top, win.height))
  const bottom = Math.max(top, Math.min(g.top + g.height, win.height))
  const left = Math.max(0, Math.min(g.left, win.width))
  const right = Math.max(left, Math.min(g.left + g.width, win.width))
  return [
    { left: 0, top: 0, width: win.width, height: top },
    { left: 0, top, width: left, height: bottom - top },
    { left: right, top, width: win.width - right, height: bottom - top },
    { left: 0, top: bottom, width: win.width, height: win.height - bottom },
  ]
}

/** The highlight frame: the target grown by 10 px, its left and top not below 0. */
export function highlightRect(target: Box): Box {
  const g = grow(target, HIGHLIGHT_GROW)
  const left = Math.max(0, g.left)
  const top = Math.max(0, g.top)
  return { left, top, width: g.left + g.width - left, height: g.top + g.height - top }
}

/** The gap between the card and the notices, and the room one notice needs. */
const NOTICE_GAP = 8
const NOTICE_ROOM = 88

export interface NoticePlacement {
  /** Under the card (growing down) or over it (growing up). */
  side: 'below' | 'above'
  left: number
  width: number
  /** The card-side edge: the top edge below the card, the bottom edge (from the window's bottom) above it. */
  edge: number
  /** The room up to the window's margin. */
  maxHeight: number
}

/**
 * Where the tour's notices go: as wide as the card, under it or over it, so
 * they cover neither the card's buttons nor the control it points at. A card
 * below its target keeps them under it, one above its target over it (the
 * target lies on the other side); beside it either side is clear, and they
 * go under the card where one notice has room, else where there is more.
 */
export function noticePlacement(card: Box, side: CardSide, windowSize: Partial<Size> | null | undefined): NoticePlacement {
  const win = knownWindow(windowSize)
  const below = win.height - MARGIN - (card.top + card.height + NOTICE_GAP)
  const above = card.top - NOTICE_GAP - MARGIN
  let where: 'below' | 'above'
  if (side === 'below' || side === 'above') where = side
  else if (below >= NOTICE_ROOM) where = 'below'
  else where = above > below ? 'above' : 'below'
  return where === 'below'
    ? { side: where, left: card.left, width: card.width, edge: card.top + card.height + NOTICE_GAP, maxHeight: Math.max(0, below) }
    : { side: where, left: card.left, width: card.width, edge: win.height - card.top + NOTICE_GAP, maxHeight: Math.max(0, above) }
}
