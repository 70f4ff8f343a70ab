// The open modal layers of the page, and the popups laid over it, in the
// order they were shown. Escape belongs to the topmost one only: with a
// confirmation open over another dialog, one key press closes the
// confirmation and nothing beneath it. A layer that ignores Escape (the
// import choice, the feedback form) still takes the key, so it never
// reaches a dialog hidden behind it.
//
// A modal layer with a panel also keeps the focus: Tab and Shift+Tab go
// round the panel's controls, focus that lands behind it (a click on the
// page before the overlay caught it, a script) comes back into the panel,
// and the page behind the topmost modal panel is inert, so neither keys nor
// the accessibility tree reach it. Popups opened above it stay live.
//
// One keydown and one focusin listener sit on the document while at least
// one layer is open and are removed with the last one.
import { nextTick, onBeforeUnmount, watch, type WatchSource } from 'vue'
import { focusForUser } from '@/lib/keyboardFocus'

export interface DialogLayer {
  /** Takes this layer off the stack (again: no effect). */
  close(): void
  /** Whether this layer is the topmost open one. */
  isTop(): boolean
  /** Makes the page behind the panel inert again, once the panel is in the page. */
  refresh(): void
}

interface Entry {
  onEscape: (() => void) | null
  panel: (() => HTMLElement | null) | null
  modal: boolean
  inert: boolean
}

export interface LayerOptions {
  /**
   * A popup (a menu) takes Escape in its turn but leaves the page's
   * scrollbars, the focus and the page behind it alone; its panel only
   * stays live above a modal layer.
   */
  modal?: boolean
  /**
   * A modal layer that leaves the page behind live for the pointer (the
   * guided tour, whose highlighted control takes a click): it keeps the
   * keys and the focus but makes nothing inert.
   */
  pointerThrough?: boolean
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
  const at = active ? controls.indexOf(active) : -1
  // Between two of the panel's controls the browser's own Tab moves on: a
  // focus it moves shows the focus ring, one a script moves may not.
  if (at >= 0 && (event.shiftKey ? at > 0 : at < controls.length - 1)) return
  event.preventDefault()
  if (controls.length === 0) {
    panel.focus()
    return
  }
  const next = event.shiftKey
    ? at <= 0
      ? controls[controls.length - 1]
      : controls[at - 1]
    : at < 0 || at === controls.length - 1
      ? controls[0]
      : controls[at + 1]
  next.focus({ focusVisible: true })
}

const stack: Entry[] = []
let listening: Document | null = null

/** The index of the topmost modal layer whose panel is in the page, or -1. */
function topModal(): number {
  for (let i = stack.length - 1; i >= 0; i--) if (stack[i].modal && stack[i].panel?.()) return i
  return -1
}

/** The panels of the layers above the one at `index` (popups opened over it). */
function panelsAbove(index: number): HTMLElement[] {
  return stack
    .slice(index + 1)
    .map((e) => e.panel?.() ?? null)
    .filter((p): p is HTMLElement => p !== null)
}

function onFocusIn(event: FocusEvent): void {
  const at = topModal()
  const target = event.target
  if (at < 0 || !(target instanceof Element) || outsideLayers(target)) return
  const panel = stack[at].panel!()!
  if (panel.contains(target) || panelsAbove(at).some((p) => p.contains(target))) return
  ;(tabbables(panel)[0] ?? panel).focus()
}

// The elements this module made inert, given back when the modal layers change.
let inerted: Element[] = []

/**
 * Makes everything beside the topmost modal panel and its ancestors inert,
 * up to the body: the page behind, earlier dialogs, the settings overlay
 * under a dialog opened from it. The notices and the popups above the panel
 * are left live; an element already inert (a collapsed side panel) is left
 * as it was.
 */
function syncInert(): void {
  if (typeof document === 'undefined') return
  for (const el of inerted) el.removeAttribute('inert')
  inerted = []
  const at = topModal()
  if (at < 0 || !stack[at].inert) return
  const above = panelsAbove(at)
  for (let node: Element = stack[at].panel!()!; node.parentElement && node !== document.body; node = node.parentElement) {
    for (const sibling of node.parentElement.children) {
      if (sibling === node || sibling.hasAttribute('inert') || outsideLayers(sibling)) continue
      if (sibling.tagName === 'SCRIPT' || sibling.tagName === 'STYLE') continue
      if (above.some((p) => sibling.contains(p))) continue
      sibling.setAttribute('inert', '')
      inerted.push(sibling)
    }
  }
}

/** Whether a modal layer (a dialog, the settings overlay) is open: the page behind keeps no shortcuts. */
export function modalLayerOpen(): boolean {
  return stack.some((e) => e.modal)
}

