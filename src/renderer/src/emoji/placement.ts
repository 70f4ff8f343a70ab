// Where the emoji picker opens: at the given point, kept 12 px inside the
// window, with a maximum height of the window less 24 px (at least 200 px).
export const PICKER_MARGIN = 12
export const PICKER_MIN_MAX_HEIGHT = 200
/** Maximum height before the first placement, while the window size is not yet applied. */
export const PICKER_INITIAL_MAX_HEIGHT = 400

export interface Size {
  width: number
  height: number
}

export interface Placement {
  left: number
  top: number
}

/** The picker's maximum height in a window of `windowHeight`. */
export function pickerMaxHeight(windowHeight: number): number {
  return Math.max(PICKER_MIN_MAX_HEIGHT, windowHeight - 2 * PICKER_MARGIN)
}

/**
 * The picker's left and top for the point (x, y): at most window − menu − 12
 * on each axis, and never below 12 (a menu larger than the window keeps its
 * top-left corner inside).
 */
export function placePicker(x: number, y: number, menu: Size, window: Size): Placement {
  const clamp = (value: number, menuSize: number, windowSize: number): number =>
    Number.isFinite(value) ? Math.max(PICKER_MARGIN, Math.min(value, windowSize - menuSize - PICKER_MARGIN)) : PICKER_MARGIN
  return {
    left: clamp(x, menu.width, window.width),
    top: clamp(y, menu.height, window.height),
  }
}
