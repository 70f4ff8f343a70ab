// Page-level element tests shared by the main window's components.

/**
 * Whether typing or the context menu belongs to the element: it is
 * content-editable, or lies inside an input or text area that is neither
 * read-only nor disabled, or inside an element marked contenteditable "true".
 */
export function isEditableTarget(target: EventTarget | null | undefined): boolean {
  if (typeof HTMLElement === 'undefined' || !(target instanceof HTMLElement)) return false
  if (target.isContentEditable === true) return true
  const field = target.closest('input, textarea') as HTMLInputElement | HTMLTextAreaElement | null
  if (field) return !field.readOnly && !field.disabled
  return target.closest('[contenteditable="true"]') !== null
}

type BoxListener = (box: { width: number; height: number }) => void
const boxListeners = new WeakMap<Element, BoxListener>()
let boxObserver: ResizeObserver | null = null

/**
 * Calls `listener` with the element's content-box size now and whenever it
 * changes. One observer serves every element (a grid holds hundreds).
 */
export function observeBox(element: Element, listener: BoxListener): void {
  if (typeof ResizeObserver === 'undefined') return
  boxObserver ??= new ResizeObserver((entries) => {
    for (const entry of entries) {
      const { width, height } = entry.contentRect
      boxListeners.get(entry.target)?.({ width, height })
    }
  })
  boxListeners.set(element, listener)
  boxObserver.observe(element)
}

export function unobserveBox(element: Element): void {
  boxListeners.delete(element)
  boxObserver?.unobserve(element)
}

/** Scrolls every results scroller inside `area` (marked `data-testid="…-scroll"`) back to its top. */
export function scrollResultsToTop(area: Element | null | undefined): void {
  area?.querySelectorAll<HTMLElement>('[data-testid$="-scroll"]').forEach((el) => {
    el.scrollTop = 0
  })
}