function onKeydown(event: KeyboardEvent): void {
  if (event.isComposing || event.defaultPrevented) return
  const top = stack[stack.length - 1]
  if (!top) return
  if (event.key === 'Tab' && !event.altKey && !event.ctrlKey && !event.metaKey) {
    const panel = top.modal ? top.panel?.() : null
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
 * here. With `panel`, a modal layer keeps the focus inside the element it
 * returns and the page behind it inert.
 */
export function openDialogLayer(
  onEscape: (() => void) | null,
  panel: (() => HTMLElement | null) | null = null,
  options: LayerOptions = {},
): DialogLayer {
  const modal = options.modal ?? true
  const entry: Entry = { onEscape, panel, modal, inert: modal && !options.pointerThrough }
  stack.push(entry)
  syncListener()
  // A popup opens over what is inert already; its panel is made after this.
  if (entry.modal) syncInert()
  return {
    close() {
      const i = stack.indexOf(entry)
      if (i < 0) return
      stack.splice(i, 1)
      syncListener()
      if (entry.modal) syncInert()
    },
    isTop: () => stack[stack.length - 1] === entry,
    refresh() {
      if (entry.modal && stack.includes(entry)) syncInert()
    },
  }
}

// While a modal layer that holds the pointer is open, the root element
// carries the class "lk-modal-open", which takes the page's native
// scrollbars away (styles/scrollbar.css); the guided tour, which leaves the
// page live, leaves them too. A class set here, not a
// `:has()` rule: that made every change of a large page (the emoji picker
// filling in) restyle the whole document.
function syncModalClass(): void {
  if (typeof document === 'undefined') return
  document.documentElement.classList.toggle('lk-modal-open', stack.some((e) => e.inert))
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

// The open popups' panels and the element each gives the focus back to,
// and the one of a popup closing just now with the focus in it.
const popupOpeners = new Map<HTMLElement, HTMLElement>()
let closingOpener: HTMLElement | null = null

/** While a popup is open, the focus that leaves from inside it is owed to `opener` (null: it no longer is). */
export function notePopupOpener(panel: HTMLElement, opener: HTMLElement | null): void {
  if (opener) popupOpeners.set(panel, opener)
  else popupOpeners.delete(panel)
}

/**
 * A popup closes with the focus inside it, which is owed to `opener` until
 * the returned function is called: a layer its item opens as it closes may
 * come to ask when the popup has left the page and the focus with it.
 */
export function notePopupClosing(opener: HTMLElement | null): () => void {
  closingOpener = opener
  return () => {
    if (closingOpener === opener) closingOpener = null
  }
}

/**
 * Where the focus goes back to after a layer that `el` opened: `el`
 * itself, or, for an item of a menu (which closes as its action runs), the
 * control or row that menu came from, and so on out of menus opened from
 * menus.
 */
export function focusReturnFor(el: Element | null): HTMLElement | null {
  if (!el || el === document.body) return closingOpener?.isConnected ? closingOpener : null
  let at: Element | null = el
  for (let hops = 0; at && hops < 8; hops++) {
    const panel = [...popupOpeners.keys()].find((p) => p.contains(at))
    if (!panel) break
    at = popupOpeners.get(panel)!
  }
  return at instanceof HTMLElement && at !== document.body ? at : null
}

/**
 * A modal layer of a component (a dialog, the settings overlay, an image
 * preview), open exactly while `shown` is true and the component is mounted:
 * on the stack with `panel`, so Escape runs `onEscape` while it is topmost
 * (null: the key is swallowed), Tab goes round the panel and the page behind
 * is inert. When it opens the focus moves into the panel (to the element
 * marked `data-autofocus`, else the panel itself); when it closes the focus
 * goes back to the element that had it, or, opened from a menu's item, to
 * what the menu was for.
 */
export function useModalLayer(
  shown: WatchSource<boolean>,
  panel: () => HTMLElement | null,
  onEscape: (() => void) | null,
): void {
  let layer: DialogLayer | null = null
  let returnFocus: HTMLElement | null = null
  watch(
    shown,
    async (value) => {
      if (value && !layer) {
        returnFocus = typeof document === 'undefined' ? null : focusReturnFor(document.activeElement)
        const mine = openDialogLayer(onEscape, panel)
        layer = mine
        await nextTick()
        if (layer !== mine) return
        mine.refresh()
        const el = panel()
        ;(el?.querySelector<HTMLElement>('[data-autofocus]') ?? el)?.focus()
      } else if (!value && layer) {
        // Off the stack first: the opener is no longer inert when the focus goes back.
        layer.close()
        layer = null
        const back = returnFocus
        returnFocus = null
        if (back?.isConnected) focusForUser(back, true)
      }
    },
    { immediate: true },
  )
  onBeforeUnmount(() => {
    layer?.close()
    layer = null
  })
}
