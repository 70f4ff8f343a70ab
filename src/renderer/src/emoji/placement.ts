// Where the emoji picker opens: at the given point, kept 12 px inside the
// window, with a maximum height of the window less 24 px (at least 200 px).
import { keepInside } from '@/lib/menuPlacement'

export const PICKER_MARGIN = 12
export const PICKER_MIN_MAX_HEIGHT = 200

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
  return keepInside({ left: x, top: y }, menu, window, PICKER_MARGIN)
}
