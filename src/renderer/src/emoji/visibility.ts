// One shared IntersectionObserver telling icons when they come near the
// screen, so a long list (the picker's categories, a scrolled sidebar)
// loads only the emoji parts in view. Without the observer, everything
// counts as in view.
type Callback = () => void

let observer: IntersectionObserver | null = null
const callbacks = new WeakMap<Element, Callback>()

function shared(): IntersectionObserver | null {
  if (typeof IntersectionObserver === 'undefined') return null
  observer ??= new IntersectionObserver(
    (records) => {
      for (const record of records) {
        if (!record.isIntersecting) continue
        const callback = callbacks.get(record.target)
        if (!callback) continue
        stopWatching(record.target)
        callback()
      }
    },
    // Rows just below the fold load before they are scrolled to.
    { rootMargin: '64px' },
  )
  return observer
}

/** Calls `onVisible` once, when `element` first comes into view. */
export function whenVisible(element: Element, onVisible: Callback): void {
  const o = shared()
  if (!o) {
    onVisible()
    return
  }
  callbacks.set(element, onVisible)
  o.observe(element)
}

export function stopWatching(element: Element): void {
  callbacks.delete(element)
  observer?.unobserve(element)
}
