// The page's focus as the keyboard user meets it.
//
// Whether the user works with the keys: the last press was a key, not the
// pointer. A focus a script moves (into a menu, from card to card, back to
// the control a menu or dialog came from) shows the focus ring exactly
// then, as a focus the user moves with Tab does, said outright rather than
// left to the web view's own guess for a focus moved by a script.
//
// And the keyboard's right-click: Shift+F10 or the Menu key opens the
// context menu of the focused element, through the element's own
// right-click handler.
import { isEditableTarget } from './dom'

const MODIFIER_KEYS = new Set(['Shift', 'Control', 'Alt', 'Meta', 'AltGraph', 'CapsLock'])
let byKeys = false

if (typeof document !== 'undefined') {
  // Capturing, so a handler that stops the event cannot hide it.
  document.addEventListener('keydown', (event) => {
    if (!MODIFIER_KEYS.has(event.key)) byKeys = true
  }, true)
  document.addEventListener('pointerdown', () => (byKeys = false), true)
  document.addEventListener('mousedown', () => (byKeys = false), true)
}

/** Whether the last thing the user pressed was a key (not the pointer). */
export function workingByKeys(): boolean {
  return byKeys
}

/** Focuses `el` for the user: with the ring when they work with the keys; `scroll` false when the caller scrolls. */
export function focusForUser(el: HTMLElement, scroll = false): void {
  el.focus({ preventScroll: !scroll, focusVisible: byKeys })
}

/** Shift+F10 or the Menu key: the keyboard's right-click. */
export function isContextMenuKey(event: KeyboardEvent): boolean {
  if (event.ctrlKey || event.altKey || event.metaKey) return false
  return event.key === 'ContextMenu' || (event.key === 'F10' && event.shiftKey)
}

/**
 * Answers the keyboard's right-click on the focused element: a context-menu
 * event at the middle of the element's box in the window, which reaches the
 * handlers a right-click there would. A text field keeps the key for its own
 * menu. Returns whether it did.
 */
export function contextMenuFromKey(event: KeyboardEvent): boolean {
  if (event.defaultPrevented || !isContextMenuKey(event)) return false
  const target = event.target
  if (!(target instanceof HTMLElement) || target === document.body || isEditableTarget(target)) return false
  event.preventDefault()
  const r = target.getBoundingClientRect()
  const inside = (from: number, length: number, room: number) => Math.min(Math.max(from + length / 2, 0), Math.max(room - 1, 0))
  target.dispatchEvent(
    new MouseEvent('contextmenu', {
      bubbles: true,
      cancelable: true,
      composed: true,
      button: 2,
      clientX: inside(r.left, r.width, window.innerWidth),
      clientY: inside(r.top, r.height, window.innerHeight),
    }),
  )
  return true
}
