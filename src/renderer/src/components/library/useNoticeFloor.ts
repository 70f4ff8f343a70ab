// Where the page's notices stand: they lie over the view in its bottom
// right corner, which holds no control of its own, and stand on whatever is
// docked at the view's bottom (the indexing status bar, the duplicates
// view's footer, marked `data-notice-floor`), so that its buttons stay in
// reach. The view itself is never resized for them.
//
// The floor is measured when a notice comes, when such a bar may come or go
// (`changes`), when the window's size changes, and while a bar on it changes
// its own height; not on every change of the view below.
import { type Ref, type WatchSource, nextTick, onBeforeUnmount, onMounted, ref, watch } from 'vue'

/** The gap between a docked bar and the notices standing on it. */
const GAP = 8

export function useNoticeFloor(body: Ref<HTMLElement | null>, changes: WatchSource[]): Ref<number> {
  const floor = ref(0)
  let observed: Element[] = []
  const resized = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(() => measure())

  function measure(): void {
    const el = body.value
    if (!el) return
    const bottom = el.getBoundingClientRect().bottom
    // A bar on its way out (its leave transition running) holds nothing up.
    const bars = [...el.querySelectorAll('[data-notice-floor]')].filter((b) => !/-leave-/.test(b.className))
    let height = 0
    for (const bar of bars) {
      const r = bar.getBoundingClientRect()
      if (r.height > 0) height = Math.max(height, bottom - r.top + GAP)
    }
    floor.value = Math.round(height)
    if (resized && (bars.length !== observed.length || bars.some((b, i) => b !== observed[i]))) {
      resized.disconnect()
      for (const bar of bars) resized.observe(bar)
      observed = bars
    }
  }

  const later = () => void nextTick(measure)
  watch(changes, later, { flush: 'post' })
  onMounted(() => {
    measure()
    window.addEventListener('resize', measure)
  })
  onBeforeUnmount(() => {
    window.removeEventListener('resize', measure)
    resized?.disconnect()
  })
  return floor
}
