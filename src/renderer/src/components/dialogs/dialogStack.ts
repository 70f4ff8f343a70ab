// The open modal layers of the page, and the popups laid over it, in the
// order they were shown. Escape belongs to the topmost one only: with a
// confirmation open over another dialog, one key press closes the
// confirmation and nothing beneath it. A layer that ignores Escape (the
// import choice, the feedback form) still takes the key, so it never
// reaches a dialog hidden behind it.
//
// A layer with a panel also keeps the focus: Tab and Shift+Tab go round the
// panel's controls, and focus that lands behind it (a click on the page
// before the overlay caught it, a script) comes back into the panel.
//
// One keydown and one focusin listener sit on the document while at least
// one layer is open and are removed with the last one.
import { onBeforeUnmount, watch, type WatchSource } from 'vue'

export interface DialogLayer {
  /** Takes this layer off the stack (again: no effect). */
  close(): void
  /** Whether this layer is the topmost open one. */
  isTop(): boolean
}

interface Entry {
  onEscape: (() => void) | null
  panel: (() => HTMLElement | null) | null
  modal: boolean
}

export interface LayerOptions {
  /** A popup (a menu) takes Escape in its turn but leaves the page's scrollbars alone. */
  modal?: boolean
}

const TABBABLE =
  'a[href], button:not([disabled]), input:not([disabled]):not([type="hidden"]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"]), [contenteditable="true"]'

/** The controls of `panel` that Tab reaches, in order: shown, enabled, not taken out of the order. */
export function tabbables(panel: HTMLElement): HTMLElement[] {
  return [...panel.querySelectorAll<HTMLElement>(TABBABLE)].filter(
    (el) => el.tabIndex >= 0 && !el.closest('[inert]') && el.getClientRects().length > 0,
  )
}

/** Elements that float above every layer (the notices) keep their own focus. */
const outsideLayers = (el: Element): boolean => el.closest('[data-testid="notification-layer"]') !== null

function trapTab(event: KeyboardEvent, panel: HTMLElement): void {
  const controls = tabbables(panel)
  const active = document.activeElement as HTMLElement | null
  if (active && !panel.contains(active) && outsideLayers(active)) return
  event.preventDefault()
  if (controls.length === 0) {
    panel.focus()
    return
  }
  const at = active ? controls.indexOf(active) : -1
  const next = event.shiftKey
    ? at <= 0
      ? controls[controls.length - 1]
      : controls[at - 1]
    : at < 0 || at === controls.length - 1
      ? controls[0]
      : controls[at + 1]
  next.focus()
}

function onFocusIn(event: FocusEvent): void {
  const panel = stack[stack.length - 1]?.panel?.()
  const target = event.target
  if (!panel || !(target instanceof Element) || panel.contains(target) || outsideLayers(target)) return
  ;(tabbables(panel)[0] ?? panel).focus()
}

const stack: Entry[] = []
let listening: Document | null = null

function onKeydown(event: KeyboardEvent): void {
  if (event.isComposing || event.defaultPrevented) return
  const top = stack[stack.length - 1]
  if (!top) return
  if (event.key === 'Tab' && !event.altKey && !event.ctrlKey && !event.metaKey) {
    const panel = top.panel?.()
    if (panel) trapTab(event, panel)
    return
  }
  if (event.key !== 'Escape') return
  // The layer owns the key whether or not it acts on it.
  event.preventDefault()
  event.stopPropagation()
  top.onEscape?.()
}

function syncListener(): void {
  syncModalClass()
  const doc = typeof document === 'undefined' ? null : document
  if (stack.length > 0 && !listening && doc) {
    doc.addEventListener('keydown', onKeydown)
    doc.addEventListener('focusin', onFocusIn)
    listening = doc
  } else if (stack.length === 0 && listening) {
    listening.removeEventListener('keydown', onKeydown)
    listening.removeEventListener('focusin', onFocusIn)
    listening = null
  }
}

/**
 * Puts a layer on top of the stack; `onEscape` null means Escape does nothing
 * here. With `panel`, the focus is kept inside the element it returns.
 */
export function openDialogLayer(
  onEscape: (() => void) | null,
  panel: (() => HTMLElement | null) | null = null,
  options: LayerOptions = {},
): DialogLayer {
  const entry: Entry = { onEscape, panel, modal: options.modal ?? true }
  stack.push(entry)
  syncListener()
  return {
    close() {
      const i = stack.indexOf(entry)
      if (i < 0) return
      stack.splice(i, 1)
      syncListener()
    },
    isTop: () => stack[stack.length - 1] === entry,
  }
}

// While a modal layer or the settings overlay is open, the root element
// carries the class "lk-modal-open", which hides the page's native
// scrollbars (the web view paints those above anything laid over them). A
// class set here, not a `:has()` rule: that made every change of a large
// page (the emoji picker filling in) restyle the whole document.
let modalSurfaces = 0

function syncModalClass(): void {
  if (typeof document === 'undefined') return
  document.documentElement.classList.toggle('lk-modal-open', modalSurfaces > 0 || stack.some((e) => e.modal))
}

/**
 * An overlay outside the dialog stack (the settings overlay) that covers the
 * page exactly while `shown` is true and the component is mounted.
 */
export function useModalSurface(shown: WatchSource<boolean>): void {
  let counted = false
  const set = (value: boolean) => {
    if (value === counted) return
    counted = value
    modalSurfaces += value ? 1 : -1
    syncModalClass()
  }
  watch(shown, set, { immediate: true })
  onBeforeUnmount(() => set(false))
}

/** How many layers are open (tests and diagnostics). */
export function openDialogLayerCount(): number {
  return stack.length
}

/**
 * A component's layer, open exactly while `shown` is true (and the
 * component is mounted). `onEscape` runs when Escape is pressed while this
 * layer is the topmost; null lets the layer swallow the key. `panel` keeps
 * the focus inside the element it returns.
 */
export function useDialogLayer(
  shown: WatchSource<boolean>,
  onEscape: (() => void) | null,
  panel: (() => HTMLElement | null) | null = null,
  options: LayerOptions = {},
): { isTop(): boolean } {
  let layer: DialogLayer | null = null
  watch(
    shown,
    (value) => {
      if (value && !layer) layer = openDialogLayer(onEscape, panel, options)
      else if (!value && layer) {
        layer.close()
        layer = null
      }
    },
    { immediate: true },
  )
  onBeforeUnmount(() => {
    layer?.close()
    layer = null
  })
  return { isTop: () => layer?.isTop() ?? false }
}
