// Where the main window's small menus open: at the pointer (context menus)
// or under their button, moved back so they stay inside the window.

export interface WindowSize {
  width: number
  height: number
}

export interface AnchorBox {
  left: number
  right: number
  bottom: number
  width: number
}

export interface Size {
  width: number
  height: number
}

export interface MenuPlacement {
  left: number
  top: number
  /** The menu's minimum width in px (menus under a button). */
  minWidth?: number
  /** The menu's maximum height in px; the window less the margins when not given. */
  maxHeight?: number
}

/** The window's inner size; 1,280 by 800 when it cannot be read. */
export function windowSize(): WindowSize {
  const w = typeof window === 'undefined' ? 0 : window.innerWidth
  const h = typeof window === 'undefined' ? 0 : window.innerHeight
  return { width: w > 0 ? w : 1280, height: h > 0 ? h : 800 }
}

/** A context menu at the pointer: its left edge at most width − 200, its top at most height − 50. */
export function contextMenuPlacement(x: number, y: number, win: WindowSize): MenuPlacement {
  return { left: Math.max(0, Math.min(x, win.width - 200)), top: Math.max(0, Math.min(y, win.height - 50)) }
}

export interface BelowButtonRule {
  /** Left edge from the button: its left edge, or its right edge less this many px. */
  from: 'left' | { rightMinus: number }
  /** The left edge is at most the window width less this. */
  rightRoom: number
  /** The top is at most the window height less this. */
  bottomRoom: number
  /** The minimum width is the button's width, at least this. */
  minWidth: number
}

/** A menu 8 px under its button, kept inside the window by its rule. */
export function belowButtonPlacement(button: AnchorBox, win: WindowSize, rule: BelowButtonRule): MenuPlacement {
  const wanted = rule.from === 'left' ? button.left : button.right - rule.from.rightMinus
  return {
    left: Math.max(0, Math.min(wanted, win.width - rule.rightRoom)),
    top: Math.max(0, Math.min(button.bottom + 8, win.height - rule.bottomRoom)),
    minWidth: Math.max(button.width, rule.minWidth),
  }
}

/** The sidebar's tag-sort menu. */
export const TAG_SORT_MENU: BelowButtonRule = { from: 'left', rightRoom: 220, bottomRoom: 180, minWidth: 160 }
/** The toolbar's application menu: right-aligned under the menu button. */
export const APP_MENU: BelowButtonRule = { from: { rightMinus: 240 }, rightRoom: 260, bottomRoom: 240, minWidth: 220 }
/** The toolbar's file-type menu. */
export const FILE_TYPE_MENU: BelowButtonRule = { from: 'left', rightRoom: 160, bottomRoom: 180, minWidth: 120 }

/**
 * The corner for a box of `size` wanted at `at`, moved back so the box lies
 * inside the window with `margin` px to spare; a box larger than the window
 * keeps its top-left corner inside. A rule's own limits (a context menu's
 * "at most width − 200") assume a size; this holds for the measured one.
 */
export function keepInside(at: { left: number; top: number }, size: Size, win: WindowSize, margin = 0): { left: number; top: number } {
  const axis = (value: number, length: number, room: number) =>
    Number.isFinite(value) ? Math.max(margin, Math.min(value, room - length - margin)) : margin
  return { left: axis(at.left, size.width, win.width), top: axis(at.top, size.height, win.height) }
}

/** The style of a placed menu. */
export function placementStyle(p: MenuPlacement): Record<string, string> {
  const style: Record<string, string> = { left: `${p.left}px`, top: `${p.top}px` }
  if (p.minWidth !== undefined) style.minWidth = `${p.minWidth}px`
  return style
}
